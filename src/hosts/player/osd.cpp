// SPDX-License-Identifier: MIT
// Drawing the on-screen display with the ROM font.
#include "hosts/player/osd.h"

#include <algorithm>

#include "platform/machine.h"
#include "platform/scanout_rgb.h"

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
// The palette panel: swatches SWATCH_STEP font pixels apart, 16 to a row.
constexpr int SWATCH_STEP = 11;
constexpr int GRID = 16 * SWATCH_STEP;
constexpr int PANEL_W = GRID + 2 * PAD;
constexpr uint8_t MARK_EDGE_RGB[3] = {0, 0, 0};
// The panel is opaque: a host copies it without blending, with every picture.
constexpr uint8_t PANEL_RGB[3] = {20, 20, 28};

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

// The size in pixels of the dark box around `lines`.
void box_size(const std::vector<std::string>& lines, int s, int& box_w, int& box_h) {
  int widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, text_w(line));
  box_w = (widest + 2 * PAD) * s;
  box_h = (LINE_STEP * static_cast<int>(lines.size()) - 2 + 2 * PAD) * s;
}

// Text lines in a dark box whose top left corner is (x, y), in pixels.
void draw_lines(const Canvas& c, int x, int y, int s, const std::vector<std::string>& lines) {
  int box_w = 0, box_h = 0;
  box_size(lines, s, box_w, box_h);
  darken(c, x, y, box_w, box_h);
  for (size_t i = 0; i < lines.size(); ++i)
    draw_text(c, x + PAD * s, y + (PAD + LINE_STEP * static_cast<int>(i)) * s, s, lines[i]);
}

// One swatch with its top left corner at (x, y), marked when its entry changed.
void draw_swatch(const Osd& osd, const Canvas& c, int s, int x, int y, int entry) {
  const int size = SWATCH_STEP * s - s;
  const uint8_t* v = &osd.palette_dac[static_cast<size_t>(entry) * 3];
  const uint8_t rgb[3] = {machine::widen6(v[0]), machine::widen6(v[1]), machine::widen6(v[2])};
  fill(c, x, y, size, size, rgb);
  if (static_cast<size_t>(entry) < osd.palette_changed.size() &&
      osd.palette_changed[static_cast<size_t>(entry)] != 0) {
    fill(c, x, y, 4 * s, 4 * s, MARK_EDGE_RGB);
    fill(c, x, y, 3 * s, 3 * s, TEXT_RGB);
  }
}

// The swatches, a mark in the corner of each changed one, and the lines
// under them (in the dark box of the panel).
void draw_palette(const Osd& osd, const Canvas& c, int s) {
  const SwatchGrid g = swatch_grid(c.w, c.h);
  for (int entry = 0; entry < 256; ++entry)
    draw_swatch(osd, c, s, g.x + (entry % 16) * g.step, g.y + (entry / 16) * g.step, entry);
  if (osd.palette_pointed >= 0 && osd.palette_pointed < 256) {
    // A white frame in the gaps around the swatch pointed at.
    const int x = g.x + (osd.palette_pointed % 16) * g.step - g.gap;
    const int y = g.y + (osd.palette_pointed / 16) * g.step - g.gap;
    const int size = g.step + g.gap;
    fill(c, x, y, size, g.gap, TEXT_RGB);
    fill(c, x, y + size - g.gap, size, g.gap, TEXT_RGB);
    fill(c, x, y, g.gap, size, TEXT_RGB);
    fill(c, x + size - g.gap, y, g.gap, size, TEXT_RGB);
  }
  for (size_t i = 0; i < osd.palette_lines.size(); ++i)
    draw_text(c, g.x, g.y + (GRID + PAD + LINE_STEP * static_cast<int>(i)) * s, s,
              osd.palette_lines[i]);
}

// The font's enlargement for the key list: the display's, or less when the
// list would not fit the picture at that size.
int help_scale(const Osd& osd, int w, int h) {
  int box_w = 0, box_h = 0;
  box_size(osd.help, 1, box_w, box_h);
  return std::clamp(std::min(w / std::max(box_w, 1), h / std::max(box_h, 1)), 1, osd_scale(w, h));
}

