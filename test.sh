#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs the whole test suite:
#   1. the tests (ctest) and the browser test (tests/web/run.sh, chromium
#      and firefox) on the normal build;
#   2. every test, the whole show's dump among them, built with the address,
#      undefined-behaviour and leak sanitizers (preset asan, build/asan);
#      the recorder's tests against the portable POSIX side of the OS unit
#      (preset posix, build/posix: what macOS and the BSDs build);
#   3. the fuzz targets, 60 s each (scripts/fuzz.sh; LP_FUZZ_SECONDS changes it);
#   4. the format check of the C++ code (scripts/check_format.sh);
#   5. static analysis of src/ and tools/ (scripts/static_analysis.sh);
#   6. the installed programs, desktop files, manual pages and Debian
#      package (scripts/check_install.sh);
#   7. the layering of src/: no include runs back up (scripts/check_layers.sh);
#   8. as root, the Debian package in fresh minimal Debian systems
#      (scripts/check_fresh_debian.sh), made while steps 4 to 7 run;
#   9. the Windows build under wine against this one (tests/windows/run.sh).
# Every step runs even when an earlier one failed; the last line counts the
# tests and checks of all steps: "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
# Every package a step needs, asked for in one go before anything runs.
lp_require_packages $LP_BUILD_PACKAGES $LP_WINDOW_PACKAGES $LP_TEST_PACKAGES \
  $LP_WEB_PACKAGES $LP_WEB_TEST_PACKAGES $LP_WEB_FIREFOX_PACKAGES $LP_CHECK_PACKAGES $LP_PACKAGE_PACKAGES \
  $LP_INSTALL_CHECK_PACKAGES $LP_WINDOWS_PACKAGES $LP_WINDOWS_TEST_PACKAGES $(lp_npm_package)
preset=default
if [ "${CI:-}" = "true" ]; then
  preset=ci
fi
jobs=$(lp_jobs)

passed=0
failed=0
log=$(mktemp)
fresh_log=$(mktemp)
trap 'rm -f "$log" "$fresh_log"' EXIT

# Runs a command, its output shown and kept in $log; returns its status.
logged() {
  set +e
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  set -e
  return "$status"
}

# A ctest run adds its own counts.
ctest_step() {
  local status=0
  logged ctest "$@" || status=$?
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    failed=$((failed + 1))
  fi
}

# Any other step counts as one check.
check_step() {
  local name=$1
  shift
  if logged "$@"; then
    passed=$((passed + 1))
    echo "PASS  $name"
  else
    failed=$((failed + 1))
    echo "FAIL  $name"
  fi
}

if ! { cmake --preset "$preset" -DLP_TESTS=ON && cmake --build --preset "$preset" -j "$jobs"; }; then
  echo "0 passed, 1 failed"
  exit 1
fi
ctest_step --preset "$preset" -j "$jobs"

# The show's web page in headless chromium, then firefox, against this
# build's recorder: each run ends with its own count.
web_status=0
logged tests/web/run.sh "build/$preset" || web_status=$?
web_ok=0
web_total=0
while read -r ok _ total _; do
  web_ok=$((web_ok + ok))
  web_total=$((web_total + total))
done < <(grep -E '^[0-9]+ of [0-9]+ browser checks passed' "$log" || true)
if [ "$web_total" -gt 0 ]; then
  passed=$((passed + web_ok))
  failed=$((failed + web_total - web_ok))
  if [ "$web_status" -ne 0 ] && [ "$web_ok" -eq "$web_total" ]; then
    failed=$((failed + 1))
  fi
else
  failed=$((failed + 1))
fi

# Sanitizers: a report ends the program with a failure status, so a test
# with a report fails. The whole show plays there too, to its end, in
# WholeShow.DumpIsTheShowsOwn (its dump byte for byte). The benchmarks are
# not run here, so not built.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if logged bash -c "cmake --preset asan -DLP_TESTS=ON -DLP_BENCH=OFF >/dev/null && cmake --build --preset asan -j $jobs >/dev/null"; then
  ctest_step --preset asan -j "$jobs"
else
  echo "FAIL  sanitizer build"
  failed=$((failed + 1))
fi

# The portable POSIX side of the OS unit, built on Linux: the recorder's
# tests (outputs, signals, parts, full disk) against it.
if logged bash -c "cmake --preset posix >/dev/null && cmake --build --preset posix -j $jobs >/dev/null"; then
  ctest_step --preset posix -j "$jobs"
else
  echo "FAIL  portable POSIX build"
  failed=$((failed + 1))
fi

check_step "fuzz targets" scripts/fuzz.sh "${LP_FUZZ_SECONDS:-60}"
# The package built, installed and removed in minimal Debian systems made
# by mmdebstrap (a few minutes, mostly Debian's archive over the network),
# which needs root. It runs beside the checks below, which share nothing
# with it and depend on no timing; its output comes at the end.
fresh_pid=
if [ "$(id -u)" -eq 0 ]; then
  scripts/check_fresh_debian.sh >"$fresh_log" 2>&1 &
  fresh_pid=$!
fi
# Its output and status, once it has ended (waited for by this shell, as
# check_step runs its command in a pipeline).
fresh_debian() {
  cat "$fresh_log"
  return "$fresh_status"
}
check_step "formatting (clang-format)" scripts/check_format.sh
check_step "static analysis" scripts/static_analysis.sh "build/$preset"
check_step "installed programs, desktop files, manual pages, Debian package" scripts/check_install.sh "build/$preset"
check_step "layering" scripts/check_layers.sh
if [ -n "$fresh_pid" ]; then
  fresh_status=0
  wait "$fresh_pid" || fresh_status=$?
  check_step "Debian package in a fresh minimal Debian, reproducible, autopkgtest" fresh_debian
else
  echo "SKIP  Debian package in a fresh minimal Debian (scripts/check_fresh_debian.sh needs root)"
fi

check_step "Windows build under wine (cross-built, unit tests, programs, installer)" \
  tests/windows/run.sh "build/$preset"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
