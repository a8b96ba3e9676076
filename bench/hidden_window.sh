#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window program hidden (unmapped): its share of a core over SECONDS
# (default 5) while the show plays on, and the time from SIGTERM to its
# exit. Run under an X server from the folder holding the program and the
# data files, as scripts/bench.sh does:
#
#   cd build/default/bin && xvfb-run -a ../../../bench/hidden_window.sh [SECONDS]
set -euo pipefail
seconds=${1:-5}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

./lumapraxis >/dev/null 2>&1 &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
timeout 20 xdotool windowunmap --sync "$window"
t0=$(date +%s%N)
c0=$(cpu_ticks "$pid")
sleep "$seconds"
t1=$(date +%s%N)
c1=$(cpu_ticks "$pid")
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
t2=$(date +%s%N)
awk -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" -v w="$((t1 - t0))" -v e="$((t2 - t1))" \
  -v st="$status" 'BEGIN {
  p = 100 * c / hz / (w / 1e9)
  printf "%-34s %7.2f%% of one core (%.2f s CPU in %.1f s wall)  target < 20%%: %s\n",
         "lumapraxis, CPU while hidden", p, c / hz, w / 1e9, (p < 20 ? "met" : "MISSED")
  printf "%-34s %7.1f ms from SIGTERM to exit status %d  target < 1000 ms: %s\n",
         "lumapraxis, hidden, SIGTERM", e / 1e6, st, (e / 1e6 < 1000 && st == 0 ? "met" : "MISSED")
}'
