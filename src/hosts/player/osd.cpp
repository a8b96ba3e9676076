// SPDX-License-Identifier: MIT
// Drawing the on-screen display with the ROM font.
#include "hosts/player/osd.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"
#include "platform/scanout_rgb.h"

namespace player {

namespace {

constexpr uint8_t TEXT_RGB[3] = {255, 255, 255};
constexpr uint8_t BAR_RGB[3] = {255, 208, 64};
constexpr uint8_t MARK_RGB[3] = {255, 255, 255};
constexpr uint8_t RAIL_RGB[3] = {96, 96, 96};
constexpr uint8_t LOOP_RGB[3] = {64, 224, 255};
// The box behind the text keeps 3/8 of what is under it.
constexpr uint32_t BOX_ALPHA = 160;
// Font cells of margin around the text, in font pixels.
constexpr int PAD = 4;
constexpr int LINE_STEP = 10;  // font pixels from one line to the next
// The palette panel: swatches SWATCH_STEP font pixels apart, 16 to a row;
// where even that does not fit (a 320x240 window) at least MIN_STEP pixels.
constexpr int SWATCH_STEP = 11;
constexpr int MIN_STEP = 4;
// The time's lines take at most this many rows of this many characters:
// the panel keeps clear of them.
constexpr int TIME_ROWS = 3;
constexpr int TIME_CHARS = 26;
constexpr uint8_t MARK_EDGE_RGB[3] = {0, 0, 0};
// The panel is opaque: a host copies it without blending, with every picture.
constexpr uint8_t PANEL_RGB[3] = {20, 20, 28};

// The picture the routines draw into, drawn on only within `clip` (within
// the picture): a part redrawn there comes out as the whole display drawn
// anew would have it.
struct Canvas {
  uint8_t* rgba;
  int w, h;
  size_t pitch;
  OsdRect clip;
  uint8_t* at(int x, int y) const { return rgba + static_cast<size_t>(y) * pitch + 4 * x; }
  // True when the rectangle at (x, y) of rw x rh reaches into the clip.
  bool meets(int x, int y, int rw, int rh) const {
    return x < clip.x + clip.w && y < clip.y + clip.h && x + rw > clip.x && y + rh > clip.y;
  }
};

void fill(const Canvas& c, int x, int y, int w, int h, const uint8_t rgb[3]) {
  const int x0 = std::max(c.clip.x, x), y0 = std::max(c.clip.y, y);
  const int x1 = std::min(c.clip.x + c.clip.w, x + w), y1 = std::min(c.clip.y + c.clip.h, y + h);
  if (x1 <= x0 || y1 <= y0) return;
  // The first row pixel by pixel, the others copies of it.
  uint8_t* const first = c.at(x0, y0);
  for (int px = 0; px < x1 - x0; ++px) {
    uint8_t* p = first + 4 * px;
    p[0] = rgb[0];
    p[1] = rgb[1];
    p[2] = rgb[2];
    p[3] = 255;
  }
  for (int py = y0 + 1; py < y1; ++py)
    std::memcpy(c.at(x0, py), first, static_cast<size_t>(x1 - x0) * 4);
}

void darken(const Canvas& c, int x, int y, int w, int h) {
  const int x0 = std::max(c.clip.x, x), y0 = std::max(c.clip.y, y);
  const int x1 = std::min(c.clip.x + c.clip.w, x + w), y1 = std::min(c.clip.y + c.clip.h, y + h);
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
    if (!c.meets(cx, y, 8 * scale, 8 * scale)) continue;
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

// One swatch of grid `g` with its top left corner at (x, y), marked in
// its corner when its entry changed.
void draw_swatch(const Osd& osd, const Canvas& c, const SwatchGrid& g, int x, int y, int entry) {
  const int size = g.step - g.gap;
  const uint8_t* v = &osd.palette_dac[static_cast<size_t>(entry) * 3];
  const uint8_t rgb[3] = {machine::widen6(v[0]), machine::widen6(v[1]), machine::widen6(v[2])};
  fill(c, x, y, size, size, rgb);
  if (static_cast<size_t>(entry) < osd.palette_changed.size() &&
      osd.palette_changed[static_cast<size_t>(entry)] != 0) {
    const int mark = std::max(2, g.step * 4 / SWATCH_STEP);
    fill(c, x, y, mark, mark, MARK_EDGE_RGB);
    fill(c, x, y, mark - g.gap, mark - g.gap, TEXT_RGB);
  }
}

// The top of the panel's lines of text under grid `g`.
int panel_text_y(const SwatchGrid& g) {
  return g.y + 16 * g.step + PAD * g.scale;
}

// The swatches, a mark in the corner of each changed one, and the lines
// under them (in the dark box of the panel).
void draw_palette(const Osd& osd, const Canvas& c) {
  const SwatchGrid g = swatch_grid(c.w, c.h, osd.picture);
  for (int entry = 0; entry < 256; ++entry)
    draw_swatch(osd, c, g, g.x + (entry % 16) * g.step, g.y + (entry / 16) * g.step, entry);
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
  for (size_t i = 0; i < osd.palette_lines.size() && i < PANEL_LINES; ++i)
    draw_text(c, g.x, panel_text_y(g) + LINE_STEP * static_cast<int>(i) * g.scale, g.scale,
              osd.palette_lines[i]);
}

// The panel's box around grid `g`.
OsdRect panel_box(const SwatchGrid& g) {
  const int k = g.scale;
  const int inner_w = std::max(16 * g.step, 8 * PANEL_CHARS * k);
  const int inner_h = 16 * g.step + PAD * k + LINE_STEP * PANEL_LINES * k;
  return OsdRect{g.x - PAD * k, g.y - PAD * k, inner_w + 2 * PAD * k, inner_h + 2 * PAD * k, true};
}

// The key list's rows in `cols` characters: a "keys<TAB>what" line in two
// columns when it fits, else the keys on a row and what they do on the
// rows under it, indented, broken between words.
std::vector<std::string> wrap_help(const std::vector<std::string>& help, size_t cols) {
  size_t keys_w = 0;
  for (const std::string& line : help) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) keys_w = std::max(keys_w, tab + 2);
  }
  std::vector<std::string> rows;
  for (const std::string& line : help) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      rows.push_back(line.substr(0, cols));
      continue;
    }
    std::string keys = line.substr(0, tab);
    const std::string what = line.substr(tab + 1);
    if (keys_w + what.size() <= cols) {
      keys.resize(keys_w, ' ');
      rows.push_back(keys + what);
      continue;
    }
    rows.push_back(keys.substr(0, cols));
    std::string row = "  ";
    size_t at = 0;
    while (at < what.size()) {
      size_t end = what.find(' ', at);
      if (end == std::string::npos) end = what.size();
      const std::string word = what.substr(at, end - at);
      if (row.size() > 2 && row.size() + 1 + word.size() > cols) {
        rows.push_back(row);
        row = "  ";
      }
      row += (row.size() > 2 ? " " : "") + word;
      at = end + 1;
    }
    rows.push_back(row.substr(0, cols));
  }
  return rows;
}

