// SPDX-License-Identifier: MIT
// The Geography pictures: the world map, the magnifying glass, the spot
// picture and the banner, all under one palette.
#include <algorithm>
#include <cmath>

#include "font.h"
#include "pictures.h"

namespace assets {

namespace {

constexpr int MAP_W = 320;
constexpr int MAP_H = 200;
constexpr int BORDER = 4;
constexpr uint8_t SEA_DEEPEST = 16;
constexpr uint8_t SHORE = 24;
constexpr uint8_t GRID = 25;   // four steps, 25..28
constexpr uint8_t FRAME = 32;  // six steps, 32..37
constexpr uint8_t PAPER = 38;
constexpr uint8_t NEEDLE = 39;
constexpr uint8_t PARCHMENT = 96;  // twelve steps, 96..107
constexpr uint8_t INK = 108;       // six steps, 108..113
constexpr uint8_t INK_SHADOW = 114;

// Sea depth bands: the sea takes ramp entry k while its distance from the
// nearest land (in pixels) is at most depth_limit[k], counting from the shore.
constexpr int depth_limit[] = {1, 3, 6, 10, 15, 21, 28, 36};

// Graticule: meridians and parallels every 40 pixels.
constexpr int GRID_STEP = 40;
constexpr int GRID_X0 = 0;
constexpr int GRID_Y0 = 20;

// Compass rose, in open water south-west of Vesper.
constexpr int COMPASS_X = 36;
constexpr int COMPASS_Y = 153;

bool is_land(uint8_t c) {
  return c == MAP_LOWLAND || c == MAP_HIGHLAND || c == MAP_FEATURE;
}

// Distance of every pixel from the nearest land pixel (chamfer 3-4, in thirds).
std::vector<int> land_distance(const Image& map) {
  const int inf = 1 << 20;
  std::vector<int> d(map.pixels.size(), inf);
  auto idx = [&](int x, int y) { return static_cast<size_t>(y * map.width + x); };
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x)
      if (is_land(map.at(x, y))) d[idx(x, y)] = 0;
  auto relax = [&](int x, int y, int nx, int ny, int cost) {
    if (nx < 0 || ny < 0 || nx >= map.width || ny >= map.height) return;
    d[idx(x, y)] = std::min(d[idx(x, y)], d[idx(nx, ny)] + cost);
  };
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      relax(x, y, x - 1, y, 3);
      relax(x, y, x, y - 1, 3);
      relax(x, y, x - 1, y - 1, 4);
      relax(x, y, x + 1, y - 1, 4);
    }
  }
  for (int y = map.height - 1; y >= 0; --y) {
    for (int x = map.width - 1; x >= 0; --x) {
      relax(x, y, x + 1, y, 3);
      relax(x, y, x, y + 1, 3);
      relax(x, y, x + 1, y + 1, 4);
      relax(x, y, x - 1, y + 1, 4);
    }
  }
  return d;
}

void paint_sea(Image& map) {
  const std::vector<int> d = land_distance(map);
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      if (is_land(map.at(x, y))) continue;
      const int dist = (d[static_cast<size_t>(y * map.width + x)] + 2) / 3;
      int band = 0;
      while (band < 8 && dist > depth_limit[band]) ++band;
      // band 0 is the shore line; the last band the open ocean.
      map.at(x, y) = band == 0 ? SHORE : static_cast<uint8_t>(SEA_DEEPEST + 8 - band);
    }
  }
}

// Dotted meridians and parallels over the open sea, a shade lighter than the water.
void paint_graticule(Image& map) {
  for (int y = BORDER; y < MAP_H - BORDER; ++y) {
    for (int x = BORDER; x < MAP_W - BORDER; ++x) {
      const uint8_t c = map.at(x, y);
      if (c < SEA_DEEPEST || c >= SHORE - 1) continue;  // land, shore and shallows stay clear
      const bool meridian = (x - GRID_X0) % GRID_STEP == 0 && y % 2 == 0;
      const bool parallel = (y - GRID_Y0) % GRID_STEP == 0 && x % 2 == 0;
      if (meridian || parallel) {
        map.at(x, y) = static_cast<uint8_t>(GRID + std::min(3, (c - SEA_DEEPEST) / 2));
      }
    }
  }
}

