#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tries the package as a Debian user and reviewer would, in minimal Debian
# bookworm systems made by mmdebstrap (run by hand, as root; it downloads
# some 720 MB from Debian's archive and takes a quarter of an hour: 13.5
# minutes on 6 cores of a shared machine, the package's tests included):
#
#   scripts/check_fresh_debian.sh [OUT_DIR]
#
# 1. a build system: the source tree (its git files) in /root/lumapraxis
#    with the upstream tarball scripts/package.sh --orig made from it here,
#    the package built there by the one documented command,
#    scripts/package.sh, which installs what the build needs and runs the
#    tests; then built again from a copy in another folder (without the
#    tests: nocheck), and the two .deb files (and -dbgsym) compared: they
#    must be bit-identical. Beside that second build a binNMU (a changelog
#    entry 0.1.0-1+b1, binary-only=yes; nocheck too) is built from it as a
#    build daemon would, and its recorder plays the show. The packages and
#    build logs go to OUT_DIR (default build/fresh-debian).
# 2. an install system, made while the build system builds, recommends on
#    as in Debian; once the package is there: apt install
#    ./lumapraxis_*.deb (with ffmpeg, which it recommends), the installed
#    recorder's --timeline and a 5 s .mkv, then apt purge --autoremove
#    lumapraxis, and the system's files compared with those before the
#    install: nothing may be left. Then the package's autopkgtest
#    (debian/tests) on that system.
# Prints one line for each failed check, a "TIME  " line for each phase,
# and "fresh Debian checks: N passed, N failed" last; the status is 0 when
# none failed.
set -euo pipefail
cd "$(dirname "$0")/.."
suite=bookworm

# --- Inside the systems (the script runs itself there). ---
passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "PASS  $*"
}
fail() {
  failed=$((failed + 1))
  echo "FAIL  $*"
}
finish() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# What the build needs, installed as package.sh installs it.
inside_prepare() {
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  scripts/package.sh --deps >/dev/null
}

# The build: twice, from folders of different names, as package.sh does it.
inside_build() {
  local out=/root/out
  mkdir -p "$out"
  export DEBIAN_FRONTEND=noninteractive
  if deb=$(scripts/package.sh build/first | tail -1) && [ -f "$deb" ]; then
    pass "scripts/package.sh built ${deb##*/} in a minimal $suite"
  else
    fail "scripts/package.sh in a minimal $suite"
    cp build/first/package-build.log "$out/" 2>/dev/null || true
    finish "build system"
    return
  fi
  cp build/first/*.deb build/first/package-build.log "$out/"
  echo "TIME  the first build, with the tests: $SECONDS s"
  mkdir -p /root/elsewhere/copy-of-the-tree/build/second
  tar -c --exclude=./build . | tar -x -C /root/elsewhere/copy-of-the-tree
  cp build/first/*.orig.tar.* /root/elsewhere/copy-of-the-tree/build/second/
  # The tests ran in the first build; the second, which is there to be
  # compared, leaves them out (nocheck changes nothing in the packages).
  # It builds while the binNMU builds: neither reads what the other writes,
  # and each build's steps that use one core leave the other core's to it.
  local started=$SECONDS second_status=0
  (cd /root/elsewhere/copy-of-the-tree &&
    DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" scripts/package.sh build/second >/dev/null) &
  local second=$!
  inside_binnmu
  wait "$second" || second_status=$?
  echo "TIME  the second build and the binNMU, side by side: $((SECONDS - started)) s"
  [ "$second_status" -eq 0 ] || fail "the second build, in another folder (status $second_status)"
  local f
  for f in build/first/*.deb; do
    local other=/root/elsewhere/copy-of-the-tree/build/second/${f##*/}
    sha256sum "$f" "$other" || true
    if cmp -s "$f" "$other"; then
      pass "${f##*/} is bit-identical when built in another folder"
    else
      fail "${f##*/} differs when built in another folder"
    fi
  done
  finish "build system"
}

