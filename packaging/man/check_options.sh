#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that a manual page names every option (short forms too) and every
# key its program's --help lists, so a page made from another build, or by
# hand, cannot ship with a section that lost some:
#
#   packaging/man/check_options.sh PROGRAM MANPAGE
#
# MANPAGE is the roff page or its .gz. Prints what the page lacks and fails
# when it lacks anything.
set -euo pipefail
program=${1:?usage: check_options.sh PROGRAM MANPAGE}
page=${2:?usage: check_options.sh PROGRAM MANPAGE}

help_text=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy timeout 20 "$program" --help)
# The page as text, one tag or paragraph a line, no hyphenation.
page_text=$(gzip -dcf "$page" | LC_ALL=C.UTF-8 MANWIDTH=1000 man -l - 2>/dev/null | sed 's/^ *//')

missing=0
lacks() {
  echo "${page##*/} lacks '$1' of ${program##*/} --help"
  missing=1
}
# "-q", "--quiet" of the option lines, each a word of its own in the page.
while IFS= read -r option; do
  grep -qE -- "(^|[ ,])$option([ ,]|\$)" <<<"$page_text" || lacks "$option"
done < <(grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z0-9-]*' <<<"$help_text" |
  grep -oE -- '-[a-zA-Z]\b|--[a-z][a-z0-9-]*')
# The keys of each key line, as --help names them.
while IFS= read -r keys; do
  grep -qF -- "$keys" <<<"$page_text" || lacks "$keys"
done < <(sed -n '/^Keys:$/,/^$/p' <<<"$help_text" | sed -nE 's/^  ([^ ].{0,19}[^ ]|[^ ]) +.*/\1/p')
exit "$missing"