// A four-pointed compass star in a ring; north arm in the needle colour.
void paint_compass(Image& map) {
  const int cx = COMPASS_X;
  const int cy = COMPASS_Y;
  for (int y = cy - 11; y <= cy + 11; ++y) {
    for (int x = cx - 13; x <= cx + 13; ++x) {
      const double dx = (x - cx) / 1.2;
      const double dy = y - cy;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r >= 8.0 && r < 9.0) map.put(x, y, FRAME + 3);
    }
  }
  // Arms: each a pair of wedges, the lit half in paper (the north arm in the
  // needle colour) and the other half in shade; shorter wood arms between them.
  struct Arm {
    double tx, ty;  // tip, relative to the centre
    double sx, sy;  // half the base, across the arm
    bool main;
  };
  const Arm arms[] = {
      {0, -11, 3, 0, true},       {0, 11, -3, 0, true},       {-13, 0, 0, -2.5, true},
      {13, 0, 0, 2.5, true},      {-7, -6, 1.5, -1.5, false}, {7, -6, 1.5, 1.5, false},
      {-7, 6, -1.5, -1.5, false}, {7, 6, -1.5, 1.5, false},
  };
  const double ox = cx + 0.5;
  const double oy = cy + 0.5;
  for (int pass = 0; pass < 2; ++pass) {  // the diagonal arms first, the main ones over them
    for (int i = 0; i < 8; ++i) {
      const Arm& a = arms[i];
      if (a.main != (pass == 1)) continue;
      const uint8_t lit = !a.main ? static_cast<uint8_t>(FRAME + 5) : i == 0 ? NEEDLE : PAPER;
      const uint8_t shade = static_cast<uint8_t>(a.main ? FRAME + 2 : FRAME + 3);
      fill_polygon(map, {{ox + a.tx, oy + a.ty}, {ox - a.sx, oy - a.sy}, {ox, oy}}, lit);
      fill_polygon(map, {{ox + a.tx, oy + a.ty}, {ox + a.sx, oy + a.sy}, {ox, oy}}, shade);
    }
  }
  map.put(cx, cy, FRAME + 5);
}

// A wooden border with a gold bevel and a chequered scale along it.
void paint_border(Image& map) {
  for (int y = 0; y < MAP_H; ++y) {
    for (int x = 0; x < MAP_W; ++x) {
      const int ring = std::min(std::min(x, y), std::min(MAP_W - 1 - x, MAP_H - 1 - y));
      if (ring >= BORDER) continue;
      uint8_t c = FRAME;
      if (ring == 1) c = FRAME + 5;
      if (ring == 2) {
        // Chequered scale: alternate paper and wood every 10 pixels along each side.
        const int along = (y == 2 || y == MAP_H - 3) ? x : y;
        c = (along / 10) % 2 == 0 ? PAPER : static_cast<uint8_t>(FRAME + 1);
      }
      if (ring == 3) c = FRAME + 2;
      map.at(x, y) = c;
    }
  }
}

Image make_map(const std::string& asset_dir, const PaletteTable& pal) {
  Image map(MAP_W, MAP_H, SEA_DEEPEST);
  paint_shapes(map, asset_dir + "/geography/world.txt", pal);
  paint_sea(map);
  paint_graticule(map);
  paint_shapes(map, asset_dir + "/geography/decor.txt", pal);
  paint_compass(map);
  paint_border(map);
  return map;
}

// The glass's text art: 'R' rim and handle, 'L' lens, '.' outside.
std::vector<std::string> glass_art(const std::string& asset_dir) {
  std::vector<std::string> art = read_text_art(asset_dir + "/geography/glass.txt");
  if (art.size() != 45) fail("glass.txt must have 45 rows");
  for (const std::string& row : art)
    if (row.size() != 58) fail("glass.txt rows must be 58 wide");
  return art;
}

Image make_glass(const std::vector<std::string>& art) {
  Image img(320, 48, 0);
  for (int r = 0; r < 45; ++r) {
    for (int k = 0; k < 58; ++k) {
      const char ch = art[static_cast<size_t>(r)][static_cast<size_t>(k)];
      if (ch == 'R') img.at(k, r) = GLASS_RIM;
      if (ch == 'L') img.at(k, r) = GLASS_LENS;
    }
  }
  return img;
}

Image make_spot(const std::string& asset_dir, const std::vector<std::string>& art,
                const PaletteTable& pal) {
  Image view(58, 45, 0);
  paint_shapes(view, asset_dir + "/geography/spot.txt", pal);
  Image img(320, 48, 0);
  for (int r = 0; r < 45; ++r) {
    for (int k = 0; k < 58; ++k) {
      const char ch = art[static_cast<size_t>(r)][static_cast<size_t>(k)];
      if (ch == 'R') img.at(k, r) = GLASS_RIM;
      if (ch == 'L') img.at(k, r) = view.at(k, r) ? view.at(k, r) : uint8_t{176};
    }
  }
  return img;
}

