// SPDX-License-Identifier: MIT
// Scanouts turned into RGB pictures, scaled, labelled and written as PNG files.
#include "picture.h"

#include <algorithm>
#include <cstring>

#include "app/png_file.h"
#include "output_file.h"
#include "platform/bios.h"
#include "platform/scanout_rgb.h"

namespace record {

namespace {

// The colour each palette index shows: DAC entry (index AND mask), widened.
void colour_table(const machine::Scanout& s, uint8_t table[256][3]) {
  // The mask is applied before the lookup: with a mask of 0x0F, index 0x1F shows entry 15. Filling
  // all 256 indices once spares the scaler this work for each pixel.
  for (int i = 0; i < 256; ++i) {
    const uint8_t* entry = s.dac + 3 * (i & s.mask);
    for (int c = 0; c < 3; ++c) table[i][c] = machine::widen6(entry[c]);
  }
}

}  // namespace

Picture screen_picture(const machine::Scanout& s) {
  Picture p(SCREEN_W, SCREEN_H);
  machine::scanout_to_rgb(s, p.rgb.data());
  return p;
}

// Both maps are computed once, so one scaler can serve many frames of the same size. From 320 to
// 960 columns, x = 2 gives 5 * 320 / 1920 = 0 and x = 3 gives 7 * 320 / 1920 = 1, so each source
// column appears three times. The result stays below the source size, as (2x + 1) / (2 * dst_w) is
// less than 1.
NearestScaler::NearestScaler(int src_w, int src_h, int dst_w, int dst_h)
    : dst_w_(dst_w),
      dst_h_(dst_h),
      src_x_(static_cast<size_t>(dst_w)),
      src_y_(static_cast<size_t>(dst_h)) {
  // The centre of each destination pixel, mapped back, picks its source pixel.
  for (int x = 0; x < dst_w; ++x)
    src_x_[static_cast<size_t>(x)] =
        static_cast<int>((2 * static_cast<int64_t>(x) + 1) * src_w / (2 * dst_w));
  for (int y = 0; y < dst_h; ++y)
    src_y_[static_cast<size_t>(y)] =
        static_cast<int>((2 * static_cast<int64_t>(y) + 1) * src_h / (2 * dst_h));
}

void NearestScaler::scale_scanout(const machine::Scanout& s, uint8_t* out) const {
  uint8_t table[256][3];
  colour_table(s, table);
  const size_t stride = static_cast<size_t>(dst_w_) * 3;
  for (int y = 0; y < dst_h_; ++y) {
    uint8_t* dst = out + static_cast<size_t>(y) * stride;
    // The row map never decreases, so repeats of a source row are neighbours and can be copied
    // from the finished row above.
    if (y > 0 && src_y_[static_cast<size_t>(y)] == src_y_[static_cast<size_t>(y - 1)]) {
      std::memcpy(dst, dst - stride, stride);
      continue;
    }
    const uint8_t* src = s.memory + src_y_[static_cast<size_t>(y)] * SCREEN_W;
    for (int x = 0; x < dst_w_; ++x) {
      const uint8_t* c = table[src[src_x_[static_cast<size_t>(x)]]];
      dst[0] = c[0];
      dst[1] = c[1];
      dst[2] = c[2];
      dst += 3;
    }
  }
}

// `src` must have the size the scaler was built for; the maps are used without a check.
Picture NearestScaler::scale(const Picture& src) const {
  Picture p(dst_w_, dst_h_);
  for (int y = 0; y < dst_h_; ++y) {
    const uint8_t* in = src.row(src_y_[static_cast<size_t>(y)]);
    uint8_t* out = p.row(y);
    for (int x = 0; x < dst_w_; ++x)
      std::memcpy(out + 3 * x, in + 3 * src_x_[static_cast<size_t>(x)], 3);
  }
  return p;
}

Picture scale_area(const Picture& src, int dst_w, int dst_h) {
  // Work in units where a source pixel is dst_w (or dst_h) wide, so that
  // every boundary falls on a whole number and the weights are exact.
  Picture p(dst_w, dst_h);
  // Also the sum of all weights of one destination pixel. Scaling the row 10, 20, 30 to two
  // pixels, the first takes weights 2 and 1: 2 * 10 + 20 = 40, and (40 + 1) / 3 = 13. The second
  // gets 20 + 2 * 30 = 80, and 81 / 3 = 27.
  const int64_t area = static_cast<int64_t>(src.width) * src.height;
  for (int y = 0; y < dst_h; ++y) {
    const int64_t y0 = static_cast<int64_t>(y) * src.height, y1 = y0 + src.height;
    for (int x = 0; x < dst_w; ++x) {
      const int64_t x0 = static_cast<int64_t>(x) * src.width, x1 = x0 + src.width;
      int64_t sum[3] = {0, 0, 0};
      for (int64_t sy = y0 / dst_h; sy * dst_h < y1; ++sy) {
        const int64_t hy = std::min(y1, (sy + 1) * dst_h) - std::max(y0, sy * dst_h);
        const uint8_t* in = src.row(static_cast<int>(sy));
        for (int64_t sx = x0 / dst_w; sx * dst_w < x1; ++sx) {
          const int64_t w = hy * (std::min(x1, (sx + 1) * dst_w) - std::max(x0, sx * dst_w));
          for (int c = 0; c < 3; ++c) sum[c] += w * in[3 * sx + c];
        }
      }
      // The weights add up to the area of one destination pixel; round to nearest.
      for (int c = 0; c < 3; ++c)
        p.row(y)[3 * x + c] = static_cast<uint8_t>((sum[c] + area / 2) / area);
    }
  }
  return p;
}

// Nothing is clipped: the caller must make sure that `src` fits inside `dst` at this place. The
// same holds for the rectangle given to fill.
void paste(Picture& dst, const Picture& src, int x, int y) {
  for (int r = 0; r < src.height; ++r)
    std::memcpy(dst.row(y + r) + 3 * x, src.row(r), static_cast<size_t>(src.width) * 3);
}

void fill(Picture& dst, int x, int y, int w, int h, const uint8_t colour[3]) {
  for (int r = y; r < y + h; ++r)
    for (int c = x; c < x + w; ++c) std::memcpy(dst.row(r) + 3 * c, colour, 3);
}

void draw_text(Picture& dst, int x, int y, const std::string& text, const uint8_t colour[3]) {
  const uint8_t* font = bios_rom_font();
  for (size_t i = 0; i < text.size(); ++i) {
    const int cx = x + 8 * static_cast<int>(i);
    // Ends the text at the first character that would not fit whole: a picture 60 wide holds seven
    // from x = 0, as the eighth needs 64. At the bottom, glyphs are cut by rows instead. A
    // negative x or y is not caught.
    if (cx + 8 > dst.width) break;
    // Keeps the index within 128 glyphs of 8 bytes each; a byte of 0xC1 is drawn as 0x41.
    const uint8_t ch = static_cast<uint8_t>(text[i]) & 0x7F;
    for (int r = 0; r < 8 && y + r < dst.height; ++r) {
      const uint8_t bits = font[ch * 8 + r];
      for (int b = 0; b < 8; ++b)
        if ((bits & (0x80 >> b)) != 0) std::memcpy(dst.row(y + r) + 3 * (cx + b), colour, 3);
    }
  }
}

bool write_png(TempFile& temp, const Picture& picture, std::string& error) {
  std::string why;
  // `temp` is used up either way: write_output renames it into place or removes it. The encoder is
  // also handed os::interrupted.
  return write_output(
      temp,
      [&](std::FILE* f) {
        return app::encode_png(f, picture.width, picture.height, picture.rgb.data(), why,
                               os::interrupted);
      },
      error);
}

}  // namespace record
