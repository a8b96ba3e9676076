#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under wine, quietly, in a wine prefix of its own:
#
#   scripts/wine.sh PROGRAM.exe [ARGS...]
#
# the emulator of the Windows build (CMAKE_CROSSCOMPILING_EMULATOR), so
# ctest runs the Windows tests through it. The prefix is $WINEPREFIX when
# set, else build/windows/wine, made on first use without the .NET and web
# components a prefix would otherwise ask to install. A prefix must belong
# to the user running wine (root too).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/windows/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# wine's own messages ("wine: created the configuration directory") and
# its dialogs stay out of the programs' output.
# Made once, by the first of programs started together (ctest -j).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
    fi
  ) 9>"$WINEPREFIX/.lumapraxis-made"
fi
exec wine "$@"
