#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The page's folder after a build holds only what the build makes: a file
# an earlier build left (a page file since dropped from web/) is removed,
# the files it makes and any folder stay.
#
#   tests/web/prune_site_test.sh web/prune_site.cmake
set -euo pipefail
script=$1
site=$(mktemp -d)
trap 'rm -rf "$site"' EXIT
mkdir "$site/kept-folder"
touch "$site/page.js" "$site/lumapraxis.wasm" "$site/page.css" "$site/old name.js"
cmake -DSITE="$site" "-DKEEP=page.js;lumapraxis.wasm" -P "$script" >/dev/null
got=$(cd "$site" && ls -1 | sort | tr '\n' ' ')
want="kept-folder lumapraxis.wasm page.js "
if [ "$got" != "$want" ]; then
  echo "the folder holds: $got; want: $want" >&2
  exit 1
fi
echo "only what the build makes is left: $got"
