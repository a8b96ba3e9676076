#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the show installed as a user gets it:
#
#   scripts/check_install.sh BUILD_DIR [PACKAGE_BUILD_DIR]
#
# 1. installs BUILD_DIR into a scratch DESTDIR and runs the installed
#    programs from a folder outside the build and source trees, with no
#    --data: they must find the installed data, and still find it once the
#    prefix is moved elsewhere; without the data, one line names the places
#    looked in;
# 2. validates the desktop entry and the metainfo, renders the manual pages
#    (no warnings) and compares their options with the programs' --help;
#    checks every icon is an exact enlargement of its art;
# 3. builds the Debian package (scripts/package.sh into PACKAGE_BUILD_DIR,
#    default build/package), lists its control fields and contents, runs
#    lintian over it and its source (no errors or warnings), extracts it
#    into a scratch root and plays the show from there. Nothing is
#    installed into the machine's system.
# Prints one line for each failed check, and "install checks: N passed,
# N failed" last; the status is 0 when none failed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: check_install.sh BUILD_DIR [PACKAGE_BUILD_DIR]}")
package_build=${2:-build/package}

. scripts/deps.sh
lp_require_packages $LP_PACKAGE_PACKAGES $LP_INSTALL_CHECK_PACKAGES

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Outside the build and source trees, holding no data files.
elsewhere=$scratch/elsewhere
mkdir -p "$elsewhere"

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL  $*"
}
# Runs a check command quietly; its output is shown when it fails.
check() {
  local what=$1
  shift
  local out
  if out=$("$@" 2>&1); then
    pass
  else
    fail "$what"
    printf '%s\n' "$out" | tail -20
  fi
}

# The whole show's dump checksum, the same on every build.
show_sha256=$(cut -d' ' -f1 tests/show/whole_show.sha256)

# The recorder's help names the lookup order once it looks for the data
# itself; until then it reads the program's own folder, and the installed
# tree is given to it with --data.
recorder_data_args() {
  local recorder=$1 data=$2
  if "$recorder" --help | grep -q LUMAPRAXIS_DATA; then
    return
  fi
  echo "--data $data"
}

# The recorder at $1 plays the whole show from $elsewhere to a normal end,
# finding the data files at $2.
check_recorder_plays() {
  local recorder=$1 data=$2 label=$3 out status=0
  # shellcheck disable=SC2046
  out=$(cd "$elsewhere" && env -u LUMAPRAXIS_DATA "$recorder" $(recorder_data_args "$recorder" "$data") \
    --timeline 2>&1) || status=$?
  if [ "$status" -eq 0 ] && grep -q "end, exit status 0" <<<"$out"; then
    pass
  else
    fail "$label: the recorder's --timeline (status $status)"
    printf '%s\n' "$out" | tail -5
  fi
}

# The window program at $1, started from $elsewhere without a display,
# found its data (it then stops at the display, status 2) or, with $2 set
# to "missing", names the places it looked in (status 66).
check_window_finds_data() {
  local program=$1 expect=$2 label=$3 out status=0
  [ -x "$program" ] || return 0
  out=$(cd "$elsewhere" && env -u DISPLAY -u WAYLAND_DISPLAY -u LUMAPRAXIS_DATA SDL_VIDEODRIVER=x11 \
    timeout 20 "$program" 2>&1) || status=$?
  if [ "$expect" = found ] && [ "$status" -eq 2 ] && grep -q "no display" <<<"$out"; then
    pass
  elif [ "$expect" = missing ] && [ "$status" -eq 66 ] &&
    grep -q "cannot find the data files.*looked in: \., " <<<"$out"; then
    pass
  else
    fail "$label: the window program (status $status, expected data $expect)"
    printf '%s\n' "$out" | tail -5
  fi
}

