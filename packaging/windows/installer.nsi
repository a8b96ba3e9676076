; SPDX-License-Identifier: MIT
; The Windows installer, made by scripts/windows.sh with Debian's NSIS:
;   makensis -DVERSION=V -DSTAGE=DIR -DOUTFILE=SETUP.exe -DICON=ICO installer.nsi
; It installs the files of the zip's folder STAGE under Program Files, a
; Start menu shortcut to the window program, and an uninstaller (also in
; Apps & features) that removes exactly what it installed. /S installs
; silently (and the uninstaller's /S uninstalls silently).
Unicode true
; A 64-bit installer, as the programs are: it runs wherever they do (and
; under a 64-bit-only wine).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
Name "lumapraxis ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\lumapraxis"
InstallDirRegKey HKLM "Software\lumapraxis" "InstallDir"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\lumapraxis"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "lumapraxis"
  SetOutPath "$INSTDIR"
  File "${STAGE}\lumapraxis.exe"
  File "${STAGE}\lumapraxis-record.exe"
  File "${STAGE}\MAIN.FNT"
  File "${STAGE}\data.001"
  File "${STAGE}\data.002"
  File "${STAGE}\data.003"
  File "${STAGE}\data.004"
  File "${STAGE}\data.005"
  File "${STAGE}\data.006"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; For every user: the Start menu of all users.
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\lumapraxis.lnk" "$INSTDIR\lumapraxis.exe" "" "$INSTDIR\lumapraxis.exe" 0
  WriteRegStr HKLM "Software\lumapraxis" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "lumapraxis"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the lumapraxis developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lumapraxis.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there: files a user left in the folder stay,
; and so does the folder then.
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\lumapraxis.lnk"
  Delete "$INSTDIR\lumapraxis.exe"
  Delete "$INSTDIR\lumapraxis-record.exe"
  Delete "$INSTDIR\MAIN.FNT"
  Delete "$INSTDIR\data.001"
  Delete "$INSTDIR\data.002"
  Delete "$INSTDIR\data.003"
  Delete "$INSTDIR\data.004"
  Delete "$INSTDIR\data.005"
  Delete "$INSTDIR\data.006"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\lumapraxis"
SectionEnd
