# SPDX-License-Identifier: MIT
# Sourced by play.sh and test.sh: installs the Debian packages a command
# needs when some are missing. As root it runs apt-get; otherwise it prints
# the one line to run and stops.

# Packages every build needs.
LP_BUILD_PACKAGES="cmake g++ make zlib1g-dev libpng-dev"
# The window program.
LP_WINDOW_PACKAGES="libsdl2-dev"
# The test suite: GoogleTest, and independent PCX tools to check the loader
# and the data files against; ffmpeg for the recorder's video and its tests.
# Xvfb, openbox, xdotool and xprop (x11-utils) for the window program under
# a real X server, and xauth for xvfb-run, which gives the package build's
# tests their X server (debian/control's Build-Depends names the same);
# bindfs for the recorder's outputs on a FUSE file system.
LP_TEST_PACKAGES="libgtest-dev python3 python3-pil imagemagick ffmpeg xvfb xauth openbox xdotool x11-utils bindfs"
# The web page (scripts/web.sh): emscripten, whose optimizer needs Debian's
# acorn, and python3 to serve the page.
LP_WEB_PACKAGES="emscripten node-acorn python3"
# Its browser test: Debian's chromium, driven from node by playwright-core
# (installed with npm into tests/web).
LP_WEB_TEST_PACKAGES="chromium"
# The same checks in Debian's Firefox ESR, over WebDriver BiDi: test.sh
# installs it; tests/web/run.sh alone skips that run without it.
LP_WEB_FIREFOX_PACKAGES="firefox-esr"
# The reliability checks of test.sh: clang with its sanitizer and libFuzzer
# runtimes for the fuzz targets, clang-tidy and cppcheck for static analysis,
# clang-format for the format check. (The sanitizer build itself uses g++ and
# its runtimes.)
LP_CHECK_PACKAGES="clang libclang-rt-14-dev clang-tidy cppcheck clang-format"
# The Debian package (scripts/package.sh): dpkg-buildpackage with debhelper,
# build-essential (which dpkg-buildpackage checks for), file, which
# debhelper's dh_strip and dh_shlibdeps use to find the binaries, and ninja,
# the package's build tool.
LP_PACKAGE_PACKAGES="dpkg-dev build-essential debhelper file ninja-build"
# Its checks (scripts/check_install.sh): the desktop entry and metainfo
# validators, the manual pages rendered, lintian over the package, and PIL
# to look at the icons.
LP_INSTALL_CHECK_PACKAGES="desktop-file-utils appstream man-db groff lintian python3-pil"
# The package in fresh minimal Debian systems (scripts/check_fresh_debian.sh,
# as root): mmdebstrap makes them.
LP_FRESH_DEBIAN_PACKAGES="mmdebstrap"
# The Windows build (scripts/windows.sh): Debian's MinGW-w64 with its zlib,
# dpkg-dev to unpack the source packages of SDL2, libpng and GoogleTest it
# cross-builds, NSIS for the installer, zip for the zip.
LP_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev nsis zip"
# Its tests (tests/windows/run.sh): the programs under wine, the window
# under Xvfb.
LP_WINDOWS_TEST_PACKAGES="wine wine64 xvfb unzip"

# lp_require_packages PACKAGE...: each named once, however often it is given.
lp_require_packages() {
  local missing=()
  local p
  for p in $(printf '%s\n' "$@" | sort -u); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || {
      echo "apt-get could not install: ${missing[*]}" >&2
      exit 1
    }
  else
    echo "Some Debian packages are missing. Install them with:"
    echo "  sudo apt-get install ${missing[*]}"
    exit 1
  fi
}

# npm, unless the installed node brings its own (as node packages from
# outside Debian do, which then conflict with Debian's npm).
lp_npm_package() {
  command -v npm >/dev/null 2>&1 || echo npm
}
lp_require_npm() {
  lp_require_packages $(lp_npm_package)
}

lp_jobs() {
  nproc 2>/dev/null || echo 2
}
