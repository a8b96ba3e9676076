#!/usr/bin/env bash
# Builds the Debian package of the show:
#
#   scripts/package.sh [BUILD_DIR]
#
# a release build in BUILD_DIR (default build/package) with Debian's
# hardening flags (dpkg-buildflags), for the prefix /usr with the programs
# in /usr/games as Debian keeps games, then CPack's lumapraxis_VERSION_ARCH.deb
# in the same folder; the last line printed is the package's path.
# Install it with: sudo apt install ./lumapraxis_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
build=${1:-build/package}

. scripts/deps.sh
lp_require_packages $LP_BUILD_PACKAGES $LP_WINDOW_PACKAGES $LP_PACKAGE_PACKAGES

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
mkdir -p "$build"
log=$build/package-build.log
# The compiler's chatter goes to the log; it is shown when the build fails.
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_BINDIR=games -DLP_TESTS=OFF -DLP_WINDOW=ON &&
  cmake --build "$build" -j "$(lp_jobs)"; } >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "package.sh: the build failed (whole log: $log)" >&2
  exit 1
fi
# The package is the show in a window first: without SDL2 there is none.
if [ ! -x "$build/bin/lumapraxis" ]; then
  echo "package.sh: the window program was not built (is libsdl2-dev installed?)" >&2
  exit 1
fi
rm -f "$build"/lumapraxis_*.deb
(cd "$build" && cpack -G DEB) >>"$log" 2>&1 || {
  tail -20 "$log" >&2
  exit 1
}
ls "$build"/lumapraxis_*.deb
