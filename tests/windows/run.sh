#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build under wine, against a Linux build:
#
#   tests/windows/run.sh LINUX_BUILD_DIR
#
# cross-builds with scripts/windows.sh --tests, then in a fresh wine prefix
# of its own runs the Windows unit tests (ctest through wine), and the
# programs from a folder with blanks and non-ASCII letters in its name: the
# timeline, a shot (twice: the second replaces the first) and the whole
# show's dump equal the Linux recorder's; without the data files beside
# them 66 (the window program, started without a console, also says so in
# a message box); the window under Xvfb opens paused and its screenshot
# equals the recorder's shot, and in a read-only folder (mounted so, as
# root) it goes to Pictures\lumapraxis; a video through a stand-in ffmpeg and ffprobe
# (tests/windows/stand_in_ffmpeg.cpp) pipes the same frames as on Linux,
# whole and in parts, a missing ffmpeg.exe is 69, an ffprobe that never
# answers is 74 at its deadline, Ctrl+C (SIGINT to wine) ends a run within
# 1 s with 130, the older file intact and no child left; the installer
# installs silently, the installed recorder plays, the silent uninstaller
# removes all it installed. The last line counts the checks: "N of M
# Windows checks passed"; the status is 0 when all passed.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
linux=$(cd "${1:?usage: tests/windows/run.sh LINUX_BUILD_DIR}" && pwd)
. scripts/deps.sh
lp_require_packages $LP_WINDOWS_PACKAGES $LP_WINDOWS_TEST_PACKAGES xdotool

passed=0
total=0
# check NAME COMMAND...: runs a check, its output shown only when it fails.
check() {
  local name=$1 out
  shift
  total=$((total + 1))
  if out=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "PASS  windows: $name"
  else
    echo "FAIL  windows: $name"
    printf '%s\n' "$out" | tail -20 | sed 's/^/      /'
  fi
}