// Where each part of the display lies (empty where it has none).
struct Layout {
  OsdRect lines, palette, help, bar, message;
};

Layout layout(const Osd& osd, int w, int h) {
  const int s = osd_scale(w, h);
  Layout l;
  if (!osd.lines.empty()) {
    l.lines = {PAD * s, PAD * s, 0, 0};
    box_size(osd.lines, s, l.lines.w, l.lines.h);
  }
  if (osd.palette_dac.size() >= 768) {
    const SwatchGrid g = swatch_grid(w, h);
    const int lines_h = LINE_STEP * static_cast<int>(osd.palette_lines.size());
    l.palette = {g.x - PAD * s, g.y - PAD * s, PANEL_W * s, (GRID + 2 * PAD + lines_h) * s, true};
  }
  if (!osd.help.empty()) {
    box_size(osd.help, help_scale(osd, w, h), l.help.w, l.help.h);
    l.help.x = std::max(0, (w - l.help.w) / 2);
    l.help.y = std::max(0, (h - l.help.h) / 2);
  }
  int bottom = h - PAD * s;  // where the next thing along the bottom ends
  if (osd.bar) {
    const OsdRect rail = time_bar_rail(w, h);
    l.bar = {PAD * s, rail.y - PAD * s, w - 2 * PAD * s, rail.h + 2 * PAD * s};
    bottom = rail.y - 2 * PAD * s;
  }
  if (!osd.message.empty()) {
    const int box_h = (8 + 2 * PAD) * s;
    l.message = {PAD * s, bottom - box_h, (text_w(osd.message) + 2 * PAD) * s, box_h};
  }
  return l;
}

}  // namespace

SwatchGrid swatch_grid(int w, int h) {
  const int s = osd_scale(w, h);
  SwatchGrid g;
  g.step = SWATCH_STEP * s;
  g.gap = s;
  g.x = w - (PANEL_W + PAD) * s + PAD * s;
  g.y = 2 * PAD * s;
  return g;
}

int swatch_at(int w, int h, int x, int y) {
  const SwatchGrid g = swatch_grid(w, h);
  if (x < g.x || y < g.y) return -1;
  const int col = (x - g.x) / g.step;
  const int row = (y - g.y) / g.step;
  if (col >= 16 || row >= 16) return -1;
  if ((x - g.x) % g.step >= g.step - g.gap || (y - g.y) % g.step >= g.step - g.gap) return -1;
  return row * 16 + col;
}

OsdRect time_bar_rail(int w, int h) {
  const int s = osd_scale(w, h);
  const int rail_h = 4 * s;
  return OsdRect{2 * PAD * s, h - PAD * s - PAD * s - rail_h, w - 4 * PAD * s, rail_h};
}

std::string swatch_name(const uint8_t* dac, int entry) {
  if (dac == nullptr || entry < 0 || entry > 255) return "";
  const uint8_t* v = dac + static_cast<size_t>(entry) * 3;
  return "entry " + std::to_string(entry) + ": " + std::to_string(v[0]) + " " +
         std::to_string(v[1]) + " " + std::to_string(v[2]);
}

int osd_scale(int w, int h) {
  return std::max(1, std::min(w / 480, h / 360));
}

