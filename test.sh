#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs the whole test suite:
#   1. the tests (ctest) on the normal build;
#   2. the browser test (tests/web/run.sh, chromium and firefox);
#   3. every test, the whole show's dump among them, built with the address,
#      undefined-behaviour and leak sanitizers (preset asan, build/asan);
#   4. the recorder's and the OS unit's tests against the portable POSIX
#      side of the OS unit (preset posix, build/posix: what macOS and the
#      BSDs build);
#   5. the fuzz targets, 60 s each (scripts/fuzz.sh; LP_FUZZ_SECONDS changes it);
#   6. the Windows build under wine against this one (tests/windows/run.sh);
#   7. the format check of the C++ code (scripts/check_format.sh);
#   8. static analysis of src/ and tools/ (scripts/static_analysis.sh);
#   9. the installed programs, desktop files, manual pages and Debian
#      package (scripts/check_install.sh);
#  10. the layering of src/: no include runs back up (scripts/check_layers.sh);
#  11. as root, the Debian package in fresh minimal Debian systems
#      (scripts/check_fresh_debian.sh): the systems made at the lowest
#      priority from step 3 on, the package built and installed while steps
#      7 to 10 run; its first build runs the tests, so step 9's package
#      build leaves them out.
# Every package a step needs is asked for once, before anything runs. Every
# step runs even when an earlier one failed, but for the first build: when
# it fails, nothing else runs and the status is 1. Each failed check is
# named on a "FAIL  " line and each skipped one on a "SKIP  " line; each
# step's wall time is on a "TIME  " line; the last line counts the tests
# and checks of all steps: "N passed, N failed, N skipped".
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
# Every package a step needs, asked for in one go before anything runs.
fresh_debian_packages=
if [ "$(id -u)" -eq 0 ]; then
  fresh_debian_packages=$LP_FRESH_DEBIAN_PACKAGES
fi
lp_require_packages $LP_BUILD_PACKAGES $LP_WINDOW_PACKAGES $LP_TEST_PACKAGES \
  $LP_WEB_PACKAGES $LP_WEB_TEST_PACKAGES $LP_WEB_FIREFOX_PACKAGES $LP_CHECK_PACKAGES $LP_PACKAGE_PACKAGES \
  $LP_INSTALL_CHECK_PACKAGES $LP_WINDOWS_PACKAGES $LP_WINDOWS_TEST_PACKAGES $fresh_debian_packages \
  $(lp_npm_package)
preset=default
if [ "${CI:-}" = "true" ]; then
  preset=ci
fi
jobs=$(lp_jobs)

passed=0
failed=0
skipped=0
log=$(mktemp)
fresh_log=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -rf "$log" "$fresh_log" "$scratch"' EXIT

pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL  $*"
}
skip() {
  skipped=$((skipped + 1))
  echo "SKIP  $*"
}

# Runs a command, its output shown and kept in $log; returns its status.
logged() {
  set +e
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  set -e
  return "$status"
}

# check_step NAME COMMAND...: one check, passed when the command succeeds.
check_step() {
  local name=$1
  shift
  if logged "$@"; then
    pass
    echo "PASS  $name"
  else
    fail "$name"
  fi
}

# ctest_step CTEST_ARGS...: each test of a ctest run counts; its failed and
# skipped tests are named (after "tests" and the preset), and a run that
# failed without a failed test (a crash, a timeout of the whole run) counts
# as one failed check more.
ctest_step() {
  local name=tests arg previous=
  for arg in "$@"; do
    [ "$previous" = --preset ] && name="tests (preset $arg)"
    previous=$arg
  done
  local status=0
  logged ctest "$@" || status=$?
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -z "$line" ]; then
    fail "$name: ctest ran no tests"
    return
  fi
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  # ctest's lists after its count: "The following tests did not run:" (the
  # skipped, "(Skipped)"), "The following tests FAILED:", each test on a
  # line "  NUMBER - NAME (WHY)".
  local test
  while read -r test; do
    skip "$name: $test"
  done < <(sed -n '/^The following tests did not run:/,/^[^ \t]/p' "$log" |
    sed -nE 's/^[ \t]+[0-9]+ - (.*) \(Skipped\)$/\1/p')
  local skips
  skips=$(sed -n '/^The following tests did not run:/,/^[^ \t]/p' "$log" | grep -c '(Skipped)$' || true)
  while read -r test; do
    echo "FAIL  $name: $test"
  done < <(sed -n '/^The following tests FAILED:/,/^[^ \t]/p' "$log" |
    sed -nE 's/^[ \t]+[0-9]+ - (.*)$/\1/p')
  passed=$((passed + total - bad - skips))
  failed=$((failed + bad))
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    fail "$name: ctest's status $status"
  fi
}

# Each step's wall time goes on a line of its own, "TIME  STEP: N s".
# step_time STEP: the time since $step_started.
step_time() { echo "TIME  $1: $((SECONDS - step_started)) s"; }
# timed STEP_FUNCTION ARGS...: runs one step, then says its time, named as
# the step names itself (a ctest run by its preset).
timed() {
  step_started=$SECONDS
  local name=$2
  [ "$1" = ctest_step ] && name="tests (preset $3)"
  "$@"
  step_time "$name"
}