// One rolled end of the scroll: a vertical cylinder lit from the upper left.
void paint_roll(Image& img, int x0, int x1, int y0, int y1) {
  const int w = x1 - x0 + 1;
  for (int x = x0; x <= x1; ++x) {
    const double t = (x - x0 + 0.5) / w;                   // 0..1 across the roll
    const double light = 1.0 - std::fabs(t - 0.35) * 1.7;  // brightest a third in
    const int shade = std::clamp(static_cast<int>(std::lround(light * 11.0)), 1, 11);
    for (int y = y0; y <= y1; ++y) img.put(x, y, static_cast<uint8_t>(PARCHMENT + shade));
  }
  const double cx = (x0 + x1 + 1) / 2.0;
  const double rx = w / 2.0;
  // Caps: the spiral of the rolled paper seen end-on, top and bottom.
  fill_ellipse(img, cx, y0 + 0.5, rx, 3.0, PARCHMENT + 2);
  fill_ellipse(img, cx, y0 + 0.5, rx - 3, 1.6, PARCHMENT + 5);
  fill_ellipse(img, cx, y0 + 0.5, 1.5, 0.9, PARCHMENT);
  fill_ellipse(img, cx, y1 + 0.5, rx, 3.0, PARCHMENT + 1);
  fill_ellipse(img, cx, y1 + 0.5, rx - 3, 1.6, PARCHMENT + 4);
  fill_ellipse(img, cx, y1 + 0.5, 1.5, 0.9, PARCHMENT);
}

// Outlines every non-zero area of `img` within the box with `c` on its transparent side.
void outline(Image& img, int x0, int y0, int x1, int y1, uint8_t c) {
  Image copy = img;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (copy.at(x, y) != 0) continue;
      bool touches = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if ((dx == 0 || dy == 0) && copy.inside(x + dx, y + dy) && x + dx >= x0 && x + dx <= x1 &&
              y + dy >= y0 && y + dy <= y1 && copy.at(x + dx, y + dy) != 0)
            touches = true;
      if (touches) img.at(x, y) = c;
    }
  }
}

Image make_banner(const std::vector<uint8_t>& font) {
  constexpr int W = 235;
  constexpr int H = 65;
  Image img(320, 68, 0);
  // The sheet between the rolls, lighter towards the top where the light falls.
  for (int y = 9; y <= 55; ++y) {
    const int shade = 11 - (y - 9) * 5 / 47;
    for (int x = 16; x <= W - 17; ++x) img.at(x, y) = static_cast<uint8_t>(PARCHMENT + shade);
  }
  for (int x = 16; x <= W - 17; ++x) {
    img.at(x, 9) = PARCHMENT + 5;  // upper edge catches less light than the sheet
    img.at(x, 55) = PARCHMENT + 2;
  }
  paint_roll(img, 3, 20, 5, 59);
  paint_roll(img, W - 21, W - 4, 5, 59);
  // The title with a soft shadow pressed into the paper.
  const std::string title = "GEOGRAPHY";
  const int tx = (W - 16 * static_cast<int>(title.size())) / 2;
  draw_title(img, font, tx + 1, 13, title, PARCHMENT + 3, PARCHMENT + 3);
  draw_title(img, font, tx, 12, title, INK + 3, INK + 5);
  // Legend: the three climate bands the map now shows.
  const uint8_t bands[] = {BAND_NORTH, BAND_MIDDLE, BAND_SOUTH};
  for (int i = 0; i < 3; ++i) {
    const int bx = 63 + i * 38;
    fill_rect(img, bx, 40, bx + 30, 48, INK_SHADOW);
    fill_rect(img, bx + 1, 41, bx + 29, 47, bands[i]);
  }
  outline(img, 0, 0, W - 1, H - 1, INK_SHADOW);
  return img;
}

}  // namespace

void draw_title(Image& img, const std::vector<uint8_t>& font, int x, int y, const std::string& text,
                uint8_t body, uint8_t highlight) {
  for (size_t n = 0; n < text.size(); ++n) {
    const char ch = text[n];
    if (ch < 'A' || ch > 'Z') continue;
    for (int r = 0; r < GLYPH_ROWS; ++r) {
      for (int k = 0; k < GLYPH_COLUMNS; ++k) {
        const uint8_t cell = font_cell(font, ch, r, k);
        const int px = x + 16 * static_cast<int>(n) + k;
        if (cell == CELL_BODY) img.put(px, y + r, body);
        if (cell == CELL_HIGHLIGHT) img.put(px, y + r, highlight);
      }
    }
  }
}

GeographyPictures make_geography(const std::string& asset_dir, const std::vector<uint8_t>& font) {
  const PaletteTable pal = read_palette(asset_dir + "/palettes/geography.txt");
  const std::vector<std::string> art = glass_art(asset_dir);
  GeographyPictures g;
  g.palette = pal.colours;
  g.map = make_map(asset_dir, pal);
  g.glass = make_glass(art);
  g.spot = make_spot(asset_dir, art, pal);
  g.banner = make_banner(font);
  return g;
}

}  // namespace assets