// The key list as laid out in w x h pixels: its font's scale, every row,
// and how many rows a page holds (all of them when one page does).
struct HelpLayout {
  int scale = 1;
  std::vector<std::string> rows;
  size_t per_page = 1;
};

HelpLayout help_layout(const Osd& osd, int w, int h) {
  HelpLayout l;
  // The display's scale when the whole list fits at it in two columns,
  // else smaller; at the smallest, wrapped and in pages where it must.
  for (int s = osd_scale(w, h); s >= 1; --s) {
    const size_t cols = static_cast<size_t>(std::max((w / s - 2 * PAD) / 8, 1));
    const int fit = (h / s - 2 * PAD + 2) / LINE_STEP;
    l.scale = s;
    l.per_page = static_cast<size_t>(std::max(fit, 2));
    l.rows = wrap_help(osd.help, std::string::npos);
    size_t widest = 0;
    for (const std::string& row : l.rows) widest = std::max(widest, row.size());
    if (widest <= cols && l.rows.size() <= l.per_page) return l;
    if (s > 1) continue;
    l.rows = wrap_help(osd.help, cols);
    if (l.rows.size() > l.per_page) l.per_page -= 1;  // each page's last row names it
  }
  return l;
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
  if (osd.palette_dac.size() >= 768) l.palette = panel_box(swatch_grid(w, h, osd.picture));
  if (!osd.help.empty()) {
    int pages = 0;
    const HelpLayout hl = help_layout(osd, w, h);
    box_size(help_rows(osd, w, h, pages), hl.scale, l.help.w, l.help.h);
    l.help.x = std::max(0, (w - l.help.w) / 2);
    l.help.y = std::max(0, (h - l.help.h) / 2);
    l.help.opaque = true;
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

// The panel at the largest whole-number scale that fits its room, at most
// the display's: in the black bar at the right of the picture when the bar
// holds it at some scale, else at the right of the display, under the
// time's lines when it would reach them, and over the time bar never.
SwatchGrid swatch_grid(int w, int h, const OsdRect& picture) {
  const int s = osd_scale(w, h);
  const int bottom = time_bar_rail(w, h).y - 2 * PAD * s;
  const auto grid = [](int x, int y, int step, int scale) {
    SwatchGrid g;
    g.step = step;
    g.gap = scale;
    g.scale = scale;
    g.x = x + PAD * scale;
    g.y = y + PAD * scale;
    return g;
  };
  // The panel's size at scale k with a swatch step of `step`.
  const auto size = [](int step, int k, int& pw, int& ph) {
    pw = std::max(16 * step, 8 * PANEL_CHARS * k) + 2 * PAD * k;
    ph = 16 * step + PAD * k + LINE_STEP * PANEL_LINES * k + 2 * PAD * k;
  };
  int pw = 0, ph = 0;
  const int bar_x = picture.w > 0 ? picture.x + picture.w : w;
  // The time's lines at the top left, as wide as they may get.
  const int beside = (8 * TIME_CHARS + 3 * PAD) * s;
  const int under = (LINE_STEP * TIME_ROWS + 3 * PAD) * s;
  for (int k = s; k >= 1; --k) {
    size(SWATCH_STEP * k, k, pw, ph);
    if (w - bar_x >= pw + PAD * k && PAD * k + ph <= bottom)
      return grid(bar_x + (w - bar_x - pw) / 2, PAD * k, SWATCH_STEP * k, k);
  }
  for (int k = s; k >= 1; --k) {
    size(SWATCH_STEP * k, k, pw, ph);
    const int top = pw + PAD * k + beside <= w ? PAD * k : under;
    if (pw + PAD * k <= w && top + ph <= bottom)
      return grid(w - pw - PAD * k, top, SWATCH_STEP * k, k);
  }
  // A small display: smaller swatches, under the time's lines.
  size(0, 1, pw, ph);
  const int step = std::clamp((bottom - under - ph) / 16, MIN_STEP, SWATCH_STEP);
  size(step, 1, pw, ph);
  return grid(std::max(0, w - pw - PAD), under, step, 1);
}

int swatch_at(int w, int h, int x, int y, const OsdRect& picture) {
  const SwatchGrid g = swatch_grid(w, h, picture);
  if (x < g.x || y < g.y) return -1;
  const int col = (x - g.x) / g.step;
  const int row = (y - g.y) / g.step;
  if (col >= 16 || row >= 16) return -1;
  if ((x - g.x) % g.step >= g.step - g.gap || (y - g.y) % g.step >= g.step - g.gap) return -1;
  return row * 16 + col;
}

std::vector<std::string> help_rows(const Osd& osd, int w, int h, int& pages) {
  const HelpLayout l = help_layout(osd, w, h);
  const size_t per_page = std::max<size_t>(l.per_page, 1);
  pages = static_cast<int>((l.rows.size() + per_page - 1) / per_page);
  if (pages <= 1) {
    pages = 1;
    return l.rows;
  }
  const int page = ((osd.help_page % pages) + pages) % pages;
  const size_t from = static_cast<size_t>(page) * per_page;
  const size_t to = std::min(l.rows.size(), from + per_page);
  std::vector<std::string> rows(l.rows.begin() + static_cast<std::ptrdiff_t>(from),
                                l.rows.begin() + static_cast<std::ptrdiff_t>(to));
  rows.push_back("(" + std::to_string(page + 1) + "/" + std::to_string(pages) + ") ? next page");
  return rows;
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

namespace {

// Draws the visible `osd` on `c` (within its clip).
void draw_all(const Osd& osd, const Canvas& c) {
  const int w = c.w, h = c.h;
  const int s = osd_scale(w, h);
  const Layout l = layout(osd, w, h);
  if (!osd.lines.empty()) draw_lines(c, l.lines.x, l.lines.y, s, osd.lines);
  if (l.palette.w > 0) {
    fill(c, l.palette.x, l.palette.y, l.palette.w, l.palette.h, PANEL_RGB);
    draw_palette(osd, c);
  }
  if (!osd.help.empty()) {
    // Opaque, as the panel: a host copies it over each picture without blending.
    int pages = 0;
    const std::vector<std::string> rows = help_rows(osd, w, h, pages);
    const int hs = help_layout(osd, w, h).scale;
    fill(c, l.help.x, l.help.y, l.help.w, l.help.h, PANEL_RGB);
    for (size_t i = 0; i < rows.size(); ++i)
      draw_text(c, l.help.x + PAD * hs, l.help.y + (PAD + LINE_STEP * static_cast<int>(i)) * hs, hs,
                rows[i]);
  }
  if (osd.bar) {
    const OsdRect rail = time_bar_rail(w, h);
    darken(c, l.bar.x, l.bar.y, l.bar.w, l.bar.h);
    fill(c, rail.x, rail.y, rail.w, rail.h, RAIL_RGB);
    fill(c, rail.x, rail.y, rail.w * std::min<int>(osd.bar_permille, 1000) / 1000, rail.h, BAR_RGB);
    for (uint16_t m : osd.marks_permille)
      fill(c, rail.x + rail.w * std::min<int>(m, 1000) / 1000, rail.y - s, s, rail.h + 2 * s,
           MARK_RGB);
    // The loop's points stand out above and below the rail.
    for (uint16_t m : osd.loop_permille)
      fill(c, rail.x + rail.w * std::min<int>(m, 1000) / 1000 - s, rail.y - 3 * s, 2 * s,
           rail.h + 6 * s, LOOP_RGB);
  }
  if (!osd.message.empty()) {
    darken(c, l.message.x, l.message.y, l.message.w, l.message.h);
    draw_text(c, l.message.x + PAD * s, l.message.y + PAD * s, s, osd.message);
  }
}

// The rectangle around both (either may be empty).
OsdRect around(const OsdRect& a, const OsdRect& b) {
  if (a.w <= 0 || a.h <= 0) return b;
  if (b.w <= 0 || b.h <= 0) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return OsdRect{x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0,
                 a.opaque && b.opaque};
}

// Where the palette panel of `before` and `now`, both drawn with grid `g`,
// differ in their swatches and lines only: around the swatches whose entry
// changed and around the lines that changed (empty where none did).
void panel_changes(const Osd& before, const Osd& now, const SwatchGrid& g, OsdRect& swatches,
                   OsdRect& lines) {
  swatches = lines = OsdRect{};
  for (size_t e = 0; e < 256; ++e) {
    if (std::equal(&now.palette_dac[e * 3], &now.palette_dac[e * 3 + 3],
                   &before.palette_dac[e * 3]))
      continue;
    swatches =
        around(swatches, OsdRect{g.x + static_cast<int>(e % 16) * g.step,
                                 g.y + static_cast<int>(e / 16) * g.step, g.step, g.step, true});
  }
  for (size_t i = 0; i < now.palette_lines.size() && i < PANEL_LINES; ++i) {
    if (now.palette_lines[i] == before.palette_lines[i]) continue;
    const int y = panel_text_y(g) + LINE_STEP * static_cast<int>(i) * g.scale;
    lines = around(lines, OsdRect{g.x, y, 8 * PANEL_CHARS * g.scale, 8 * g.scale, true});
  }
}

// True when the palette panels of `before` and `now` (both visible, with
// `now` showing one) lie alike and differ at most in their swatches and lines.
bool panel_alike(const Osd& before, const Osd& now, int w, int h) {
  if (before.palette_dac.size() < 768 || now.palette_dac.size() < 768 ||
      before.palette_changed != now.palette_changed ||
      before.palette_pointed != now.palette_pointed ||
      before.palette_lines.size() != now.palette_lines.size())
    return false;
  const SwatchGrid a = swatch_grid(w, h, before.picture), b = swatch_grid(w, h, now.picture);
  return a.x == b.x && a.y == b.y && a.step == b.step && a.gap == b.gap && a.scale == b.scale;
}

// The rectangles where `before` and `now`, as draw_osd draws them in w x h,
// may differ: each part whose place or content changed, where it was and
// where it is, and of a palette panel that stays in place only its
// swatches and lines that changed. Within the picture; possibly overlapping.
std::vector<OsdRect> changes(const Osd& before, const Osd& now, int w, int h) {
  const Layout none;
  const Layout a = before.visible ? layout(before, w, h) : none;
  const Layout b = now.visible ? layout(now, w, h) : none;
  const Osd off;
  const Osd& x = before.visible ? before : off;
  const Osd& y = now.visible ? now : off;
  std::vector<OsdRect> out;
  const auto add = [&](OsdRect r) {
    const int x1 = std::min(w, r.x + r.w), y1 = std::min(h, r.y + r.h);
    r.x = std::max(0, r.x);
    r.y = std::max(0, r.y);
    r.w = x1 - r.x;
    r.h = y1 - r.y;
    if (r.w > 0 && r.h > 0 && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  };
  const auto part = [&](const OsdRect& was, const OsdRect& is, bool same) {
    if (same && was == is) return;
    add(was);
    add(is);
  };
  part(a.lines, b.lines, x.lines == y.lines);
  part(a.help, b.help, x.help == y.help && x.help_page == y.help_page);
  part(a.bar, b.bar,
       x.bar == y.bar && x.bar_permille == y.bar_permille && x.marks_permille == y.marks_permille &&
           x.loop_permille == y.loop_permille);
  part(a.message, b.message, x.message == y.message);
  if (a.palette == b.palette && before.visible && now.visible && panel_alike(x, y, w, h)) {
    OsdRect swatches, lines;
    panel_changes(x, y, swatch_grid(w, h, y.picture), swatches, lines);
    add(swatches);
    add(lines);
  } else {
    part(a.palette, b.palette, false);
  }
  return out;
}

}  // namespace

void draw_osd(const Osd& osd, uint8_t* rgba, int w, int h, size_t pitch) {
  if (!osd.visible || rgba == nullptr || w <= 0 || h <= 0) return;
  draw_all(osd, Canvas{rgba, w, h, pitch, OsdRect{0, 0, w, h}});
}

std::vector<OsdRect> update_osd(const Osd& before, const Osd& now, uint8_t* rgba, int w, int h,
                                size_t pitch) {
  if (rgba == nullptr || w <= 0 || h <= 0) return {};
  std::vector<OsdRect> out = changes(before, now, w, h);
  for (const OsdRect& r : out) {
    for (int y = r.y; y < r.y + r.h; ++y)
      std::memset(rgba + static_cast<size_t>(y) * pitch + static_cast<size_t>(r.x) * 4, 0,
                  static_cast<size_t>(r.w) * 4);
    if (now.visible) draw_all(now, Canvas{rgba, w, h, pitch, r});
  }
  return out;
}

bool update_palette(const Osd& before, const Osd& now, uint8_t* rgba, int w, int h, size_t pitch,
                    OsdRect& drawn) {
  drawn = OsdRect{};
  if (!before.visible || !now.visible || rgba == nullptr || !panel_alike(before, now, w, h))
    return false;
  // Only the panel's swatches and lines may differ.
  Osd a = before;
  a.palette_dac = now.palette_dac;
  a.palette_lines = now.palette_lines;
  if (!(a == now)) return false;
  for (const OsdRect& r : update_osd(before, now, rgba, w, h, pitch)) drawn = around(drawn, r);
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
