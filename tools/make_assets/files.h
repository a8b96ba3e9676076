// SPDX-License-Identifier: MIT
// The data files the show reads and the contact sheet people look at.
#pragma once
#include <string>
#include <vector>

#include "raster.h"

namespace assets {

// Writes a 256-colour PCX file: version 5, 8 bits per pixel, one plane,
// run-length encoded rows, then 0Ch and the palette in 8-bit components.
void write_pcx(const std::string& path, const Image& img, const Palette& pal);
// Writes `bytes` to `path`, ending the tool when it cannot.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Writes 8-bit RGB pixels (3 bytes each) as a PNG file.
void write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
// Widens a 6-bit component so that shifting it right by 2 gives it back exactly.
inline uint8_t widen(uint8_t v) {
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

}  // namespace assets
