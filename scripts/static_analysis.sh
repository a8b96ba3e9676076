#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static analysis of the project's own code (src/ and tools/): clang-tidy
# with the checks listed in .clang-tidy, then cppcheck with the options
# below. Fails on any finding of either.
#
#   scripts/static_analysis.sh [BUILD_DIR]
#
# BUILD_DIR (default build/default) is a configured build whose
# compile_commands.json names the files and their flags; it is configured
# with the default preset when it has none. It may lie outside the tree
# (cmake -S . -B /tmp/lp-build): the files are chosen by their full paths.
#
# cppcheck: --enable=warning,performance,portability (no style checks),
# C++20, inline suppressions allowed, and these suppressions:
#   missingIncludeSystem        system headers are not given to cppcheck
#   memsetClassFloat            memset to 0 gives 0.0 on every IEEE machine we build for
#   arrayIndexOutOfBoundsCond:src/scenes/chemistry.cpp
#                               guesses an index from an unrelated test (angles
#                               stay 0..359, the wobble phase wraps before use);
#                               the sanitizer runs of the whole show check the real indices
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/default}"
db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
  cmake --preset default -B "$build" >/dev/null
fi
jobs="${LP_JOBS:-$(nproc 2>/dev/null || echo 2)}"

tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [ -z "$tidy" ] || ! command -v cppcheck >/dev/null; then
  echo "static analysis needs clang-tidy and cppcheck (scripts/deps.sh: LP_CHECK_PACKAGES)" >&2
  exit 1
fi

root=$(pwd -P)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The project's own entries of the compilation database (src/ and tools/),
# listed for clang-tidy and kept as a database of their own for cppcheck, so
# both see the same files wherever the build folder is.
files=$(python3 - "$db" "$root" "$out/compile_commands.json" <<'EOF2'
import json, sys
db, root, own = sys.argv[1], sys.argv[2], sys.argv[3]
entries = {}
for entry in json.load(open(db)):
    f = entry["file"]
    if f.startswith(root + "/src/") or f.startswith(root + "/tools/"):
        entries[f] = entry
json.dump(list(entries.values()), open(own, "w"))
print("\n".join(sorted(entries)))
EOF2
)
count=$(printf '%s\n' "$files" | grep -c . || true)
if [ "$count" -eq 0 ]; then
  echo "static analysis: $db names no file of $root/src or $root/tools" >&2
  exit 1
fi

tidy_status=0
printf '%s\n' "$files" | xargs -P "$jobs" -n 1 "$tidy" -p "$build" --quiet \
  >"$out/tidy.txt" 2>"$out/tidy.err" || tidy_status=$?
tidy_findings=$(grep -cE ': (warning|error):' "$out/tidy.txt" || true)
if [ "$tidy_status" -ne 0 ] || [ "$tidy_findings" -ne 0 ]; then
  cat "$out/tidy.txt"
  grep -E 'error' "$out/tidy.err" | grep -v 'warnings generated' || true
fi
echo "clang-tidy: $count files, $tidy_findings findings"

cppcheck_status=0
cppcheck --project="$out/compile_commands.json" \
  --enable=warning,performance,portability --std=c++20 --inline-suppr --quiet \
  -j "$jobs" --error-exitcode=1 \
  --suppress=missingIncludeSystem --suppress=memsetClassFloat \
  --suppress='arrayIndexOutOfBoundsCond:*src/scenes/chemistry.cpp' \
  --template='{file}:{line}: {severity}: {message} [{id}]' \
  >"$out/cppcheck.txt" 2>&1 || cppcheck_status=$?
cppcheck_findings=$(grep -cE '^[^ ].*:[0-9]+: [a-z]+: ' "$out/cppcheck.txt" || true)
if [ "$cppcheck_status" -ne 0 ] || [ "$cppcheck_findings" -ne 0 ]; then
  cat "$out/cppcheck.txt"
fi
echo "cppcheck: $cppcheck_findings findings"

if [ "$tidy_status" -ne 0 ] || [ "$tidy_findings" -ne 0 ] || [ "$cppcheck_status" -ne 0 ] ||
  [ "$cppcheck_findings" -ne 0 ]; then
  exit 1
fi