# browser_step NAME COMMAND...: each check of each browser run counts (a run
# ends with "N of M browser checks passed in BROWSER"; its own FAIL and SKIP
# lines name the checks); a failure with no such count is one failed check.
browser_step() {
  local name=$1
  shift
  local status=0
  logged "$@" || status=$?
  local ok total runs=0 run_failed=0
  while read -r ok _ total _; do
    runs=$((runs + 1))
    passed=$((passed + ok))
    failed=$((failed + total - ok))
    [ "$ok" -eq "$total" ] || run_failed=1
  done < <(grep -E '^[0-9]+ of [0-9]+ browser checks passed' "$log" || true)
  skipped=$((skipped + $(grep -c '^SKIP  ' "$log" || true)))
  if [ "$runs" -eq 0 ] || { [ "$status" -ne 0 ] && [ "$run_failed" -eq 0 ]; }; then
    fail "$name (status $status)"
  elif [ "$run_failed" -ne 0 ]; then
    echo "FAIL  $name: $(grep -c '^FAIL  ' "$log" || true) browser checks failed (named above)"
  fi
}

step_started=$SECONDS
if ! { cmake --preset "$preset" -DLP_TESTS=ON && cmake --build --preset "$preset" -j "$jobs"; }; then
  fail "build (preset $preset)"
  echo "$passed passed, $failed failed, $skipped skipped"
  exit 1
fi
step_time "build (preset $preset)"

timed ctest_step --preset "$preset" -j "$jobs"

timed browser_step "browser test" tests/web/run.sh "build/$preset"

# The package built, installed and removed in minimal Debian systems made
# by mmdebstrap (several minutes, much of it Debian's archive over the
# network), which needs root. The systems are made and what the build
# needs is installed from here on (after the browser test, which it would
# slow) at the lowest priority; the builds and the install start after the
# Windows step, beside the checks that depend on no timing
# (LP_FRESH_DEBIAN_GO). Its output comes at the end. Its
# first build runs the tests; the install check's package build then
# leaves them out (nocheck), as they would run a second time on the same
# sources.
fresh_pid=
install_build_options=${DEB_BUILD_OPTIONS:-}
if [ "$(id -u)" -eq 0 ]; then
  fresh_started=$SECONDS
  LP_FRESH_DEBIAN_GO=$scratch/go scripts/check_fresh_debian.sh >"$fresh_log" 2>&1 &
  fresh_pid=$!
  install_build_options="${install_build_options:+$install_build_options }nocheck"
fi
# Its output and status, once it has ended (waited for by this shell, as
# check_step runs its command in a pipeline).
fresh_debian() {
  cat "$fresh_log"
  return "$fresh_status"
}

# Sanitizers: a report ends the program with a failure status, so a test
# with a report fails. The whole show plays there too, to its end, in
# WholeShow.DumpIsTheShowsOwn (its dump byte for byte). The benchmarks are
# not run here, so not built.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
step_started=$SECONDS
if logged bash -c "cmake --preset asan -DLP_TESTS=ON -DLP_BENCH=OFF >/dev/null && cmake --build --preset asan -j $jobs >/dev/null"; then
  step_time "sanitizer build"
  timed ctest_step --preset asan -j "$jobs"
else
  fail "sanitizer build"
fi

# The portable POSIX side of the OS unit, built on Linux: the recorder's
# tests (outputs, signals, parts, full disk) against it.
step_started=$SECONDS
if logged bash -c "cmake --preset posix >/dev/null && cmake --build --preset posix -j $jobs >/dev/null"; then
  step_time "portable POSIX build"
  timed ctest_step --preset posix -j "$jobs"
else
  fail "portable POSIX build"
fi

timed check_step "fuzz targets" scripts/fuzz.sh "${LP_FUZZ_SECONDS:-60}"

timed check_step "Windows build under wine (cross-built, unit tests, programs, installer)" \
  tests/windows/run.sh "build/$preset"

# From here on nothing depends on timing: the fresh Debian builds start.
touch "$scratch/go"
timed check_step "formatting (clang-format)" scripts/check_format.sh
timed check_step "static analysis" scripts/static_analysis.sh "build/$preset"
timed check_step "installed programs, desktop files, manual pages, Debian package" \
  env DEB_BUILD_OPTIONS="$install_build_options" scripts/check_install.sh "build/$preset"
timed check_step "layering" scripts/check_layers.sh
if [ -n "$fresh_pid" ]; then
  fresh_status=0
  wait "$fresh_pid" || fresh_status=$?
  step_started=$fresh_started
  check_step "Debian package in a fresh minimal Debian: reproducible, a binNMU, autopkgtest" fresh_debian
  step_time "Debian package in a fresh minimal Debian (beside the other steps)"
else
  skip "Debian package in a fresh minimal Debian (scripts/check_fresh_debian.sh needs root)"
fi

echo "TIME  all steps: $SECONDS s"

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
