// SPDX-License-Identifier: MIT
// A small writer of 256-colour PCX pictures (version 5, 8 bits a pixel,
// run-length encoded, palette at the end) for the scene tests' fixture
// pictures (Geography's map, glass and insets; the City's layers).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pcx_fixture {

// Writes a width x height picture of palette indices with a 256-entry
// palette of 8-bit components (768 bytes).
inline bool write(const std::string& path, int width, int height,
                  const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> out(128, 0);
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version
  out[2] = 1;   // run-length encoding
  out[3] = 8;   // bits per pixel
  auto word = [&out](int at, int v) {
    out[static_cast<size_t>(at)] = static_cast<uint8_t>(v & 0xFF);
    out[static_cast<size_t>(at + 1)] = static_cast<uint8_t>((v >> 8) & 0xFF);
  };
  word(8, width - 1);
  word(10, height - 1);
  word(12, 72);
  word(14, 72);
  out[65] = 1;  // planes
  word(66, width);
  word(68, 1);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = 0; x < width;) {
      int run = 1;
      while (x + run < width && run < 63 && row[x + run] == row[x]) ++run;
      if (run > 1 || row[x] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
      out.push_back(row[x]);
      x += run;
    }
  }
  out.push_back(12);
  out.insert(out.end(), palette.begin(), palette.end());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace pcx_fixture
