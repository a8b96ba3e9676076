#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that calls go one way between the folders of src/: no file
# includes a header of a higher layer; the show's code (everything below the
# hosts) includes no SDL or emscripten header, and between the platform and
# the hosts (graphics, services, scenes, driver) not the machine's hosts'
# side (machine.h, scanout_rgb.h, emulator.h). Only the OS unit (src/os/)
# includes a system header (<unistd.h>, <sys/...>, <windows.h>, ...): nothing
# else of src/ or tools/ does, and the show's code does not include os/.
# Prints every include that breaks a rule and fails when there is one.
#
#   scripts/check_layers.sh
#
# Layers, lowest first (folders on one line are side by side):
#   platform
#   graphics services     (independent: neither includes the other)
#   scenes
#   driver
#   timeline              (the show's timeline: the hosts' side of the machine, no host library)
#   hosts app
# and os, below the programs (hosts, app, tools) but beside the show: it
# includes nothing else of src/ and only the programs include it.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layer of a folder of src/.
declare -A rank=([platform]=0 [graphics]=1 [services]=1 [scenes]=2 [driver]=3 [timeline]=4 [hosts]=5 [app]=5 [os]=5)

bad=0
# A new folder must be given its place first.
for dir in src/*/; do
  name=$(basename "$dir")
  if [ -z "${rank[$name]:-}" ]; then
    echo "layering: src/$name/ has no layer: add it to scripts/check_layers.sh and docs/architecture.md"
    bad=1
  fi
done
for folder in "${!rank[@]}"; do
  [ -d "src/$folder" ] || continue
  if [ "$folder" = os ]; then
    while IFS= read -r hit; do
      target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$hit")
      if [ "$target" != os ]; then
        echo "layering: os/ includes $target/: $hit"
        bad=1
      fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' src/os || true)
    continue
  fi
  # "file:line:#include "dir/..."" for every include of one of the folders.
  while IFS= read -r hit; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$hit")
    [ -n "${rank[$target]:-}" ] || continue
    if [ "${rank[$target]}" -gt "${rank[$folder]}" ] ||
      { [ "$target" != "$folder" ] && [ "${rank[$folder]}" -eq "${rank[graphics]}" ] &&
        [ "${rank[$target]}" -eq "${rank[graphics]}" ]; }; then
      echo "layering: $folder/ includes $target/: $hit"
      bad=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "src/$folder" || true)
  # Above the platform the show reaches the machine only through its own
  # services (vga.h, bios.h, dos.h, runtime.h), never the hosts' side of it.
  if [ "${rank[$folder]}" -gt 0 ] && [ "${rank[$folder]}" -lt "${rank[timeline]}" ]; then
    while IFS= read -r hit; do
      echo "layering: the show's code includes the hosts' side of the machine: $hit"
      bad=1
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/(machine|scanout_rgb|emulator)\.h"' "src/$folder" || true)
  fi
  if [ "${rank[$folder]}" -lt "${rank[hosts]}" ]; then
    while IFS= read -r hit; do
      echo "layering: the show's code includes a host library: $hit"
      bad=1
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL|emscripten)' "src/$folder" || true)
  fi
done

# The system's own headers (POSIX, Linux, macOS, Windows) belong to src/os/.
os_headers='unistd|fcntl|signal|poll|spawn|dirent|sched|termios|pthread|dlfcn|pwd|grp|syslog|windows|winsock2?|ws2tcpip|io|direct|process|shlobj|shellapi|tlhelp32|psapi|objbase|combaseapi'
while IFS= read -r hit; do
  echo "layering: a system header outside src/os/: $hit"
  bad=1
done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<((sys|linux|asm|mach|mach-o|arpa|netinet)/[^>]*|($os_headers)\.h)>" \
  --include='*.cpp' --include='*.h' --include='*.inc' src tools | grep -v '^src/os/' || true)

if [ "$bad" -ne 0 ]; then
  exit 1
fi
echo "layering: every include of src/ goes down, and only src/os/ includes a system header"
