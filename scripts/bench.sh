#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the show's performance figures (not part of the tests):
#   - the whole show headless: emulated time over wall time, with nothing
#     listening and with every scanout widened to RGB; peak memory of a run
#   - the recorder writing a 960x720 video of the whole show: the H.264
#     .mp4 for sharing and the exact .mkv, their wall times as a ratio
#   - the recorder ending at a signal: the time from SIGINT to its exit at
#     each slow step (still pictures, a stopped or never-ending encoder)
#   - the window host playing the show under a virtual X server: CPU use and
#     how late each picture is presented; its pacing, catch-up after a stall
#     and answer to a close in host time (lumapraxis-bench-window-events);
#     the program hidden: CPU, and SIGTERM to its exit (bench/hidden_window.sh)
#   - the web page in headless chromium: seek latency (tests/web/seek_latency.mjs);
#     with LP_WEB_BASELINE=DIR (a copy of an earlier build's site folder) also
#     first picture, seek bar, timeline and CPU against it side by side
#     (tests/web/compare.mjs; the CPU in firefox-esr too, where installed);
#     and Lighthouse's four scores (tests/web/lighthouse.mjs)
#   - the player in the window: seek latency to targets spread over the show,
#     and CPU use while paused
#   - the Windows recorder under wine against the Linux one, and the sizes
#     of the Windows zip and installer (scripts/bench_windows.sh)
# Every figure is a ratio measured within this run, so a busy machine moves
# it less than absolute times. Usage:
#   scripts/bench.sh                 # all of it (~11 min: the window plays the whole show twice)
#   LP_BENCH_WINDOW_SECONDS=30 scripts/bench.sh   # a shorter window run
#   LP_BENCH_VIDEO_PAIRS=1 scripts/bench.sh       # one .mp4 and one .mkv (default 3 pairs)
#   LP_BENCH_PRESET=ci scripts/bench.sh           # another build preset
#   LP_BENCH_BUILD_DIR=build-mine scripts/bench.sh  # a build folder configured by hand
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
lp_require_packages $LP_BUILD_PACKAGES $LP_WINDOW_PACKAGES ffmpeg xvfb xauth time xdotool

preset="${LP_BENCH_PRESET:-default}"
build="${LP_BENCH_BUILD_DIR:-build/$preset}"
if [ -z "${LP_BENCH_BUILD_DIR:-}" ]; then
  cmake --preset "$preset" >/dev/null
fi
targets="lumapraxis-record lumapraxis-bench"
if cmake --build "$build" --target help 2>/dev/null | grep lumapraxis-bench-window >/dev/null; then
  targets="$targets lumapraxis lumapraxis-bench-window lumapraxis-bench-player lumapraxis-bench-window-events"
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "${LP_JOBS:-4}" --target $targets >/dev/null
bin="$build/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== headless (${bin}/lumapraxis-bench)"
"$bin/lumapraxis-bench"

echo "== recorder: 960x720 video of the whole show, .mp4 (for sharing) and .mkv (exact)"
duration="$("$bin/lumapraxis-record" --timeline | awk '/^duration/ {print $2}')"
# The two in turn, LP_BENCH_VIDEO_PAIRS times (default 3), so a machine whose
# speed drifts moves both alike; the ratio is taken pair by pair.
pairs="${LP_BENCH_VIDEO_PAIRS:-3}"
for i in $(seq "$pairs"); do
  for ext in mp4 mkv; do
    /usr/bin/time -f "%e %U %S" -o "$work/time" \
      "$bin/lumapraxis-record" --quiet --video "$work/show.$ext"
    echo "$ext $(cat "$work/time") $(stat -c %s "$work/show.$ext")" >> "$work/videos"
  done