# --- 1. Installed into a scratch DESTDIR, then moved. ---
metainfo=invalid.lumapraxis.lumapraxis.metainfo.xml
prefix=/opt/lumapraxis
dest=$scratch/dest
check "cmake --install into DESTDIR" env DESTDIR="$dest" cmake --install "$build" --prefix "$prefix"
root=$dest$prefix
expected_files=(
  bin/lumapraxis-record
  share/lumapraxis/MAIN.FNT share/lumapraxis/data.001 share/lumapraxis/data.002
  share/lumapraxis/data.003 share/lumapraxis/data.004 share/lumapraxis/data.005
  share/lumapraxis/data.006
  share/doc/lumapraxis/README share/doc/lumapraxis/LICENSE
  share/doc/lumapraxis/changelog.gz share/doc/lumapraxis/contact-sheet.png
  share/man/man6/lumapraxis.6.gz share/man/man6/lumapraxis-record.6.gz
  share/applications/lumapraxis.desktop
  share/metainfo/$metainfo
  share/icons/hicolor/scalable/apps/lumapraxis.svg
)
for size in 16 32 48 64 128 256; do
  expected_files+=("share/icons/hicolor/${size}x${size}/apps/lumapraxis.png")
done
[ -x "$build/bin/lumapraxis" ] && expected_files+=(bin/lumapraxis)
for f in "${expected_files[@]}"; do
  if [ -f "$root/$f" ]; then pass; else fail "installed file missing: $f"; fi
done
# Only the programs are installed, no tests, benchmarks or tools.
for f in "$root"/bin/*; do
  case ${f##*/} in
    lumapraxis | lumapraxis-record) pass ;;
    *) fail "not a program to install: ${f##*/}" ;;
  esac
done

# The web page goes in only when asked for (LP_INSTALL_WEB_SITE).
if [ -e "$root/share/lumapraxis/web" ] || [ -e "$root/share/doc/lumapraxis/web.md" ]; then
  fail "the web page was installed without being asked for"
else
  pass
fi
# The manual pages name the data folder of this installation, and carry the
# upstream release date, as the metainfo does.
. scripts/version.sh
release_date=$(lp_release_date)
for page in lumapraxis.6 lumapraxis-record.6; do
  text=$(gzip -dc "$root/share/man/man6/$page.gz")
  if sed -n '/^\.SH FILES/,/^\.SH /p' <<<"$text" | grep -qxF ".I $prefix/share/lumapraxis"; then
    pass
  else
    fail "$page: FILES does not name $prefix/share/lumapraxis"
  fi
  if grep -q "^\.TH [A-Z-]* 6 $release_date " <<<"$text"; then pass; else fail "$page: not dated $release_date"; fi
done
if grep -qF "date=\"$release_date\"" "$root/share/metainfo/$metainfo"; then
  pass
else
  fail "the metainfo's release is not dated $release_date"
fi

check_recorder_plays "$root/bin/lumapraxis-record" "$root/share/lumapraxis" "installed"
check_window_finds_data "$root/bin/lumapraxis" found "installed"
moved=$scratch/moved/somewhere/else
mkdir -p "$(dirname "$moved")"
mv "$root" "$moved"
check_recorder_plays "$moved/bin/lumapraxis-record" "$moved/share/lumapraxis" "relocated"
check_window_finds_data "$moved/bin/lumapraxis" found "relocated"
mv "$moved/share/lumapraxis" "$scratch/data-away"
check_window_finds_data "$moved/bin/lumapraxis" missing "without data"
mv "$scratch/data-away" "$moved/share/lumapraxis"

# --- 2. Desktop entry, metainfo, manual pages, icons. ---
check "desktop-file-validate" desktop-file-validate "$moved/share/applications/lumapraxis.desktop"
check "appstreamcli validate" appstreamcli validate --no-net --pedantic \
  "$moved/share/metainfo/$metainfo"

# Renders a manual page to text; any warning from the formatter fails.
render_man() {
  local page=$1 warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$page" 2>&1 >"$scratch/page.txt")
  [ -z "$warnings" ] || { echo "$warnings"; return 1; }
  grep -q '^NAME' "$scratch/page.txt" && grep -q '^EXIT STATUS' "$scratch/page.txt"
}
for page in man6/lumapraxis.6.gz man6/lumapraxis-record.6.gz; do
  check "man -l $page renders without warnings" render_man "$moved/share/man/$page"
done