work=$(mktemp -d)
cleanup() {
  mountpoint -q "$work/read-only" 2>/dev/null && umount "$work/read-only"
  [ -f "$work/xvfb.pid" ] && kill "$(cat "$work/xvfb.pid")" 2>/dev/null
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
zip=$(scripts/windows.sh --tests | tail -1)
if [ ! -f "$zip" ]; then
  echo "FAIL  windows: the cross build (scripts/windows.sh --tests)"
  echo "0 of 1 Windows checks passed"
  exit 1
fi
cross=$root/build/windows/cross
setup=${zip%-windows-x86_64.zip}-setup.exe

# A prefix of this run's own: root may only use a prefix it owns, and
# nothing a run installs stays; a home of its own too, where wine puts the
# user's folders (Pictures).
export WINEPREFIX=$work/prefix
export HOME=$work/home
mkdir -p "$HOME"
wine=$root/scripts/wine.sh
# One X server for every wine program of the run: wine's desktop process,
# started with the prefix's first program, serves the windows of all later ones.
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$work/display" 2>/dev/null &
echo $! >"$work/xvfb.pid"
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
"$wine" cmd /c exit 0 >/dev/null 2>&1

rec=$linux/bin/lumapraxis-record
here="$work/a folder ü"
mkdir -p "$here"
unzip -q "$zip" -d "$work/zip"
app=$(echo "$work"/zip/lumapraxis-*)
wrec=$app/lumapraxis-record.exe

unit_tests() {
  # The window's tests play in real time: one at a time, away from the
  # others' load, and each given three tries, as wine on a busy machine can
  # miss a deadline once (a fault misses it every time).
  local window='^(Window|ShowInWindow)'
  cd "$cross" && ctest -j "$(lp_jobs)" --output-on-failure -E "$window" | tail -3 &&
    ctest --output-on-failure --repeat until-pass:3 -R "$window" | tail -3
}

timeline() {
  cd "$here" || return 1
  "$wine" "$wrec" --timeline >win.txt || return 1
  "$rec" --timeline >linux.txt || return 1
  # Windows' line ends, the same text.
  grep -q $'\r$' win.txt && cmp <(tr -d '\r' <win.txt) linux.txt
}

shot_twice() {
  cd "$here" || return 1
  "$wine" "$wrec" --quiet --start-time 1766500000 --shot geography+12.5=shot.png &&
    "$wine" "$wrec" --quiet --start-time 1766500000 --shot geography+12.5=shot.png &&
    "$rec" --quiet --start-time 1766500000 --shot geography+12.5=linux.png &&
    cmp shot.png linux.png && [ "$(ls -A | grep -c '^\.')" -eq 0 ]
}

whole_dump() {
  cd "$here" || return 1
  "$wine" "$wrec" --quiet --dump "show ü.vgz" || return 1
  "$rec" --quiet --dump linux.vgz || return 1
  cmp <(gzip -dc "show ü.vgz") <(gzip -dc linux.vgz)
}

no_data() {
  mkdir -p "$work/bare"
  cp "$wrec" "$work/bare/"
  cd "$here" || return 1
  local status=0
  "$wine" "$work/bare/lumapraxis-record.exe" --timeline >/dev/null 2>err.txt || status=$?
  cat err.txt
  [ "$status" -eq 66 ] && grep -q "cannot find the data files" err.txt
}

# window_named PATTERN TRIES: the first window whose name matches PATTERN,
# looked for every 0.1 s up to TRIES times; fails when none came.
window_named() {
  local id
  for _ in $(seq "$2"); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# The window program without its data files: 66, said on standard error;
# started as from the Start menu (no standard handles), in a message box too.
no_data_window() {
  mkdir -p "$work/bare-window"
  cp "$app/lumapraxis.exe" "$work/bare-window/"
  cd "$work/bare-window" || return 1
  local status=0
  "$wine" ./lumapraxis.exe 2>err.txt || status=$?
  cat err.txt
  [ "$status" -eq 66 ] && grep -q "cannot find the data files" err.txt || return 1
  ("$wine" start /wait /unix ./lumapraxis.exe; echo $? >status) &
  local box
  box=$(window_named '^lumapraxis$' 200) || { echo "no message box"; return 1; }
  xdotool windowfocus "$box" 2>/dev/null
  sleep 0.3
  xdotool key Return 2>/dev/null
  for _ in $(seq 100); do [ -s status ] && break; sleep 0.1; done
  echo "status $(cat status 2>/dev/null)"
  [ "$(cat status 2>/dev/null)" = 66 ]
}

# take_screenshot FOLDER LOG: the window program, started in FOLDER paused
# at geography+12.5, is sent s until it says where its screenshot went;
# what it printed is in LOG.
take_screenshot() {
  cd "$1" || return 1
  "$wine" "$app/lumapraxis.exe" --start-time 1766500000 --from geography+12.5 --paused >"$2" 2>&1 &
  local show=$!
  local window
  window=$(window_named '^lumapraxis' 300) || { echo "no window"; return 1; }
  for _ in $(seq 40); do
    grep -q '^screenshot ' "$2" && break
    xdotool key --window "$window" s
    sleep 0.5
  done
  sleep 0.3
  kill "$show" 2>/dev/null
  wait "$show" 2>/dev/null
  cat "$2"
}

window_screenshot() {
  mkdir -p "$here/window"
  take_screenshot "$here/window" "$work/window.txt" || return 1
  "$rec" --quiet --start-time 1766500000 --shot geography+12.5="$work/linux-shot.png" &&
    cmp "$here/window/shot-geography-12.5.png" "$work/linux-shot.png"
}

# Where the current folder cannot be written (read-only here, Program
# Files for a user), the screenshot goes to Pictures\lumapraxis, as it says.
screenshot_in_pictures() {
  take_screenshot "$work/read-only" "$work/read-only.txt" || return 1
  local said
  # The last one: a slow window may take the s sent again before it says
  # where the first went, and write the same file twice.
  said=$(sed -n 's/^screenshot //p' "$work/read-only.txt" | tr -d '\r' | tail -n 1)
  [[ "$said" == *'Pictures\lumapraxis\shot-geography-12.5.png' ]] || return 1
  cmp "$("$wine" winepath -u "$said" 2>/dev/null)" "$work/linux-shot.png"
}

# A copy of the programs with the stand-in ffmpeg.exe and ffprobe.exe beside them.
stand_in=$work/stand-in
mkdir -p "$stand_in" "$work/linux-stand-in"
cp "$app"/* "$stand_in/"
cp "$cross/tests/lp_stand_in_ffmpeg.exe" "$stand_in/ffmpeg.exe"
cp "$cross/tests/lp_stand_in_ffmpeg.exe" "$stand_in/ffprobe.exe"
ln -s "$linux/tests/lp_stand_in_ffmpeg" "$work/linux-stand-in/ffmpeg"
ln -s "$linux/tests/lp_stand_in_ffmpeg" "$work/linux-stand-in/ffprobe"
linux_video() {
  PATH=$work/linux-stand-in:$PATH "$rec" --quiet --start-time 1766500000 "$@"
}

video_like_linux() {
  cd "$here" || return 1
  "$wine" "$stand_in/lumapraxis-record.exe" --quiet --start-time 1766500000 --from geography \
    --to geography+3 --video "clip ü.mp4" &&
    linux_video --from geography --to geography+3 --video linux.mp4 &&
    cat "clip ü.mp4" && cmp "clip ü.mp4" linux.mp4
}

video_in_parts_like_linux() {
  cd "$here" || return 1
  "$wine" "$stand_in/lumapraxis-record.exe" --quiet --start-time 1766500000 --jobs 3 \
    --video whole.mkv &&
    linux_video --jobs 3 --video linux.mkv && cat whole.mkv && cmp whole.mkv linux.mkv &&
    [ "$(ls -A | grep -c '^\.')" -eq 0 ]
}

missing_ffmpeg() {
  cd "$here" || return 1
  local status=0
  "$wine" "$wrec" --quiet --video none.mp4 2>err.txt || status=$?
  cat err.txt
  [ "$status" -eq 69 ] && grep -q "ffmpeg.exe" err.txt && ! grep -qi debian err.txt &&
    [ ! -e none.mp4 ]
}

ffprobe_deadline() {
  cd "$here" || return 1
  local status=0
  LP_STAND_IN_PROBE_HANGS=1 "$wine" "$stand_in/lumapraxis-record.exe" --quiet --from geography \
    --to geography+1 --video hang.mp4 2>err.txt || status=$?
  cat err.txt
  [ "$status" -eq 74 ] && grep -q "ffprobe did not answer" err.txt && [ ! -e hang.mp4 ] &&
    [ "$(ls -A | grep -c '^\.')" -eq 0 ]
}

interrupt() {
  cd "$here" || return 1
  echo older >kept.mp4
  LP_STAND_IN_FRAME_MS=20 "$wine" "$stand_in/lumapraxis-record.exe" --quiet --from geography \
    --to geography+20 --video kept.mp4 2>err.txt &
  local run=$! status=0
  sleep 3
  local start
  start=$(date +%s%N)
  kill -INT "$run"
  wait "$run" || status=$?
  local took=$((($(date +%s%N) - start) / 1000000))
  cat err.txt
  echo "status $status after ${took} ms"
  sleep 0.5
  [ "$status" -eq 130 ] && [ "$took" -lt 1000 ] && [ "$(cat kept.mp4)" = older ] &&
    [ "$(ls -A | grep -c '^\.')" -eq 0 ] &&
    ! WINEPREFIX=$WINEPREFIX "$wine" tasklist.exe 2>/dev/null | grep -qi 'ffmpeg\|lumapraxis-record'
}

installer() {
  local drive=$WINEPREFIX/drive_c
  "$wine" "$setup" /S || return 1
  wineserver -w
  local dir="$drive/Program Files/lumapraxis"
  ls "$dir" || return 1
  find "$drive" -name 'lumapraxis.lnk' | grep -q . || { echo "no Start menu shortcut"; return 1; }
  cd "$here" || return 1
  "$wine" 'C:\Program Files\lumapraxis\lumapraxis-record.exe' --timeline >installed.txt || return 1
  cmp <(tr -d '\r' <installed.txt) linux.txt || return 1
  "$wine" "$dir/uninstall.exe" /S || return 1
  wineserver -w
  # The uninstaller copies itself away first and removes the folder after.
  for _ in $(seq 50); do [ -e "$dir" ] || break; sleep 0.2; done
  [ ! -e "$dir" ] && ! find "$drive" -name 'lumapraxis.lnk' | grep -q .
}

check "unit tests under wine" unit_tests
check "timeline from another folder, Windows line ends, the Linux text" timeline
check "a shot, twice, from a folder with a non-ASCII name: the Linux bytes" shot_twice
check "the whole show's dump equals the Linux build's" whole_dump
check "without its data files: 66" no_data
check "the window program without its data files: 66, and a message box without a console" \
  no_data_window
check "the window opens paused and its screenshot is the recorder's shot" window_screenshot
mkdir -p "$work/read-only"
if mount --bind "$work/read-only" "$work/read-only" 2>/dev/null &&
  mount -o remount,bind,ro "$work/read-only" 2>/dev/null; then
  check "a screenshot where the folder cannot be written: in Pictures\\lumapraxis" \
    screenshot_in_pictures
else
  echo "SKIP  windows: a screenshot in Pictures (a read-only folder is mounted as root)"
fi
check "a video through the stand-in ffmpeg: the frames Linux pipes" video_like_linux
check "a video in 3 parts: the frames Linux pipes, nothing left" video_in_parts_like_linux
check "no ffmpeg.exe: 69 and where it was looked for" missing_ffmpeg
check "an ffprobe that never answers: 74 at its deadline" ffprobe_deadline
check "Ctrl+C: 130 within 1 s, the older file kept, no child left" interrupt
check "the installer installs silently, its recorder plays, the uninstaller removes it" installer
echo "$passed of $total Windows checks passed"
[ "$passed" -eq "$total" ]
