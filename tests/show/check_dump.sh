#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole show's dump, byte for byte: the SHA-256 of the recorder's
# --dump, uncompressed, must be the one in whole_show.sha256 beside this
# script. ctest runs it as WholeShow.DumpIsTheShowsOwn in every build, the
# sanitizer build too.
#
#   tests/show/check_dump.sh [EMULATOR] RECORDER
#
# (EMULATOR: what runs the recorder of a cross build, scripts/wine.sh.)
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: check_dump.sh [EMULATOR] RECORDER" >&2; exit 64; }
sums=$(dirname "$0")/whole_show.sha256
want=$(cut -d' ' -f1 "$sums")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$@" --quiet --dump "$scratch/show.vgz"
got=$(gzip -dc "$scratch/show.vgz" | sha256sum | cut -d' ' -f1)
if [ "$got" = "$want" ]; then
  echo "the whole show's dump is the show's own: $got"
  exit 0
fi
cat >&2 <<MESSAGE
The whole show's dump changed: its SHA-256 is
  $got
not the show's own
  $want
A change leaves every picture, time, scene marker and line of text of the
show as it was. If this change was not meant to change what the show shows,
it has a fault: find the first picture that moved with
scripts/scene_pictures.sh on both versions (HACKING.md, "When the show
changes"). If an issue asks for this change of the show, follow that same
section: the change alone in its commit, the moved pictures checked against
the issue, then the new checksum in $sums.
MESSAGE
exit 1