for page in man6/lumapraxis-record.6 man6/lumapraxis.6; do
  program=${page#*/}
  program=${program%.*}
  [ -x "$moved/bin/$program" ] || continue
  check "$program's manual page names the options of its --help" packaging/man/check_options.sh \
    "$moved/bin/$program" "$moved/share/man/$page.gz"
done

# Every PNG icon is its size, and a whole-number enlargement of a 16- or
# 32-pixel picture: every block of pixels one colour, nothing smoothed.
icons_sharp() {
  /usr/bin/python3 - "$1" <<'EOF'
import sys
from PIL import Image
bad = []
for size in (16, 32, 48, 64, 128, 256):
    img = Image.open(f"{sys.argv[1]}/{size}x{size}/apps/lumapraxis.png").convert("RGB")
    if img.size != (size, size):
        bad.append(f"{size}: is {img.size}")
        continue
    art = 32 if size % 32 == 0 else 16
    scale = size // art
    px = img.load()
    for y in range(size):
        for x in range(size):
            if px[x, y] != px[x - x % scale, y - y % scale]:
                bad.append(f"{size}: pixel {x},{y} differs from its block")
                break
        else:
            continue
        break
print("\n".join(bad))
sys.exit(1 if bad else 0)
EOF
}
check "icons are sharp whole-number enlargements" icons_sharp "$moved/share/icons/hicolor"

# --- 3. The Debian package. ---
if deb=$(scripts/package.sh "$package_build" | tail -1) && [ -f "$deb" ]; then
  pass
  info=$(dpkg-deb --info "$deb")
  for field in "Package: lumapraxis" "Section: games" "Recommends: ffmpeg" \
    "Depends: .*libsdl2-2.0-0" "Depends: .*libpng16-16" "Depends: .*zlib1g" "Description: ."; do
    if grep -qE "^ $field" <<<"$info"; then pass; else fail "dpkg-deb --info lacks '$field'"; fi
  done
  contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for f in ./usr/games/lumapraxis ./usr/games/lumapraxis-record ./usr/share/lumapraxis/MAIN.FNT \
    ./usr/share/lumapraxis/data.006 ./usr/share/man/man6/lumapraxis.6.gz \
    ./usr/share/man/man6/lumapraxis-record.6.gz ./usr/share/applications/lumapraxis.desktop \
    ./usr/share/icons/hicolor/48x48/apps/lumapraxis.png \
    "./usr/share/metainfo/$metainfo" \
    ./usr/share/doc/lumapraxis/copyright ./usr/share/doc/lumapraxis/changelog.Debian.gz; do
    if grep -qxF "$f" <<<"$contents"; then pass; else fail "the package lacks $f"; fi
  done
  # lintian over the source and binary packages (the .changes), every tag
  # shown, experimental and pedantic ones too; its findings are listed.
  # The overridden ones (debian/*lintian-overrides) carry their reasons.
  findings=$(lintian -EviIL +pedantic "${deb%/*}"/lumapraxis_*.changes 2>&1 | grep -E '^[EWIPX]: ' || true)
  [ -n "$findings" ] && printf '%s\n' "$findings"
  if grep -qE '^[EW]: ' <<<"$findings"; then fail "lintian reports errors or warnings"; else pass; fi

  unpacked=$scratch/unpacked
  dpkg-deb -x "$deb" "$unpacked"
  check_recorder_plays "$unpacked/usr/games/lumapraxis-record" "$unpacked/usr/share/lumapraxis" \
    "extracted package"
  check_window_finds_data "$unpacked/usr/games/lumapraxis" found "extracted package"
  # The package's own build flags leave the show as it is.
  # shellcheck disable=SC2046
  if (cd "$elsewhere" && "$unpacked/usr/games/lumapraxis-record" --quiet \
    $(recorder_data_args "$unpacked/usr/games/lumapraxis-record" "$unpacked/usr/share/lumapraxis") \
    --dump "$scratch/show.vgz") && [ "$(gzip -dc "$scratch/show.vgz" | sha256sum | cut -d' ' -f1)" = "$show_sha256" ]; then
    pass
  else
    fail "the packaged recorder's dump differs from the show's"
  fi
else
  fail "scripts/package.sh built no package"
fi

echo "install checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
