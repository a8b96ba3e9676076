#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
lp_require_packages $LP_BUILD_PACKAGES $LP_WINDOW_PACKAGES $LP_TEST_PACKAGES \
  $LP_WEB_PACKAGES $LP_WEB_TEST_PACKAGES
lp_require_npm
preset=default
if [ "${CI:-}" = "true" ]; then
  preset=ci
fi
cmake --preset "$preset" -DLP_TESTS=ON
cmake --build --preset "$preset" -j "$(lp_jobs)"
ctest --preset "$preset" -j "$(lp_jobs)"
# The show's web page in headless chromium, against this build's recorder.
tests/web/run.sh "build/$preset"
