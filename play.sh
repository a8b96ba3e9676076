#!/usr/bin/env bash
# Builds the show and plays it in a window.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
lp_require_packages $LP_BUILD_PACKAGES $LP_WINDOW_PACKAGES
cmake --preset default -DLP_TESTS=OFF >/dev/null
cmake --build --preset default -j "$(lp_jobs)" --target lumapraxis
# The show reads its data files from the current directory.
cd build/default/bin
exec ./lumapraxis
