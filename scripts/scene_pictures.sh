#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pictures of each scene's phases, for a person to look at after changing a
# scene: one run of the recorder with a --shot for every moment below.
#
#   scripts/scene_pictures.sh [OUT_DIR [SCENE...]]
#
# OUT_DIR (default build/pictures) gets <scene>-<seconds into it>.png; the
# scenes default to all eight. The recorder is build/default/bin's, or the
# one LP_RECORD names; the build must exist (cmake --build --preset default).
set -euo pipefail
cd "$(dirname "$0")/.."

record="${LP_RECORD:-build/default/bin/lumapraxis-record}"
out="${1:-build/pictures}"
shift || true
if [ ! -x "$record" ]; then
  echo "no recorder at $record: build it first (cmake --build --preset default)" >&2
  exit 1
fi

# Seconds into each scene worth a picture: its phases as the scene plays them.
declare -A moments=(
  [intro]="2 10 14 18.5 23"
  [chemistry]="1 7.5 8.7 9.65 11 15.25"
  [geography]="0.15 1.5 3.47 5 7.52 9 11.5 17 19 19.8 21 22 23.5 30.7"
  [astronomy]="0.1 0.9 2.1 4.3 5.5 6.3"
  [math]="2 7 12 17 22 27 32 37 41"
  [city]="0.5 1.6 2.9 3.7 5.7 8 8.6 8.9 9.1 9.4 10 12.8 17.7 19.3 19.8"
  [finale]="0.1 0.6 1.4 2.9 5.7 9.3 10.3 10.8"
  [credits]="0.1 1.9 5.7 7.1 12.8 14.3 21.4"
)
scenes=("$@")
[ ${#scenes[@]} -gt 0 ] || scenes=(intro chemistry geography astronomy math city finale credits)

shots=()
for scene in "${scenes[@]}"; do
  if [ -z "${moments[$scene]:-}" ]; then
    echo "unknown scene: $scene (one of: ${!moments[*]})" >&2
    exit 64
  fi
  for s in ${moments[$scene]}; do
    shots+=(--shot "$scene+$s")
  done
done

mkdir -p "$out"
"$record" --quiet --shot-prefix "$out/" "${shots[@]}"
echo "$((${#shots[@]} / 2)) pictures in $out/"
