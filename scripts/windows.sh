#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the show for Windows x86-64 with Debian's MinGW-w64:
#
#   scripts/windows.sh [--tests]
#
# into build/windows: the programs in build/windows/cross/bin, and
#   lumapraxis-VERSION-windows-x86_64.zip  both programs (linked statically),
#                                          the data files, LICENSE, README.txt
#   lumapraxis-VERSION-setup.exe           the NSIS installer (/S: silent)
# The last line printed is the zip's path. --tests builds the Windows unit
# tests too (run them under wine with scripts/wine.sh ctest ...).
#
# SDL2, libpng and GoogleTest are built once from Debian's own source
# packages (apt-get source; a deb-src entry is added as root when there is
# none) into ${XDG_CACHE_HOME:-~/.cache}/lumapraxis/windows-VERSIONS, named by
# the packages' and the compiler's versions, so a changed one is rebuilt;
# zlib is Debian's libz-mingw-w64-dev. The data files and the icon are
# painted by a native make_assets (build/windows/host).
# LP_WINDOWS_BUILD_DIR, when set, stands for build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${LP_WINDOWS_BUILD_DIR:-$root/build/windows}

tests=OFF
while [ $# -gt 0 ]; do
  case "$1" in
    --tests) tests=ON; shift ;;
    -h|--help) sed -n '3,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "windows.sh: unknown option $1 (try --help)" >&2; exit 64 ;;
  esac
done

. scripts/deps.sh
lp_require_packages $LP_BUILD_PACKAGES $LP_WINDOWS_PACKAGES
jobs=$(lp_jobs)
mingw=x86_64-w64-mingw32
toolchain=$root/scripts/mingw-w64-x86_64.cmake

# The newest version of a source package that apt knows.
source_version() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1
}

# apt-get source needs a deb-src entry: as root one is added beside each
# deb entry of the system's sources; otherwise the line to add is printed.
if [ -z "$(source_version libsdl2)" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "windows.sh: apt knows no source packages; add a deb-src entry, e.g. in" >&2
    echo "  /etc/apt/sources.list.d/debian-src.sources: the deb entry with Types: deb-src" >&2
    exit 1
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -q '^Types: deb$' "$f" && grep -q 'debian' "$f" || continue
    sed 's/^Types: deb$/Types: deb-src/' "$f" >"/etc/apt/sources.list.d/lumapraxis-src-$(basename "$f")"
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb http' /etc/apt/sources.list; then
    sed -n 's/^deb http/deb-src http/p' /etc/apt/sources.list >/etc/apt/sources.list.d/lumapraxis-src.list
  fi
  apt-get update -qq
fi

# 1. The libraries, once per set of versions.
sdl_version=$(source_version libsdl2)
png_version=$(source_version libpng1.6)
gtest_version=$(source_version googletest)
gcc_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
zlib_version=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)
key="sdl2_${sdl_version}-png_${png_version}-gtest_${gtest_version}-gcc_${gcc_version}-zlib_${zlib_version}"
deps=${XDG_CACHE_HOME:-$HOME/.cache}/lumapraxis/windows-${key//[^A-Za-z0-9._-]/_}

# Builds and installs one source package into $deps with CMake.
build_library() {
  local package=$1 version=$2
  shift 2
  local work=$deps.work/$package
  rm -rf "$work"
  mkdir -p "$work"
  echo "Building $package $version for Windows into $deps"
  (cd "$work" && apt-get source -qq "$package=$version" >/dev/null 2>&1) || {
    echo "windows.sh: apt-get source $package=$version failed" >&2
    exit 1
  }
  local src
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
  cmake -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLP_WINDOWS_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_PREFIX_PATH="$deps" "$@" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
  cmake --install "$work/build" >/dev/null
}

if [ ! -f "$deps/done" ]; then
  rm -rf "$deps" "$deps.work"
  mkdir -p "$deps"
  build_library libsdl2 "$sdl_version" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
  build_library libpng1.6 "$png_version" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_USE_STATIC_LIBS=ON
  build_library googletest "$gtest_version" -DBUILD_GMOCK=OFF
  rm -rf "$deps.work"
  touch "$deps/done"
fi

# 2. The data files and the icon, from a native make_assets.
host=$out/host
if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLP_TESTS=OFF -DLP_WINDOW=OFF \
    -DLP_BENCH=OFF >/dev/null
fi
cmake --build "$host" -j "$jobs" --target make_assets >/dev/null

# 3. The programs (and with --tests the unit tests, run under wine by
# scripts/wine.sh).
cross=$out/cross
# Without --tests a build keeps what it had (the tests stay once built).
tests_option=()
if [ "$tests" = ON ]; then
  tests_option=(-DLP_TESTS=ON)
elif [ ! -f "$cross/CMakeCache.txt" ]; then
  tests_option=(-DLP_TESTS=OFF)
fi
cmake -S . -B "$cross" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLP_WINDOWS_DEPS="$deps" \
  -DCMAKE_PREFIX_PATH="$deps" -DCMAKE_BUILD_TYPE=Release "${tests_option[@]}" -DLP_BENCH=OFF \
  -DLP_MAKE_ASSETS="$host/tools/make_assets/make_assets" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine.sh" >/dev/null
cmake --build "$cross" -j "$jobs"

# 4. The zip: the programs, the data files, the licence and README.txt,
# with Windows line ends on the texts, under one folder of the zip's name.
. scripts/version.sh
version=$(lp_upstream_version)
name=lumapraxis-$version-windows-x86_64
stage=$out/stage/$name
rm -rf "$out/stage"
mkdir -p "$stage"
for f in lumapraxis.exe lumapraxis-record.exe MAIN.FNT data.001 data.002 data.003 data.004 \
  data.005 data.006; do
  cp "$cross/bin/$f" "$stage/"
done
"$mingw-strip" "$stage"/*.exe
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
sed "s/@VERSION@/$version/; s/\$/\r/" packaging/windows/README.txt >"$stage/README.txt"
zip_path=$out/$name.zip
rm -f "$zip_path"
# Fixed times and order, so the same tree gives the same zip.
find "$out/stage" -exec touch -d "$(git log -1 --format=%cI 2>/dev/null || date -u -Iseconds)" {} +
(cd "$out/stage" && find "$name" | LC_ALL=C sort | zip -q -X -9 "$zip_path" -@)

# 5. The installer (NSIS).
setup_path=$out/lumapraxis-$version-setup.exe
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup_path" \
  -DICON="$cross/icons/lumapraxis.ico" packaging/windows/installer.nsi >/dev/null
echo "$setup_path"
echo "$zip_path"
