// SPDX-License-Identifier: MIT
// PNG files of 8-bit RGB pictures, written with libpng. The settings are
// fixed (compression level 9, no time stamp), so the same picture always
// gives the same bytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace app {

// Encodes `width` x `height` RGB pixels (3 bytes each, rows top to bottom)
// into the open file `f`; false with `error` set when libpng fails, or
// when `stop` (asked after each row) says to give up.
bool encode_png(std::FILE* f, int width, int height, const uint8_t* rgb, std::string& error,
                bool (*stop)() = nullptr);
// Writes the picture as the file at `path`, through a temporary name beside
// it renamed when complete; false with `error` set, and nothing left behind.
bool write_png_file(const std::string& path, int width, int height, const uint8_t* rgb,
                    std::string& error);

}  // namespace app
