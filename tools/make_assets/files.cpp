// SPDX-License-Identifier: MIT
// Writing the data files: PCX pictures, the raw font, and the contact sheet's PNG.
#include "files.h"

#include <cstdio>

#include "app/png_file.h"
#include "sources.h"

namespace assets {

namespace {

// Stores `v` at `at` as a little-endian 16-bit word, as PCX headers hold them.
void put16(std::vector<uint8_t>& out, size_t at, int v) {
  out[at] = static_cast<uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The bytes of the PCX file write_pcx writes.
std::vector<uint8_t> encode_pcx(const Image& img, const Palette& pal) {
  if (img.width % 2 != 0) fail("PCX rows must have an even width");
  std::vector<uint8_t> out(128, 0);
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version: 256-colour palette at the end
  out[2] = 1;   // run-length encoding
  out[3] = 8;   // bits per pixel
  put16(out, 4, 0);
  put16(out, 6, 0);
  put16(out, 8, img.width - 1);
  put16(out, 10, img.height - 1);
  put16(out, 12, 320);  // horizontal resolution (dpi fields, informational)
  put16(out, 14, 200);
  out[65] = 1;                // planes
  put16(out, 66, img.width);  // bytes per line
  put16(out, 68, 1);          // palette info: colour
  put16(out, 70, 320);        // screen size (informational)
  put16(out, 72, 200);
  for (int y = 0; y < img.height; ++y) {
    // Runs stay inside their row, as every PCX reader expects.
    int x = 0;
    while (x < img.width) {
      const uint8_t v = img.at(x, y);
      int run = 1;
      while (x + run < img.width && run < 63 && img.at(x + run, y) == v) ++run;
      if (run > 1 || v >= 0xC0) {
        out.push_back(static_cast<uint8_t>(0xC0 | run));
      }
      out.push_back(v);
      x += run;
    }
  }
  out.push_back(0x0C);
  for (const Rgb6& c : pal) {
    out.push_back(widen(c.r));
    out.push_back(widen(c.g));
    out.push_back(widen(c.b));
  }
  return out;
}

}  // namespace

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fail("cannot write " + path);
  const size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
  if (std::fclose(f) != 0 || n != bytes.size()) fail("cannot write " + path);
}

void write_pcx(const std::string& path, const Image& img, const Palette& pal) {
  write_bytes(path, encode_pcx(img, pal));
}

void write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  std::string error;
  if (!app::write_png_file(path, width, height, rgb.data(), error)) fail(error);
}

}  // namespace assets