# A binNMU: the same source rebuilt by Debian with a changelog entry of its
# own, "+b1" after the Debian revision, binary packages only.
inside_binnmu() {
  local tree=/root/binnmu/lumapraxis version
  mkdir -p "$tree/build/binnmu"
  tar -c --exclude=./build . | tar -x -C "$tree"
  cp build/first/*.orig.tar.* "$tree/build/binnmu/"
  version=$(dpkg-parsechangelog -S Version)+b1
  {
    printf 'lumapraxis (%s) unstable; urgency=low, binary-only=yes\n\n' "$version"
    printf '  * Binary-only non-maintainer upload for amd64; no source changes.\n'
    printf '  * Rebuilt to check that a binNMU builds.\n\n'
    printf ' -- lumapraxis developers <nobody@lumapraxis.invalid>  %s\n\n' "$(date -R)"
    cat debian/changelog
  } >"$tree/debian/changelog"
  local deb status=0
  deb=$(cd "$tree" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" scripts/package.sh build/binnmu |
    tail -1) || status=$?
  cp "$tree"/build/binnmu/package-build.log "$out/package-build-binnmu.log" 2>/dev/null || true
  if [ "$status" -ne 0 ] || [ "${deb##*/}" != "lumapraxis_${version}_amd64.deb" ]; then
    fail "the binNMU $version (status $status, built ${deb##*/})"
    return
  fi
  cp "$deb" "$out/"
  pass "the binNMU built ${deb##*/}"
  local unpacked=/root/binnmu/unpacked timeline
  dpkg-deb -x "$deb" "$unpacked"
  timeline=$("$unpacked/usr/games/lumapraxis-record" --data "$unpacked/usr/share/lumapraxis" --timeline 2>&1 || true)
  if grep -q "end, exit status 0" <<<"$timeline" &&
    "$unpacked/usr/games/lumapraxis-record" --version | grep -qF "$(lp_upstream_of "$version")"; then
    pass "the binNMU's recorder plays the show and gives its upstream version"
  else
    fail "the binNMU's recorder"
  fi
}

# Every file of the system outside the places that change by themselves
# (apt's lists and caches, logs, dpkg's own bookkeeping of what ran, and the
# backups of the user and group files that adding a dependency's system
# user leaves).
system_files() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /root -o -path /var/cache -o -path /var/log -o -path /var/lib/apt \
    -o -path /var/lib/dpkg -o -path /etc/shadow- -o -path /etc/gshadow- -o -path /etc/passwd- \
    -o -path /etc/group- \) -prune -o -print | sort
}

# Install, run, remove; then the autopkgtest.
inside_install() {
  cd /root
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  system_files >before.txt
  dpkg-query -W -f='${Package}\n' | sort >packages-before.txt
  if apt install -y -q ./lumapraxis_*_amd64.deb >install.log 2>&1; then
    pass "apt install ./lumapraxis_*.deb"
  else
    tail -20 install.log
    fail "apt install ./lumapraxis_*.deb"
  fi
  local status=0
  (cd /tmp && /usr/games/lumapraxis-record --timeline) >timeline.txt 2>&1 || status=$?
  cat timeline.txt
  if [ "$status" -eq 0 ] && grep -q "end, exit status 0" timeline.txt; then
    pass "the installed recorder's --timeline"
  else
    fail "the installed recorder's --timeline (status $status)"
  fi
  status=0
  (cd /tmp && /usr/games/lumapraxis-record --quiet --to 5 --video /tmp/show.mkv) || status=$?
  local seconds
  seconds=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 /tmp/show.mkv || true)
  echo "show.mkv: ${seconds:-none} s"
  if [ "$status" -eq 0 ] && awk -v s="$seconds" 'BEGIN { exit !(s >= 4.9 && s <= 5.1) }'; then
    pass "the installed recorder's 5 s .mkv"
  else
    fail "the installed recorder's 5 s .mkv (status $status)"
  fi
  rm -f /tmp/show.mkv
  if apt purge -y -q --autoremove lumapraxis >remove.log 2>&1; then
    pass "apt purge --autoremove lumapraxis"
  else
    tail -20 remove.log
    fail "apt purge --autoremove lumapraxis"
  fi
  system_files >after.txt
  dpkg-query -W -f='${Package}\n' | sort >packages-after.txt
  if diff before.txt after.txt >left.txt && diff packages-before.txt packages-after.txt >>left.txt; then
    pass "nothing is left once it is removed ($(wc -l <before.txt) files as before)"
  else
    head -40 left.txt
    fail "files or packages are left once it is removed (< before, > after)"
  fi

  if apt-get install -y -qq autopkgtest >autopkgtest-install.log 2>&1; then
    if autopkgtest ./lumapraxis_*_amd64.deb /root/lumapraxis -- null >autopkgtest.log 2>&1; then
      pass "autopkgtest"
    else
      fail "autopkgtest"
    fi
    # Its summary: one line a test.
    sed -n '/^autopkgtest \[.*\]: @@@@@@@@@@@@@@@@@@@@ summary/,$p' autopkgtest.log |
      grep -E '^[a-z][a-z0-9-]* +(PASS|FAIL|SKIP|FLAKY)' || true
  else
    tail -5 autopkgtest-install.log
    fail "apt-get install autopkgtest"
  fi
  cp autopkgtest.log /root/out/ 2>/dev/null || true
  finish "install system"
}

