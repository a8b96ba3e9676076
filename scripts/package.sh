#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source package of the show and its binary packages:
#
#   scripts/package.sh [--orig | --deps] [BUILD_DIR]
#
# 0. installs what the build needs, when some is missing (as root with
#    apt-get, otherwise it names them and stops); with --deps, only this.
# 1. the upstream tarball, BUILD_DIR/lumapraxis_VERSION.orig.tar.gz
#    (default build/package): git archive of the work tree's files as git
#    would commit them (tracked or new, not ignored), debian/ left out,
#    every file dated at the release date of CMakeLists.txt, gzip -n; the
#    same files give the same bytes. Outside a git work tree the tarball
#    must be in BUILD_DIR already. With --orig, only this is made.
# 2. unpacks it in BUILD_DIR/lumapraxis-VERSION with this tree's debian/ and
#    runs dpkg-buildpackage -us -uc there (format 3.0 (quilt)): the .dsc,
#    .debian.tar.xz, lumapraxis_DEBVERSION_ARCH.deb and its -dbgsym, the
#    .buildinfo and .changes land in BUILD_DIR, the build log in
#    BUILD_DIR/package-build.log; a binNMU's entry (binary-only=yes)
#    builds the binary packages only. The build runs the tests unless
#    DEB_BUILD_OPTIONS has nocheck; its parallel=N defaults to every core.
#    The last line printed is the .deb's path.
# Install it with: sudo apt install ./lumapraxis_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

orig_only=
deps_only=
case "${1:-}" in
  -h | --help) sed -n '3,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  --orig) orig_only=1; shift ;;
  --deps) deps_only=1; shift ;;
esac
build=${1:-build/package}

. scripts/deps.sh
. scripts/version.sh
# What the build needs: the tools, then what debian/control's Build-Depends
# names and is missing (the tests' tools too, unless the nocheck profile
# leaves them out), as dpkg-checkbuilddeps finds them.
if [ -z "$orig_only" ]; then
  lp_require_packages $LP_BUILD_PACKAGES $LP_WINDOW_PACKAGES $LP_PACKAGE_PACKAGES
  lp_require_packages $(dpkg-checkbuilddeps 2>&1 |
    sed -n 's/^dpkg-checkbuilddeps: error: Unmet build dependencies: //p' | sed -E 's/\([^)]*\)//g')
fi
[ -n "$deps_only" ] && exit 0

upstream=$(lp_upstream_version)
release_date=$(lp_release_date)
debian_version=$(dpkg-parsechangelog -S Version)
if [ "$(lp_upstream_of "$debian_version")" != "$upstream" ]; then
  echo "package.sh: debian/changelog packages $debian_version, but CMakeLists.txt's version is $upstream" >&2
  exit 1
fi
mkdir -p "$build"
build=$(realpath "$build")
orig=$build/lumapraxis_$upstream.orig.tar.gz

# The work tree's files as a commit of their own, made in a scratch index
# (the repository's index and branches are not touched), with fixed names
# and dates: the same files make the same commit, and git archive dates
# every file at its commit's time.
make_orig() {
  local index commit epoch
  index=$(mktemp)
  rm -f "$index"
  epoch=$(date -u -d "$release_date" +%s)
  (
    export GIT_INDEX_FILE=$index
    git read-tree HEAD
    git add -A .
    git rm -r -q --cached --ignore-unmatch debian
    tree=$(git write-tree)
    GIT_AUTHOR_NAME=lumapraxis GIT_AUTHOR_EMAIL=nobody@lumapraxis.invalid \
      GIT_COMMITTER_NAME=lumapraxis GIT_COMMITTER_EMAIL=nobody@lumapraxis.invalid \
      GIT_AUTHOR_DATE="@$epoch +0000" GIT_COMMITTER_DATE="@$epoch +0000" \
      git commit-tree -m "lumapraxis $upstream" "$tree"
  ) >"$index.commit"
  commit=$(cat "$index.commit")
  rm -f "$index" "$index.commit"
  git archive --format=tar --prefix="lumapraxis-$upstream/" "$commit" | gzip -9n >"$orig.new"
  mv "$orig.new" "$orig"
}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  make_orig
elif [ ! -f "$orig" ]; then
  echo "package.sh: not a git work tree, and no $orig to build from" >&2
  exit 1
fi
if [ -n "$orig_only" ]; then
  echo "$orig"
  exit 0
fi

tree=$build/lumapraxis-$upstream
# What an earlier build left, but for the tarball.
find "$build" -maxdepth 1 -name 'lumapraxis[-_]*' ! -name "${orig##*/}" -exec rm -rf {} +
tar -x -z -C "$build" -f "$orig"
cp -r debian "$tree/"
log=$build/package-build.log
# Every core, unless DEB_BUILD_OPTIONS says how many (-J would override it).
args=(-us -uc -J"$(lp_jobs)")
case " ${DEB_BUILD_OPTIONS:-} " in *" parallel="*) args=(-us -uc) ;; esac
# A binNMU's entry (binary-only=yes) is built as a build daemon builds it:
# the binary packages only, from the source package as it was.
if [ "$(dpkg-parsechangelog -S Binary-Only 2>/dev/null)" = yes ]; then
  args+=(-B)
fi
if ! (cd "$tree" && dpkg-buildpackage "${args[@]}") >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "package.sh: the package build failed (whole log: $log)" >&2
  exit 1
fi
rm -rf "$tree"
ls "$build"/lumapraxis_*.deb
