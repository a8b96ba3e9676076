#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every kind of Debian version packages this tree's upstream version:
# scripts/package.sh finds it in each (a first upload's -1, a binNMU's +b1,
# an NMU's +nmu1, a backport's ~bpo12+1, a stable update's +deb12u1, with
# and without an epoch), and debian/changelog's first entry, when there is
# one, packages the version of CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/version.sh
upstream=$(lp_upstream_version)
status=0
for revision in -1 -1+b1 -0.1 -1+nmu1 -1~bpo12+1 -1+deb12u1 -2+b3 -1ubuntu1; do
  for epoch in "" 1:; do
    got=$(lp_upstream_of "$epoch$upstream$revision")
    if [ "$got" != "$upstream" ]; then
      echo "$epoch$upstream$revision: upstream version read as '$got', not $upstream"
      status=1
    fi
  done
done
if [ -f debian/changelog ]; then
  first=$(sed -n '1s/^lumapraxis (\([^)]*\)).*/\1/p' debian/changelog)
  if [ "$(lp_upstream_of "$first")" != "$upstream" ]; then
    echo "debian/changelog packages $first, not CMakeLists.txt's $upstream"
    status=1
  fi
fi
exit "$status"