done
awk -v d="$duration" '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  $1 == "mp4" { ++n; w4[n] = $2; c4[n] = $3 + $4; b4 = $5 }
  $1 == "mkv" { wk[n] = $2; ck[n] = $3 + $4; bk = $5; r[n] = $2 / w4[n]; rc[n] = ck[n] / c4[n] }
  END {
    wall = median(w4, n); cpu = median(c4, n); x = d / wall
    printf "%-34s %7.1fx real time (%.1f s of show in %.1f s wall, %.1f s CPU; %.1f MB; median of %d)  target >= 10x: %s\n",
           "recorder, H.264 960x720 .mp4", x, d, wall, cpu, b4 / 1e6, n, (x >= 10 ? "met" : "MISSED")
    wallk = median(wk, n); cpuk = median(ck, n); ratio = median(r, n); ratioc = median(rc, n)
    printf "%-34s %7.2fx the .mp4 wall time (%.1f s wall, %.1f s CPU, %.2fx its CPU; %.1f MB, %.1fx its size; median of %d pairs)  target <= 1.2x: %s\n",
           "recorder, exact 960x720 .mkv", ratio, wallk, cpuk, ratioc, bk / 1e6, bk / b4, n, (ratio <= 1.2 ? "met" : "MISSED")
  }' "$work/videos"

echo "== recorder: peak memory of a headless run (/usr/bin/time)"
/usr/bin/time -f "%M" -o "$work/rss" "$bin/lumapraxis-record" --timeline >/dev/null
awk -v k="$(cat "$work/rss")" 'BEGIN {
  printf "%-34s %7.1f MiB peak resident (lumapraxis-record --timeline)  target < 64 MiB: %s\n",
         "recorder, peak memory", k / 1024, (k / 1024 < 64 ? "met" : "MISSED")
}'

