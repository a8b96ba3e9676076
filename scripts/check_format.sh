#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the C++ code is formatted as the repo's .clang-format says:
# every .cpp and .h file of src/, tools/, tests/, bench/ and fuzz/.
# Lists the files that differ and fails; formats them in place with --fix.
#
#   scripts/check_format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "the format check needs clang-format (scripts/deps.sh: LP_CHECK_PACKAGES)" >&2
  exit 1
fi

mapfile -t files < <(find src tools tests bench fuzz -name node_modules -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)

if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
  echo "formatted ${#files[@]} files"
  exit 0
fi

# Each file that clang-format would change, checked a few at a time in parallel.
mapfile -t differ < <(printf '%s\0' "${files[@]}" |
  xargs -0 -n 8 -P "$(nproc 2>/dev/null || echo 2)" sh -c \
    'for f; do "$0" --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' "$format" |
  sort)
if [ ${#differ[@]} -ne 0 ]; then
  printf 'not formatted: %s\n' "${differ[@]}"
  echo "clang-format: ${#differ[@]} of ${#files[@]} files differ (scripts/check_format.sh --fix formats them)"
  exit 1
fi
echo "clang-format: ${#files[@]} files, all formatted"
