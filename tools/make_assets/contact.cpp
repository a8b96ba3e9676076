// SPDX-License-Identifier: MIT
// The contact sheet: the data files as the show shows them, in the order it shows them.
#include "contact.h"

#include <algorithm>

#include "files.h"
#include "font.h"

namespace assets {

namespace {

constexpr int TILE_W = 320;
constexpr int TILE_H = 200;
constexpr int GAP = 8;
constexpr int COLUMNS = 2;
constexpr int SCALE = 2;

// The sheet being composed: 8-bit RGB on a grey ground.
struct Sheet {
  int width;
  int height;
  std::vector<uint8_t> rgb;
  Sheet(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w * h * 3), 40) {}
  void put(int x, int y, Rgb6 c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const size_t i = static_cast<size_t>((y * width + x) * 3);
    rgb[i] = widen(c.r);
    rgb[i + 1] = widen(c.g);
    rgb[i + 2] = widen(c.b);
  }
};

// Puts `img` under `pal` into tile number `n` (row-major) of the sheet.
void place(Sheet& sheet, int n, const Image& img, const Palette& pal) {
  const int x0 = GAP + (n % COLUMNS) * (TILE_W + GAP);
  const int y0 = GAP + (n / COLUMNS) * (TILE_H + GAP);
  for (int y = 0; y < std::min(img.height, TILE_H); ++y)
    for (int x = 0; x < std::min(img.width, TILE_W); ++x)
      sheet.put(x0 + x, y0 + y, pal[img.at(x, y)]);
}

// The font as the Intro and the Finale show it, in blue and light blue.
Image font_tile(const std::vector<uint8_t>& font, Palette& pal) {
  pal = Palette{};
  pal[1] = {0, 0, 63};
  pal[2] = {31, 39, 63};
  Image img(TILE_W, TILE_H, 0);
  draw_title(img, font, 56, 6, "ABCDEFGHIJKLM", 1, 2);
  draw_title(img, font, 56, 30, "NOPQRSTUVWXYZ", 1, 2);
  draw_title(img, font, 120, 62, "KORVA", 1, 2);
  draw_title(img, font, 96, 86, "PRESENTS", 1, 2);
  // The title turned by 180 degrees, each letter in its own cell, then upright.
  const std::string title = "LUMAPRAXIS";
  for (int i = 0; i < 10; ++i) {
    for (int r = 0; r < GLYPH_ROWS; ++r) {
      for (int k = 0; k < GLYPH_COLUMNS; ++k) {
        const uint8_t cell = font_cell(font, title[static_cast<size_t>(i)], r, k);
        const int x = 97 + 16 * i - k;
        const int y = 139 - r;
        if (cell == CELL_BODY) img.put(x, y, 1);
        if (cell == CELL_HIGHLIGHT) img.put(x, y, 2);
      }
    }
  }
  draw_title(img, font, 80, 146, title, 1, 2);
  draw_title(img, font, 72, 174, "THE", 1, 2);
  draw_title(img, font, 136, 174, "END", 1, 2);
  return img;
}

// The glass over the map at (x, y), as one movement step draws it.
Image map_with_glass(const Image& map, const Image& glass, int x, int y) {
  Image out = map;
  uint8_t zoom[45][58] = {};
  for (int row = 0; row < 22; ++row) {
    for (int col = 0; col < 29; ++col) {
      const uint8_t s = map.at(x + 14 + col, y + 11 + row);
      const uint8_t d = s == MAP_HIGHLAND  ? 249
                        : s == MAP_LOWLAND ? 252
                        : s == MAP_FEATURE ? 254
                                           : 253;
      zoom[2 * row][2 * col] = zoom[2 * row][2 * col + 1] = d;
      zoom[2 * row + 1][2 * col] = zoom[2 * row + 1][2 * col + 1] = d;
    }
  }
  for (int row = 0; row < 45; ++row) {
    for (int col = 0; col < 58; ++col) {
      const uint8_t p = glass.at(col, row);
      if (p == 0) continue;
      out.at(x + col, y + row) = p == GLASS_RIM ? p : zoom[row][col];
    }
  }
  return out;
}

// The map after the dissolve: the first 21250 land pixels in scan order repainted by band.
Image dissolved(const Image& map) {
  Image out = map;
  int count = 0;
  for (int o = 0; o < 64000 && count < 21250; ++o) {
    uint8_t& p = out.pixels[static_cast<size_t>(o)];
    if (p != MAP_LOWLAND && p != MAP_HIGHLAND) continue;
    p = o < 20800 ? BAND_NORTH : o < 43200 ? BAND_MIDDLE : BAND_SOUTH;
    ++count;
  }
  return out;
}

// The City screen: window, frame lines and, when `glow` is set, the sign beside it.
Image city_screen(const CityPictures& city, int near_offset, bool glow) {
  Image out(TILE_W, TILE_H, 0);
  const int middle_offset = near_offset / 2;
  const int far_offset = 160 - middle_offset;
  for (int r = 0; r < 100; ++r) {
    for (int k = 0; k < 160; ++k) {
      uint8_t v = city.backdrop.at(far_offset + k, r);
      const uint8_t m = city.layers.at(middle_offset + k, 100 + r);
      if (m) v = m;
      const uint8_t n = city.layers.at(near_offset + k, r);
      if (n) v = n;
      out.at(80 + k, 50 + r) = v;
    }
  }
  auto hline = [&](int x0, int x1, int y) {
    for (int x = x0; x <= x1; ++x) out.at(x, y) = CITY_FRAME;
  };
  auto vline = [&](int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) out.at(x, y) = CITY_FRAME;
  };
  hline(79, 240, 49);
  hline(79, 240, 150);
  vline(79, 49, 150);
  vline(240, 49, 150);
  for (int i = 1; i <= 4; ++i) {
    hline(77 - 8 * i, 242 + 8 * i, 50 - 10 * i);
    hline(77 - 8 * i, 242 + 8 * i, 150 + 10 * i);
  }
  if (glow) {
    for (int r = 0; r < 23; ++r)
      for (int k = 0; k < 68; ++k)
        if (const uint8_t v = city.layers.at(250 + k, 133 + r)) out.at(250 + k, 130 + r) = v;
  }
  return out;
}