case "${1:-}" in
  --inside-prepare) cd /root/lumapraxis && inside_prepare; exit ;;
  --inside-build) cd /root/lumapraxis && . scripts/version.sh && inside_build; exit ;;
  --inside-install) inside_install; exit ;;
  -h | --help) sed -n '3,29p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac

# --- On the machine. ---
out=$(realpath -m "${1:-build/fresh-debian}")
. scripts/deps.sh
lp_require_packages $LP_FRESH_DEBIAN_PACKAGES
if [ "$(id -u)" -ne 0 ]; then
  echo "check_fresh_debian.sh: run it as root (mmdebstrap's root mode)" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The tree as package.sh takes it: the files git knows of or would add,
# and the upstream tarball made from them, which the build system, having
# no git, builds from.
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar -c --null -T - -f "$scratch/tree.tar"
orig=$(scripts/package.sh --orig "$scratch/orig" | tail -1)
# DEB_BUILD_OPTIONS (parallel=N) goes through to the builds inside.
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-}
# With LP_FRESH_DEBIAN_GO=FILE (test.sh sets it), the systems are made and
# what the build needs is installed at the lowest priority, beside steps
# that must not be slowed; the builds and the install wait for FILE, then
# run at normal priority.
go=${LP_FRESH_DEBIAN_GO:-}
when_go=
if [ -n "$go" ]; then
  renice -n 19 -p $$ >/dev/null
  when_go='while [ ! -e '"$go"' ]; do [ -d '"$scratch"' ] || exit 1; sleep 1; done; renice -n 0 -p $$ >/dev/null; '
fi

results=$scratch/results
: >"$results"
# The install system is made while the build system builds, and waits for
# its package: the two share nothing but that file, and making a system is
# mostly downloading and unpacking, which leaves the cores to the build.
built=$scratch/built
install_system() {
  # Recommends on, as Debian has them (mmdebstrap turns them off): the
  # package's ffmpeg comes with it, and what the base system recommends is
  # there before the install, not left behind after it.
  mmdebstrap --quiet --variant=apt --aptopt='APT::Install-Recommends "true"' \
    --customize-hook='mkdir -p "$1/root/lumapraxis" "$1/root/out" && tar -x -C "$1/root/lumapraxis" -f '"$scratch/tree.tar" \
    --customize-hook='while [ ! -e '"$built"' ]; do [ -d '"$scratch"' ] || exit 1; sleep 1; done' \
    --customize-hook="$when_go"'if ls '"$out"'/lumapraxis_*_amd64.deb >/dev/null 2>&1; then
        echo "== 2. the install system ($suite, mmdebstrap --variant=apt)"
        cp '"$out"'/lumapraxis_*_amd64.deb "$1/root/" &&
          chroot "$1" /root/lumapraxis/scripts/check_fresh_debian.sh --inside-install | tee -a '"$results"'
      else
        echo "FAIL  no package was built, nothing to install" | tee -a '"$results"'
      fi' \
    --customize-hook='cp -r "$1"/root/out/. '"$out/" \
    "$suite" /dev/null || echo "FAIL  mmdebstrap of the install system" | tee -a "$results"
}
install_system &
install_pid=$!
started=$SECONDS
echo "== 1. the build system ($suite, mmdebstrap --variant=apt)"
mmdebstrap --quiet --variant=apt \
  --customize-hook='mkdir -p "$1/root/lumapraxis/build/first" && tar -x -C "$1/root/lumapraxis" -f '"$scratch/tree.tar" \
  --customize-hook='cp '"$orig"' "$1/root/lumapraxis/build/first/"' \
  --customize-hook='chroot "$1" /root/lumapraxis/scripts/check_fresh_debian.sh --inside-prepare' \
  --customize-hook="$when_go"'chroot "$1" /root/lumapraxis/scripts/check_fresh_debian.sh --inside-build | tee -a '"$results" \
  --customize-hook='cp -r "$1"/root/out/. '"$out/" \
  "$suite" /dev/null || echo "FAIL  mmdebstrap of the build system" | tee -a "$results"
echo "TIME  the build system: $((SECONDS - started)) s"
touch "$built"
wait "$install_pid" || true
echo "TIME  the install system, made beside the build system: $((SECONDS - started)) s"
passed=$(grep -c '^PASS ' "$results" || true)
failed=$(grep -c '^FAIL ' "$results" || true)
finish "fresh Debian checks"