void draw_osd(const Osd& osd, uint8_t* rgba, int w, int h, size_t pitch) {
  if (!osd.visible || rgba == nullptr || w <= 0 || h <= 0) return;
  const Canvas c{rgba, w, h, pitch};
  const int s = osd_scale(w, h);
  const Layout l = layout(osd, w, h);
  if (!osd.lines.empty()) draw_lines(c, l.lines.x, l.lines.y, s, osd.lines);
  if (l.palette.w > 0) {
    fill(c, l.palette.x, l.palette.y, l.palette.w, l.palette.h, PANEL_RGB);
    draw_palette(osd, c, s);
  }
  if (!osd.help.empty()) {
    // Darker than the other boxes: the list lies over the palette and the picture.
    darken(c, l.help.x, l.help.y, l.help.w, l.help.h);
    draw_lines(c, l.help.x, l.help.y, help_scale(osd, w, h), osd.help);
  }
  if (osd.bar) {
    const OsdRect rail = time_bar_rail(w, h);
    darken(c, l.bar.x, l.bar.y, l.bar.w, l.bar.h);
    fill(c, rail.x, rail.y, rail.w, rail.h, RAIL_RGB);
    fill(c, rail.x, rail.y, rail.w * std::min<int>(osd.bar_permille, 1000) / 1000, rail.h, BAR_RGB);
    for (uint16_t m : osd.marks_permille)
      fill(c, rail.x + rail.w * std::min<int>(m, 1000) / 1000, rail.y - s, s, rail.h + 2 * s,
           MARK_RGB);
  }
  if (!osd.message.empty()) {
    darken(c, l.message.x, l.message.y, l.message.w, l.message.h);
    draw_text(c, l.message.x + PAD * s, l.message.y + PAD * s, s, osd.message);
  }
}

bool update_palette(const Osd& before, const Osd& now, uint8_t* rgba, int w, int h, size_t pitch,
                    OsdRect& drawn) {
  drawn = OsdRect{};
  if (!before.visible || !now.visible || before.palette_dac.size() < 768 ||
      now.palette_dac.size() < 768 || before.palette_changed != now.palette_changed ||
      before.palette_lines.size() != now.palette_lines.size() || rgba == nullptr)
    return false;
  // Only the panel's swatches and lines may differ.
  Osd a = before, b = now;
  a.palette_dac = b.palette_dac;
  a.palette_lines = b.palette_lines;
  if (!(a == b)) return false;
  const Canvas c{rgba, w, h, pitch};
  const int s = osd_scale(w, h);
  const SwatchGrid g = swatch_grid(w, h);
  int x0 = w, y0 = h, x1 = 0, y1 = 0;
  const auto take = [&](int x, int y, int rw, int rh) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + rw);
    y1 = std::max(y1, y + rh);
  };
  for (size_t e = 0; e < 256; ++e) {
    if (std::equal(&now.palette_dac[e * 3], &now.palette_dac[e * 3 + 3],
                   &before.palette_dac[e * 3]))
      continue;
    const int x = g.x + static_cast<int>(e % 16) * g.step;
    const int y = g.y + static_cast<int>(e / 16) * g.step;
    draw_swatch(now, c, s, x, y, static_cast<int>(e));
    take(x, y, g.step, g.step);
  }
  for (size_t i = 0; i < now.palette_lines.size(); ++i) {
    if (now.palette_lines[i] == before.palette_lines[i]) continue;
    const int y = g.y + (GRID + PAD + LINE_STEP * static_cast<int>(i)) * s;
    fill(c, g.x, y, GRID * s, 8 * s, PANEL_RGB);
    draw_text(c, g.x, y, s, now.palette_lines[i]);
    take(g.x, y, GRID * s, 8 * s);
  }
  if (x1 > x0) {
    drawn = OsdRect{std::max(0, x0), std::max(0, y0), 0, 0, true};
    drawn.w = std::min(w, x1) - drawn.x;
    drawn.h = std::min(h, y1) - drawn.y;
  }
  return true;
}

std::vector<OsdRect> osd_parts(const Osd& osd, int w, int h) {
  std::vector<OsdRect> parts;
  if (!osd.visible || w <= 0 || h <= 0) return parts;
  const Layout l = layout(osd, w, h);
  for (OsdRect r : {l.lines, l.palette, l.help, l.bar, l.message}) {
    const int x1 = std::min(w, r.x + r.w), y1 = std::min(h, r.y + r.h);
    r.x = std::max(0, r.x);
    r.y = std::max(0, r.y);
    r.w = x1 - r.x;
    r.h = y1 - r.y;
    if (r.w > 0 && r.h > 0) parts.push_back(r);
  }
  return parts;
}

}  // namespace player
