#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build's figures (scripts/bench.sh runs it; not part of the tests):
#   - the Windows recorder under wine against the Linux one: the whole show
#     headless (--timeline, and --dump, which keeps every frame) and one
#     shot, each pair run in turn
#     LP_BENCH_WINDOWS_PAIRS times (default 3), the median of the ratios
#   - the zip's and the installer's sizes
#
#   scripts/bench_windows.sh LINUX_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(cd "${1:?usage: scripts/bench_windows.sh LINUX_BUILD_DIR}" && pwd)
. scripts/deps.sh
lp_require_packages $LP_WINDOWS_PACKAGES $LP_WINDOWS_TEST_PACKAGES time
zip=$(scripts/windows.sh | tail -1)
setup=${zip%-windows-x86_64.zip}-setup.exe
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
wine=$PWD/scripts/wine.sh
unzip -q "$zip" -d "$work"
app=$(echo "$work"/lumapraxis-*)
"$wine" cmd /c exit 0 >/dev/null 2>&1
cd "$work"

# seconds PROGRAM ARGS...: the wall time of one run.
seconds() {
  /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1
  cat "$work/time"
}
pairs=${LP_BENCH_WINDOWS_PAIRS:-3}
for what in "whole show headless (--timeline):--timeline" \
  "whole show headless, every frame kept (--dump):--dump show.vgz" \
  "a shot:--shot geography+12.5=shot.png"; do
  name=${what%%:-*}
  read -r -a args <<<"-${what#*:-}"
  for _ in $(seq "$pairs"); do
    win=$(seconds "$wine" "$app/lumapraxis-record.exe" --quiet "${args[@]}")
    lin=$(seconds "$linux/bin/lumapraxis-record" --quiet "${args[@]}")
    awk -v w="$win" -v l="$lin" 'BEGIN { printf "%.3f %s %s\n", w / l, w, l }'
  done | sort -n | awk -v name="$name" '
    { line[NR] = $0 }
    END {
      split(line[int((NR + 1) / 2)], m, " ")
      printf "%s: Windows under wine %.2f s, Linux %.2f s, ratio %.2f (the median of %d pairs)\n",
        name, m[2], m[3], m[1], NR
    }'
done
printf "zip %s: %d KiB; installer %s: %d KiB\n" "$(basename "$zip")" $(($(stat -c %s "$zip") / 1024)) \
  "$(basename "$setup")" $(($(stat -c %s "$setup") / 1024))
