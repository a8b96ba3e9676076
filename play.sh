#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the show and plays it in a window. Without a display, says how to
# record the show instead, with a command that works from where it was run.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")"
. scripts/deps.sh
lp_require_packages $LP_BUILD_PACKAGES $LP_WINDOW_PACKAGES
cmake --preset default -DLP_TESTS=OFF >/dev/null
# The recorder too: it is what plays the show where no window can open; and
# the manual pages (build/default/packaging/*.6, read with man -l).
cmake --build --preset default -j "$(lp_jobs)" --target lumapraxis lumapraxis-record lp_packaging_files
bin=$PWD/build/default/bin
# The show reads its data files from the current directory.
status=0
(cd "$bin" && ./lumapraxis "$@") || status=$?
# Status 2: no display could be opened (the window program said why).
if [ "$status" -eq 2 ]; then
  rel=$(realpath --relative-to="$here" "$bin")
  case "$rel" in ../*) rel=$bin ;; *) rel=./$rel ;; esac
  echo "Record the show from here instead: $rel/lumapraxis-record --video show.mp4"
  if ! command -v ffmpeg >/dev/null 2>&1; then
    echo "(the video needs ffmpeg: sudo apt-get install ffmpeg)"
  fi
fi
exit "$status"