// The City's layers after the flash: the detail copied into the near layer.
CityPictures patched(const CityPictures& city) {
  CityPictures out = city;
  for (int r = 0; r < 14; ++r)
    for (int k = 0; k < 23; ++k) out.layers.at(291 + k, 91 + r) = city.layers.at(291 + k, 105 + r);
  return out;
}

// The palette after `times` rotations of the City's chase lights.
Palette rotated(const Palette& pal, int times) {
  Palette out = pal;
  for (int t = 0; t < times; ++t) {
    const Rgb6 first = out[CITY_LIGHT_FIRST];
    for (int i = 0; i < CITY_LIGHTS - 1; ++i)
      out[CITY_LIGHT_FIRST + i] = out[CITY_LIGHT_FIRST + i + 1];
    out[CITY_LIGHT_FIRST + CITY_LIGHTS - 1] = first;
  }
  return out;
}

}  // namespace

void write_contact_sheet(const std::string& path, const std::vector<uint8_t>& font,
                         const GeographyPictures& geo, const CityPictures& city) {
  const int rows = 7;
  Sheet sheet(GAP + COLUMNS * (TILE_W + GAP), GAP + rows * (TILE_H + GAP));
  Palette font_pal{};
  place(sheet, 0, font_tile(font, font_pal), font_pal);
  // Geography, in the order the scene shows it.
  place(sheet, 1, geo.map, geo.palette);                                      // reveal (data.005)
  place(sheet, 2, map_with_glass(geo.map, geo.glass, 52, 100), geo.palette);  // the tour (data.003)
  place(sheet, 3, map_with_glass(geo.map, geo.glass, 200, 60), geo.palette);
  Image spot = map_with_glass(geo.map, geo.glass, 101, 16);
  blit(spot, crop(geo.spot, 0, 0, 58, 45), 101, 16, 0);
  place(sheet, 4, spot, geo.palette);  // spot picture (data.004)
  const Image bands = dissolved(geo.map);
  place(sheet, 5, bands, geo.palette);
  Image blink = bands;
  blit(blink, crop(geo.banner, 0, 0, 235, 65), 42, 67, 0);
  place(sheet, 6, blink, geo.palette);  // blink picture (data.006)
  // The raw pictures of the glass, spot and banner files.
  Image raw(TILE_W, TILE_H, 0);
  blit(raw, geo.glass, 0, 0, -1);
  blit(raw, geo.spot, 0, 50, -1);
  blit(raw, geo.banner, 0, 100, -1);
  place(sheet, 7, raw, geo.palette);
  // City: the two files, then the window at both ends of its travel.
  place(sheet, 8, city.layers, city.palette);
  place(sheet, 9, city.backdrop, city.palette);
  place(sheet, 10, city_screen(city, 0, false), city.palette);
  Palette glowing = city.palette;
  glowing[CITY_SIGN].r = 46;
  place(sheet, 11, city_screen(city, 160, true), glowing);
  place(sheet, 12, city_screen(patched(city), 80, false), rotated(city.palette, 2));
  place(sheet, 13, city_screen(patched(city), 160, false), rotated(city.palette, 4));

  std::vector<uint8_t> big(static_cast<size_t>(sheet.width * SCALE * sheet.height * SCALE * 3));
  for (int y = 0; y < sheet.height * SCALE; ++y) {
    for (int x = 0; x < sheet.width * SCALE; ++x) {
      const size_t s = static_cast<size_t>(((y / SCALE) * sheet.width + x / SCALE) * 3);
      const size_t d = static_cast<size_t>((y * sheet.width * SCALE + x) * 3);
      big[d] = sheet.rgb[s];
      big[d + 1] = sheet.rgb[s + 1];
      big[d + 2] = sheet.rgb[s + 2];
    }
  }
  write_png(path, sheet.width * SCALE, sheet.height * SCALE, big);
}

}  // namespace assets
