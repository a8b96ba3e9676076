#!/usr/bin/env bash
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

# "-q", "--quiet" of the option lines; the key names before their text.
wanted=$(
  grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z0-9-]*' <<<"$help_text" | grep -oE -- '-[a-zA-Z]\b|--[a-z][a-z0-9-]*'
  sed -n '/^Keys:$/,/^$/p' <<<"$help_text" | sed -nE 's/^  ([^ ].{0,19}[^ ]|[^ ]) +.*/\1/p' | sed 's/ *$//'
)
missing=0
while IFS= read -r item; do
  [ -n "$item" ] || continue
  if ! grep -qF -- "$item" <<<"$page_text"; then
    echo "${page##*/} lacks '$item' of ${program##*/} --help"
    missing=1
  fi
done <<<"$wanted"
exit "$missing"
