#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The browser test: builds the web page from a native build's data files
# (scripts/web.sh) and checks it in headless chromium, then headless
# firefox, against that build's recorder (run.mjs).
#
#   tests/web/run.sh [NATIVE_BUILD]    default: build/default (configured already)
#
# LP_WEB_BUILD_DIR, when set, stands for build/web, as in scripts/web.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. scripts/deps.sh
lp_require_packages $LP_BUILD_PACKAGES $LP_WEB_PACKAGES $LP_WEB_TEST_PACKAGES
lp_require_npm

native=$(cd "${1:-build/default}" && pwd)
cmake --build "$native" -j "$(lp_jobs)" --target lp_assets lumapraxis-record
scripts/web.sh --build-only --native-build "$native"

# playwright-core and puppeteer-core, as locked; no browser is downloaded (the
# test runs Debian's chromium and firefox-esr).
cd tests/web
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
# Chromium, then the same checks in Firefox (skipped, said, when firefox-esr
# is not installed).
status=0
for browser in chromium firefox; do
  node run.mjs --browser "$browser" --site "${LP_WEB_BUILD_DIR:-$root/build/web}/site" \
    --recorder "$native/bin/lumapraxis-record" --data "$native/bin" || status=$?
done
exit "$status"
