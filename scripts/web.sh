#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the show's web page into build/web/site and serves it on
# http://127.0.0.1:8000/ (python3 -m http.server); Ctrl+C stops the server.
#
#   scripts/web.sh [--build-only] [--port N] [--native-build DIR]
#
#   --build-only        build, do not serve
#   --port N            serve on port N (default 8000)
#   --native-build DIR  take the data files from this native build (its
#                       lp_assets target is brought up to date); by default
#                       a native build of its own is made in build/web/native
#
# The data files are painted by a native tool (tools/make_assets), so a native
# build comes first; then emscripten compiles the show into
# build/web/site/lumapraxis.{js,wasm} with the data files inside.
# LP_WEB_BUILD_DIR, when set, stands for build/web.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${LP_WEB_BUILD_DIR:-$root/build/web}

build_only=0
port=8000
native=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) build_only=1; shift ;;
    --port) port=${2:?--port needs a number}; shift 2 ;;
    --native-build) native=${2:?--native-build needs a folder}; shift 2 ;;
    -h|--help) sed -n '3,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown option $1 (try --help)" >&2; exit 64 ;;
  esac
done

. scripts/deps.sh
lp_require_packages $LP_BUILD_PACKAGES $LP_WEB_PACKAGES

# 1. The data files, from a native build.
if [ -z "$native" ]; then
  native=$out/native
  if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLP_TESTS=OFF -DLP_WINDOW=OFF >/dev/null
  fi
fi
native=$(cd "$native" && pwd)
cmake --build "$native" -j "$(lp_jobs)" --target lp_assets lp_icons

# 2. The page, with emscripten.
# Debian's emscripten runs its JavaScript optimizer with Debian's acorn.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# Debian ships emscripten's system libraries prebuilt in a read-only cache,
# which works for any user as it is. Other installs build them on first use:
# their cache goes into the build tree, so no shared folder is written.
if [ -z "${EM_CACHE:-}" ] && [ "$(em-config FROZEN_CACHE 2>/dev/null)" != "True" ]; then
  export EM_CACHE=$out/emcache
fi
wasm=$out/wasm
site=$out/site
emcmake cmake -S . -B "$wasm" -DCMAKE_BUILD_TYPE=Release \
  -DLP_WEB_DATA_DIR="$native/bin" -DLP_WEB_SITE_DIR="$site" >/dev/null
cmake --build "$wasm" -j "$(lp_jobs)" --target lumapraxis-web

echo "The page is in $site ($(du -cb "$site"/* | tail -1 | cut -f1) bytes); any static web server can serve it."
[ "$build_only" -eq 1 ] && exit 0

echo "Serving it on http://127.0.0.1:$port/ (Ctrl+C stops)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port"
