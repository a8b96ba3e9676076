#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the long options a program's --help lists with those the OPTIONS
# section of its manual page lists, so the two cannot drift apart:
#
#   packaging/man/check_options.sh PROGRAM MANPAGE
#
# MANPAGE is the roff source or its .gz. A --help that fails counts as no
# options (its page must then list none). Prints the difference and fails
# when there is one.
set -euo pipefail
program=${1:?usage: check_options.sh PROGRAM MANPAGE}
page=${2:?usage: check_options.sh PROGRAM MANPAGE}

# Lines of --help that start with an option ("  --dump FILE", "  -q, --quiet").
help_text=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 timeout 20 \
  "$program" --help 2>/dev/null) || help_text=""
help_options=$(grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z0-9-]*' <<<"$help_text" |
  grep -oE -- '--[a-z][a-z0-9-]*' | sort -u || true)
# The headings (.B/.BI/.BR after .TP) of the OPTIONS section.
man_options=$(gzip -dcf "$page" | sed -n '/^\.SH OPTIONS/,/^\.SH /p' | grep -A1 '^\.TP' |
  grep -oE '^\.B[IR]? \\-\\-[a-z][a-z0-9\\-]*' | sed -E 's/^\.B[IR]? //; s/\\//g' | sort -u || true)
if [ "$help_options" != "$man_options" ]; then
  echo "${program##*/} --help and ${page##*/} list different options (< --help, > manual page):"
  diff <(printf '%s\n' "$help_options") <(printf '%s\n' "$man_options") || true
  exit 1
fi
