#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes a manual page whose options, keys and other parts come from the
# program's --help, itself made from the program's one option table, the
# player's one key table and the program's own texts, so the page cannot
# drift from what the program says:
#
#   packaging/man/from_help.sh PROGRAM PAGE OUT
#
# PAGE is the roff source; each of its lines
#   .\" from --help: options           the option lines of --help, as a list
#   .\" from --help: keys              the lines after "Keys:", as a list
#   .\" from --help: exit status       the paragraph "Exit status: ...", its text
#   .\" from --help: paragraph WORDS   the paragraph starting with WORDS, as text
# is replaced by that part of --help as roff. Fails when a part is missing
# from --help, so a page never ships an empty section.
set -euo pipefail
program=${1:?usage: from_help.sh PROGRAM PAGE OUT}
page=${2:?usage: from_help.sh PROGRAM PAGE OUT}
out=${3:?usage: from_help.sh PROGRAM PAGE OUT}

help_text=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy timeout 20 "$program" --help)

awk -v help="$help_text" '
  # Roff: backslashes shown as such, every hyphen a minus (options are typed).
  function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); return s }
  # Text of the help as a paragraph of the page: a capital, a full stop.
  function sentence(s) {
    s = toupper(substr(s, 1, 1)) substr(s, 2)
    if (s !~ /[.)]$/) s = s "."
    s = esc(s)
    if (s ~ /^[.\047]/) s = "\\&" s
    return s
  }
  function trim(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
  # The lines of paragraph p joined into one text.
  function joined(p, from,   k, s) {
    s = ""
    for (k = from; k <= count[p]; k++) s = s (s == "" ? "" : " ") trim(line[p, k])
    return s
  }
  # Paragraph p from its line `from` as a list: each entry a head in the
  # first 23 columns (or before two spaces, when longer) and its text from
  # the 24th column on, continued on lines indented that far.
  function list(p, from, bold_value,   k, l, head, text, out, halves) {
    out = ""; head = ""
    for (k = from; k <= count[p] + 1; k++) {
      l = k <= count[p] ? line[p, k] : ""
      if (l ~ /^                       [^ ]/) { text = text " " substr(l, 24); continue }
      if (head != "") out = out entry(head, text, bold_value)
      if (l == "") break
      if (length(l) >= 24 && substr(l, 23, 1) == " " && substr(l, 24, 1) != " ") {
        head = trim(substr(l, 3, 20)); text = substr(l, 24)
      } else {
        split(substr(l, 3), halves, /  +/); head = halves[1]; text = trim(substr(l, 3 + length(halves[1])))
      }
    }
    return out
  }
  # "--dump FILE": the name bold, the value italic; a key bold.
  function entry(head, text, bold_value) {
    if (bold_value && match(head, / [^ ]+$/))
      return sprintf(".TP\n.BI \"%s \" \"%s\"\n%s\n", esc(substr(head, 1, RSTART - 1)),
                     esc(substr(head, RSTART + 1)), sentence(text))
    return sprintf(".TP\n.B \"%s\"\n%s\n", esc(head), sentence(text))
  }
  function part(name,   p, first, rest) {
    for (p = 1; p <= paragraphs; p++) {
      first = trim(line[p, 1])
      if (name == "options" && line[p, 1] ~ /^  -/) return list(p, 1, 1)
      if (name == "keys" && first == "Keys:") return list(p, 2, 0)
      if (name == "exit status" && index(first, "Exit status: ") == 1) {
        rest = joined(p, 1); return sentence(substr(rest, 14)) "\n"
      }
      if (name ~ /^paragraph / && index(first, substr(name, 11)) == 1) return sentence(joined(p, 1)) "\n"
    }
    return ""
  }
  BEGIN {
    n = split(help, lines, "\n"); paragraphs = 0; open = 0
    for (i = 1; i <= n; i++) {
      if (lines[i] == "") { open = 0; continue }
      if (!open) { paragraphs++; count[paragraphs] = 0; open = 1 }
      line[paragraphs, ++count[paragraphs]] = lines[i]
    }
  }
  /^\.\\" from --help: / {
    name = $0; sub(/^\.\\" from --help: /, "", name)
    text = part(name)
    if (text == "") { print "from_help.sh: --help has no " name > "/dev/stderr"; bad = 1; next }
    printf "%s", text
    next
  }
  { print }
  END { exit bad }
' "$page" >"$out.tmp"
mv "$out.tmp" "$out"
