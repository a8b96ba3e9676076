// SPDX-License-Identifier: MIT
// Pictures the recorder writes: RGB images made from scanouts, scaled,
// labelled in the ROM font and saved as PNG files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "output_file.h"
#include "platform/machine.h"

namespace record {

// The picture's size (platform/mode13h.h), as the recorder counts it.
constexpr int SCREEN_W = SCREEN_WIDTH;
constexpr int SCREEN_H = SCREEN_HEIGHT;

// An RGB picture, 3 bytes a pixel, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  Picture() = default;
  Picture(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
  uint8_t* row(int y) { return rgb.data() + static_cast<size_t>(y) * width * 3; }
  const uint8_t* row(int y) const { return rgb.data() + static_cast<size_t>(y) * width * 3; }
};

// The 320x200 picture a scanout shows, through mask and DAC.
Picture screen_picture(const machine::Scanout& s);

// Scales with nearest-neighbour sampling, so every screen pixel stays a
// sharp-edged block (rows or columns may differ by one in size when the
// factor is not whole).
class NearestScaler {
 public:
  NearestScaler(int src_w, int src_h, int dst_w, int dst_h);
  // Writes the scaled scanout straight from display memory and the DAC into
  // `out` (dst_w x dst_h x 3 bytes), without a 320x200 picture in between.
  void scale_scanout(const machine::Scanout& s, uint8_t* out) const;
  // Scales a picture of src_w x src_h.
  Picture scale(const Picture& src) const;

 private:
  int dst_w_, dst_h_;
  std::vector<int> src_x_;  // source column of each destination column
  std::vector<int> src_y_;  // source row of each destination row
};

// Scales down by averaging the source area each destination pixel covers
// (for thumbnails, where nearest sampling would lose thin lines).
Picture scale_area(const Picture& src, int dst_w, int dst_h);

// Copies `src` into `dst` with its top-left corner at (x, y); it must fit.
void paste(Picture& dst, const Picture& src, int x, int y);
// Fills a rectangle with one colour; it must fit.
void fill(Picture& dst, int x, int y, int w, int h, const uint8_t colour[3]);
// Draws text in the ROM 8x8 font, one character cell 8x8 pixels, set bits in
// `colour`, clear bits left as they are; characters past the right edge are cut.
void draw_text(Picture& dst, int x, int y, const std::string& text, const uint8_t colour[3]);

// Writes a PNG file (app/png_file.h: the same picture always gives the same
// bytes) into the output's temporary `temp` (output_file.h), renamed into
// place when whole. False with `error` set.
bool write_png(TempFile& temp, const Picture& picture, std::string& error);

}  // namespace record
