#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package of the show from debian/:
#
#   scripts/package.sh [BUILD_DIR]
#
# copies the source tree (its git files, committed or not, without build/)
# to BUILD_DIR/lumapraxis-VERSION (default build/package) and runs
# dpkg-buildpackage -us -uc -b there, so debian/ is the one recipe of the
# package; lumapraxis_VERSION_ARCH.deb and its -dbgsym land in BUILD_DIR, the
# build log in BUILD_DIR/package-build.log; the last line printed is the
# package's path. DEB_BUILD_OPTIONS is honoured (parallel=N defaults to
# every core). Install it with: sudo apt install ./lumapraxis_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  -h|--help) sed -n '3,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
build=${1:-build/package}

. scripts/deps.sh
lp_require_packages $LP_BUILD_PACKAGES $LP_WINDOW_PACKAGES $LP_PACKAGE_PACKAGES

version=$(dpkg-parsechangelog -S Version)
mkdir -p "$build"
build=$(realpath "$build")
tree=$build/lumapraxis-$version
rm -rf "$tree" "$build"/lumapraxis_* "$build"/lumapraxis-dbgsym_*
mkdir -p "$tree"
# The files git knows of or would add, as they are in the work tree; a tree
# without git is copied whole but for its build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar -c --null -T - | tar -x -C "$tree"
else
  tar -c --exclude=./build --exclude='./build-*' --exclude='./obj-*' . | tar -x -C "$tree"
fi
log=$build/package-build.log
# Every core, unless DEB_BUILD_OPTIONS says how many (-J would override it).
jobs=(-J"$(lp_jobs)")
case " ${DEB_BUILD_OPTIONS:-} " in *" parallel="*) jobs=() ;; esac
if ! (cd "$tree" && dpkg-buildpackage -us -uc -b "${jobs[@]}") >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "package.sh: the package build failed (whole log: $log)" >&2
  exit 1
fi
rm -rf "$tree"
ls "$build"/lumapraxis_*.deb
