// SPDX-License-Identifier: MIT
// Drawing the on-screen display with the ROM font.
#include "hosts/player/osd.h"

#include <algorithm>

#include "platform/machine.h"

namespace player {

namespace {

constexpr uint8_t TEXT_RGB[3] = {255, 255, 255};
constexpr uint8_t BAR_RGB[3] = {255, 208, 64};
constexpr uint8_t MARK_RGB[3] = {255, 255, 255};
constexpr uint8_t RAIL_RGB[3] = {96, 96, 96};
// The box behind the text keeps 3/8 of what is under it.
constexpr uint32_t BOX_ALPHA = 160;
// Font cells of margin around the text, in font pixels.
constexpr int PAD = 4;
constexpr int LINE_STEP = 10;  // font pixels from one line to the next

// The picture the routines draw into, clipped at its edges.
struct Canvas {
  uint8_t* rgba;
  int w, h;
  size_t pitch;
  uint8_t* at(int x, int y) const { return rgba + static_cast<size_t>(y) * pitch + 4 * x; }
};

void fill(const Canvas& c, int x, int y, int w, int h, const uint8_t rgb[3]) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(c.w, x + w), y1 = std::min(c.h, y + h);
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      uint8_t* p = c.at(px, py);
      p[0] = rgb[0];
      p[1] = rgb[1];
      p[2] = rgb[2];
      p[3] = 255;
    }
  }
}

void darken(const Canvas& c, int x, int y, int w, int h) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(c.w, x + w), y1 = std::min(c.h, y + h);
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      uint8_t* p = c.at(px, py);
      for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(p[i] * (255 - BOX_ALPHA) / 255);
      p[3] = std::max<uint8_t>(p[3], static_cast<uint8_t>(BOX_ALPHA));
    }
  }
}

// Text width in font pixels.
int text_w(const std::string& text) {
  return 8 * static_cast<int>(text.size());
}

void draw_text(const Canvas& c, int x, int y, int scale, const std::string& text) {
  const uint8_t* font = machine::rom_font();
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t ch = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) & 0x7F);
    const int cx = x + 8 * scale * static_cast<int>(i);
    for (int r = 0; r < 8; ++r) {
      const uint8_t bits = font[ch * 8 + r];
      for (int b = 0; b < 8; ++b) {
        if ((bits & (0x80 >> b)) != 0)
          fill(c, cx + b * scale, y + r * scale, scale, scale, TEXT_RGB);
      }
    }
  }
}

}  // namespace

int osd_scale(int w, int h) {
  return std::max(1, std::min(w / 480, h / 360));
}

void draw_osd(const Osd& osd, uint8_t* rgba, int w, int h, size_t pitch) {
  if (!osd.visible || rgba == nullptr || w <= 0 || h <= 0) return;
  const Canvas c{rgba, w, h, pitch};
  const int s = osd_scale(w, h);
  if (!osd.lines.empty()) {
    int widest = 0;
    for (const std::string& line : osd.lines) widest = std::max(widest, text_w(line));
    const int box_w = (widest + 2 * PAD) * s;
    const int box_h = (LINE_STEP * static_cast<int>(osd.lines.size()) - 2 + 2 * PAD) * s;
    darken(c, PAD * s, PAD * s, box_w, box_h);
    for (size_t i = 0; i < osd.lines.size(); ++i)
      draw_text(c, 2 * PAD * s, (2 * PAD + LINE_STEP * static_cast<int>(i)) * s, s, osd.lines[i]);
  }
  int bottom = h - PAD * s;  // where the next thing along the bottom ends
  if (osd.bar) {
    const int rail_h = 4 * s;
    const int x = 2 * PAD * s;
    const int rail_w = w - 4 * PAD * s;
    const int y = bottom - PAD * s - rail_h;
    darken(c, PAD * s, y - PAD * s, w - 2 * PAD * s, rail_h + 2 * PAD * s);
    fill(c, x, y, rail_w, rail_h, RAIL_RGB);
    fill(c, x, y, rail_w * std::min<int>(osd.bar_permille, 1000) / 1000, rail_h, BAR_RGB);
    for (uint16_t m : osd.marks_permille)
      fill(c, x + rail_w * std::min<int>(m, 1000) / 1000, y - s, s, rail_h + 2 * s, MARK_RGB);
    bottom = y - 2 * PAD * s;
  }
  if (!osd.message.empty()) {
    const int box_h = (8 + 2 * PAD) * s;
    darken(c, PAD * s, bottom - box_h, (text_w(osd.message) + 2 * PAD) * s, box_h);
    draw_text(c, 2 * PAD * s, bottom - box_h + PAD * s, s, osd.message);
  }
}

}  // namespace player
