#!/usr/bin/env bash
# Measures the show's performance figures (not part of the tests):
#   - the whole show headless: emulated time over wall time, with nothing
#     listening and with every scanout widened to RGB; peak memory of a run
#   - the recorder writing a 960x720 H.264 video of the whole show
#   - the window host playing the show under a virtual X server: CPU use and
#     how late each picture is presented
#   - the web page in headless chromium: seek latency (tests/web/seek_latency.mjs)
# Every figure is a ratio measured within this run, so a busy machine moves
# it less than absolute times. Usage:
#   scripts/bench.sh                 # all of it (~7 min: the window plays the whole show twice)
#   LP_BENCH_WINDOW_SECONDS=30 scripts/bench.sh   # a shorter window run
#   LP_BENCH_PRESET=ci scripts/bench.sh           # another build preset
#   LP_BENCH_BUILD_DIR=build-mine scripts/bench.sh  # a build folder configured by hand
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
lp_require_packages $LP_BUILD_PACKAGES $LP_WINDOW_PACKAGES ffmpeg xvfb xauth time

preset="${LP_BENCH_PRESET:-default}"
build="${LP_BENCH_BUILD_DIR:-build/$preset}"
if [ -z "${LP_BENCH_BUILD_DIR:-}" ]; then
  cmake --preset "$preset" >/dev/null
fi
targets="lumapraxis-record lumapraxis-bench"
if cmake --build "$build" --target help 2>/dev/null | grep lumapraxis-bench-window >/dev/null; then
  targets="$targets lumapraxis lumapraxis-bench-window"
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "${LP_JOBS:-4}" --target $targets >/dev/null
bin="$build/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== headless (${bin}/lumapraxis-bench)"
"$bin/lumapraxis-bench"

echo "== recorder: 960x720 H.264 video of the whole show"
duration="$("$bin/lumapraxis-record" --timeline | awk '/^duration/ {print $2}')"
/usr/bin/time -f "%e %U %S" -o "$work/time" \
  "$bin/lumapraxis-record" --quiet --video "$work/show.mp4"
read -r wall user sys < "$work/time"
size="$(stat -c %s "$work/show.mp4")"
awk -v d="$duration" -v w="$wall" -v u="$user" -v s="$sys" -v b="$size" 'BEGIN {
  r = d / w
  printf "%-34s %7.1fx real time (%.1f s of show in %.1f s wall, %.1f s CPU; %.1f MB)  target >= 10x: %s\n",
         "recorder, H.264 960x720", r, d, w, u + s, b / 1e6, (r >= 10 ? "met" : "MISSED")
}'

echo "== recorder: peak memory of a headless run (/usr/bin/time)"
/usr/bin/time -f "%M" -o "$work/rss" "$bin/lumapraxis-record" --timeline >/dev/null
awk -v k="$(cat "$work/rss")" 'BEGIN {
  printf "%-34s %7.1f MiB peak resident (lumapraxis-record --timeline)  target < 64 MiB: %s\n",
         "recorder, peak memory", k / 1024, (k / 1024 < 64 ? "met" : "MISSED")
}'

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
    node seek_latency.mjs --site "$work/web/site")
else
  echo "== web page: not measured (needs emscripten and chromium: scripts/deps.sh LP_WEB_PACKAGES)"
fi