echo "== recorder: from a signal to the end of the run, at each slow step"
# Each step is started, signalled once it is under way (a file of the run
# open in the folder, or a fake ffmpeg's mark), and timed to its exit; the
# fakes stand for an encoder that stopped (SIGSTOP) and one that reads,
# never ends and ignores SIGTERM (so the kill after the grace ends it).
mkdir -p "$work/sig/out" "$work/sig/bin"
under_way() {  # PID FAKE_BODY: the fake's mark, or a file of the run open in out/
  local fd
  if [ -n "$2" ]; then [ -e "$work/sig/mark" ]; return; fi
  for fd in /proc/"$1"/fd/*; do
    case "$(readlink "$fd" 2>/dev/null)" in "$work/sig/out/"*) return 0 ;; esac
  done
  return 1
}
signal_ms() {  # NAME FAKE_BODY ARGS...
  local name="$1" fake="$2"
  shift 2
  rm -f "$work/sig/mark" "$work/sig/out/"* "$work/sig/bin/ffmpeg"
  local path="$PATH"
  if [ -n "$fake" ]; then
    printf '#!/bin/sh\n%s' "$fake" > "$work/sig/bin/ffmpeg"
    chmod +x "$work/sig/bin/ffmpeg"
    path="$work/sig/bin:$PATH"
  fi
  PATH="$path" "$bin/lumapraxis-record" --quiet "$@" 2>/dev/null &
  local pid=$!
  until under_way "$pid" "$fake"; do sleep 0.005; done
  local start
  start=$(date +%s%N)
  kill -INT "$pid"
  local status=0
  wait "$pid" || status=$?
  local ms=$((($(date +%s%N) - start) / 1000000))
  printf "%-34s %7d ms from SIGINT to exit status %d  target < 1000 ms: %s\n" \
    "recorder, $name" "$ms" "$status" "$([ "$ms" -lt 1000 ] && [ "$status" = 130 ] && echo met || echo MISSED)"
}
out="$work/sig/out"
signal_ms "contact sheet (0.1 s)" "" --contact-sheet "$out/s.png" --sheet-every 0.1
signal_ms "three 7680x4320 shots" "" --size 7680x4320 --shot "10=$out/a.png" --shot "20=$out/b.png" --shot "30=$out/c.png"
signal_ms "a stopped encoder" "touch '$work/sig/mark'; kill -STOP \$\$
exec cat > /dev/null
" --to intro+5 --video "$out/v.mp4"
signal_ms "an encoder that never ends" "trap '' TERM
cat > /dev/null
touch '$work/sig/mark'
exec sleep 1000
" --to intro+1 --video "$out/v.mp4"

if [ -x "$bin/lumapraxis" ]; then
  seconds="${LP_BENCH_WINDOW_SECONDS:-}"
  echo "== window host under Xvfb${seconds:+ (first $seconds s)}"
  if [ -z "$seconds" ]; then
    # The show program itself, from its data folder, as a user runs it.
    (cd "$bin" && xvfb-run -a -s "-screen 0 1280x1024x24" \
      /usr/bin/time -f "%e %U %S" -o "$work/window" ./lumapraxis >/dev/null)
    read -r wall user sys < "$work/window"
    awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
      p = 100 * (u + s) / w
      printf "%-34s %7.2f%% of one core (%.2f s CPU in %.1f s wall)  target < 5%%: %s\n",
             "lumapraxis, CPU use", p, u + s, w, (p < 5 ? "met" : "MISSED")
    }'
  fi
  # The same host with its counters and a split of where the CPU went.
  (cd "$bin" && xvfb-run -a -s "-screen 0 1280x1024x24" \
    ./lumapraxis-bench-window ${seconds:+--seconds "$seconds"})
  echo "== window host with the palette panel shown, against the same 60 s without"
  for panel in "" --palette; do
    (cd "$bin" && xvfb-run -a -s "-screen 0 1280x1024x24" \
      ./lumapraxis-bench-window --seconds 60 $panel) | head -n 1
  done
  echo "== player in the window under Xvfb: seek latency, CPU while paused"
  (cd "$bin" && xvfb-run -a -s "-screen 0 1280x1024x24" ./lumapraxis-bench-player)
  echo "== window host under Xvfb: pacing, catch-up after a stall, close"
  (cd "$bin" && xvfb-run -a -s "-screen 0 1280x1024x24" ./lumapraxis-bench-window-events)
  echo "== window program hidden under Xvfb: CPU while unmapped, from SIGTERM to its exit"
  (cd "$bin" && xvfb-run -a -s "-screen 0 1280x1024x24" "$OLDPWD/bench/hidden_window.sh")
else
  echo "== window host: not built (no SDL2)"
fi

# The web page in headless chromium: the seek latency (from the command to
# the new picture) and the timeline's run when the page opens.
if command -v emcc >/dev/null && command -v chromium >/dev/null; then
  echo "== web page: seek latency in headless chromium"
  LP_WEB_BUILD_DIR="$work/web" scripts/web.sh --build-only --native-build "$build" \
    >"$work/web.log" 2>&1 || { cat "$work/web.log"; exit 1; }
  (cd tests/web && { [ -d node_modules ] ||
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error; } &&
    node seek_latency.mjs --site "$work/web/site" &&
    if [ -n "${LP_WEB_BASELINE:-}" ]; then
      # Against another build of the page (a copy of its site folder), side by side.
      node compare.mjs --site "$work/web/site" --baseline "$(cd "$LP_WEB_BASELINE" && pwd)" &&
      # The CPU in Firefox too, where it is installed.
      if command -v firefox-esr >/dev/null || command -v firefox >/dev/null; then
        node compare.mjs --site "$work/web/site" --baseline "$(cd "$LP_WEB_BASELINE" && pwd)" --browser firefox
      fi
    fi &&
    # Lighthouse's four scores (npm's lighthouse, as locked in tests/web/lighthouse).
    { [ -d lighthouse/node_modules ] ||
      (cd lighthouse && npm ci --no-audit --no-fund --loglevel=error); } &&
    node lighthouse.mjs --site "$work/web/site")
else
  echo "== web page: not measured (needs emscripten and chromium: scripts/deps.sh LP_WEB_PACKAGES)"
fi

# The Windows build under wine against this one, and its packages' sizes.
if command -v wine >/dev/null && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "== Windows recorder under wine against the Linux one; the zip's and the installer's sizes"
  scripts/bench_windows.sh "$build"
else
  echo "== Windows: not measured (needs wine and MinGW-w64: scripts/deps.sh LP_WINDOWS_PACKAGES)"
fi
