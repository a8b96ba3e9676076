#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (clang, address and undefined-behaviour
# sanitizers; preset fuzz, folder build/fuzz) and runs each for a bounded time.
#
#   scripts/fuzz.sh            each target 60 s (what test.sh runs)
#   scripts/fuzz.sh 3600       each target an hour
#   scripts/fuzz.sh 600 font   only the named targets (load_pcx, font)
#
# Targets:
#   fuzz_load_pcx  any bytes as a PCX file; buffer length and palette flag
#                  from the first three bytes (see fuzz/load_pcx_fuzz.cpp)
#   fuzz_font      any bytes as MAIN.FNT, then start-up and big-font draws
#
# Seeds come from the show's own data files, made at build time into
# build/fuzz/bin; the growing corpus stays in build/fuzz/corpus/<target>.
# Inputs that once crashed are kept in fuzz/regressions/<target>/ and run
# first. A crash leaves its input in build/fuzz/crashes/ and makes this
# script fail; add that input to fuzz/regressions/<target>/ and a test case
# for it once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(load_pcx font)
case "$seconds" in
  '' | *[!0-9]*)
    echo "usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]" >&2
    exit 64
    ;;
esac

# LP_FUZZ_BUILD puts the build elsewhere than the preset's folder.
build="${LP_FUZZ_BUILD:-build/fuzz}"
cmake --preset fuzz -B "$build" >/dev/null
jobs="${LP_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake --build "$build" -j "$jobs" --target $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

bin="$build/bin"
mkdir -p "$build/crashes" "$build/logs"

# Seeds: each picture with a 64000-byte buffer and the palette on, and with
# a 20000-byte buffer and the palette off (length little-endian, then flags).
seed_dir() {
  local target=$1 dir="$build/seeds/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  case "$target" in
    load_pcx)
      local f
      for f in "$bin"/data.00?; do
        { printf '\x00\xfa\x01'; cat "$f"; } >"$dir/$(basename "$f").64000.palette"
        { printf '\x20\x4e\x00'; cat "$f"; } >"$dir/$(basename "$f").20000"
      done
      ;;
    font)
      cp "$bin/MAIN.FNT" "$dir/MAIN.FNT"
      head -c 4000 "$bin/MAIN.FNT" >"$dir/MAIN.FNT.short"
      ;;
  esac
  echo "$dir"
}

max_len_of() {
  case "$1" in
    load_pcx) echo 70000 ;;
    font) echo 9000 ;;
  esac
}

failed=0
pids=()
for t in "${targets[@]}"; do
  exe="$bin/fuzz_$t"
  if [ ! -x "$exe" ]; then
    echo "fuzz_$t: no such target" >&2
    exit 64
  fi
  seeds=$(seed_dir "$t")
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  regressions="fuzz/regressions/$t"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    if ! "$exe" "$regressions"/* >"$build/logs/$t.regressions.log" 2>&1; then
      echo "fuzz_$t: a kept regression input fails again (see $build/logs/$t.regressions.log)"
      failed=1
    fi
  fi
  # Each target in its own process, side by side.
  "$exe" -max_total_time="$seconds" -max_len="$(max_len_of "$t")" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/crashes/${t}-" \
    "$corpus" "$seeds" >"$build/logs/$t.log" 2>&1 &
  pids+=("$!")
done

i=0
for t in "${targets[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || true)
    echo "fuzz_$t: ${runs:-?} inputs in ${seconds} s, no crash"
  else
    echo "fuzz_$t: FAILED, see $build/logs/$t.log and $build/crashes/"
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$build/logs/$t.log" | head -5 || true
    failed=1
  fi
  i=$((i + 1))
done
exit "$failed"
