#!/usr/bin/env bash
# Writes a manual page whose option, key and exit-status sections are made
# from the program's --help, itself made from the program's one option table
# and the player's one key table, so the page cannot drift from them:
#
#   packaging/man/from_help.sh PROGRAM PAGE OUT
#
# PAGE is the roff source; each of its lines
#   .\" from --help: options      the option lines of --help
#   .\" from --help: keys         the lines after "Keys:"
#   .\" from --help: exit status  the paragraph that starts "Exit status:"
# is replaced by that part of --help as roff. Fails when a marked part is
# missing from --help, so a page never ships an empty section.
set -euo pipefail
program=${1:?usage: from_help.sh PROGRAM PAGE OUT}
page=${2:?usage: from_help.sh PROGRAM PAGE OUT}
out=${3:?usage: from_help.sh PROGRAM PAGE OUT}

help_text=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy timeout 20 "$program" --help)

# The parts of --help as roff, one block per marker name.
parts=$(awk '
  # Roff: backslashes shown as such, every hyphen a minus (options are typed).
  function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); return s }
  # A sentence of the help as a paragraph of the page.
  function sentence(s) {
    s = toupper(substr(s, 1, 1)) substr(s, 2)
    if (s !~ /[.)]$/) s = s "."
    s = esc(s)
    if (s ~ /^[.\047]/) s = "\\&" s
    return s
  }
  function flush() {
    if (head == "") return
    if (part == "options" && match(head, / [^ ]+$/)) {
      # "--dump FILE": the name bold, the value italic.
      printf ".TP\n.BI \"%s \" \"%s\"\n%s\n", esc(substr(head, 1, RSTART - 1)),
             esc(substr(head, RSTART + 1)), sentence(text) > "/dev/stdout"
    } else {
      printf ".TP\n.B \"%s\"\n%s\n", esc(head), sentence(text) > "/dev/stdout"
    }
    head = ""
  }
  # A line of a list: the head in the first 23 columns (or before two
  # spaces, when longer), the text from the 24th on.
  function entry(line) {
    if (line ~ /^                       [^ ]/) { text = text " " substr(line, 24); return }
    flush()
    if (length(line) >= 24 && substr(line, 23, 1) == " " && substr(line, 24, 1) != " ") {
      head = substr(line, 3, 20); text = substr(line, 24)
    } else {
      split(substr(line, 3), halves, /  +/); head = halves[1]; text = substr(line, 3 + length(halves[1]))
    }
    sub(/ +$/, "", head); sub(/^ +/, "", text)
  }
  /^$/ {
    if (part == "exit status") print sentence(text); else flush()
    if (part != "") print "@end"
    part = ""; next
  }
  part == "exit status" { text = text " " $0; next }
  part != "" { entry($0); next }
  /^  -/ && !done_options { part = "options"; done_options = 1; print "@options"; entry($0); next }
  /^Keys:$/ { part = "keys"; print "@keys"; next }
  /^Exit status: / {
    part = "exit status"; print "@exit status"; text = substr($0, 14)
    next
  }
  END {
    flush()
    if (part == "exit status") { print sentence(text) }
    if (part != "") print "@end"
  }
' <<<"$help_text"
)

awk -v parts="$parts" '
  BEGIN {
    n = split(parts, lines, "\n")
    for (i = 1; i <= n; i++) {
      if (lines[i] ~ /^@/ && lines[i] != "@end") { name = substr(lines[i], 2); block[name] = ""; continue }
      if (lines[i] == "@end") { name = ""; continue }
      if (name != "") block[name] = block[name] lines[i] "\n"
    }
  }
  /^\.\\" from --help: / {
    name = $0; sub(/^\.\\" from --help: /, "", name)
    if (!(name in block)) { print "from_help.sh: --help has no " name > "/dev/stderr"; bad = 1; next }
    printf "%s", block[name]
    next
  }
  { print }
  END { exit bad }
' "$page" >"$out.tmp"
mv "$out.tmp" "$out"
