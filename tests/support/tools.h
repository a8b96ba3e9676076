// SPDX-License-Identifier: MIT
// The independent tools some tests check the show's files with (Pillow,
// ImageMagick): whether each is on this machine, so that a test which needs
// one skips, saying which package brings it, where it is missing.
#pragma once
#include <cstdlib>

namespace lp_test {

// The reason a test needing Pillow skips, when /usr/bin/python3 lacks it.
inline constexpr const char* no_pillow = "/usr/bin/python3 has no PIL (Debian package python3-pil)";
// The reason a test needing ImageMagick skips, when its convert is missing.
inline constexpr const char* no_imagemagick =
    "ImageMagick's convert is missing (Debian package imagemagick)";

// Whether /usr/bin/python3 can load Pillow's Image; asked once a process.
inline bool have_pillow() {
  static const bool here =
      std::system("/usr/bin/python3 -c 'from PIL import Image' >/dev/null 2>&1") == 0;
  return here;
}

// Whether ImageMagick's convert is on the PATH; asked once a process.
inline bool have_imagemagick() {
  static const bool here = std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
  return here;
}

}  // namespace lp_test
