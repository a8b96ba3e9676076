// SPDX-License-Identifier: MIT
// The City pictures: a harbour at night seen through three layers. The far
// layer (data.002) holds the sky, the moon, a distant skyline and the water;
// the middle layer (data.001, rows 100-199) a row of towers on the quay; the
// near layer (data.001, rows 0-99) a suspension bridge with a chase of lamps
// along its cable and a brick house with a shop at its foot.
#include <algorithm>
#include <cmath>

#include "font.h"
#include "pictures.h"

namespace assets {

namespace {

constexpr int W = 320;
constexpr int LAYER_H = 100;
constexpr int MIDDLE_TOP = 100;  // first row of the middle layer in data.001

// Palette entries, named as in assets/palettes/city.txt.
struct CityColours {
  int sky, moon, star, skyline, farlight, water, glint;
  int stone, brick, lamplight, quay;
  int steel, redbrick, darkglass, warmglass, awning, awningstripe, shopdark, shoplit, goods, beacon;
};

CityColours colours_of(const PaletteTable& pal) {
  auto c = [&](const char* name) { return colour_of(name, pal); };
  return {c("sky"),    c("moon"),         c("star"),     c("skyline"),   c("farlight"),
          c("water"),  c("glint"),        c("stone"),    c("brick"),     c("lamplight"),
          c("quay"),   c("steel"),        c("redbrick"), c("darkglass"), c("warmglass"),
          c("awning"), c("awningstripe"), c("shopdark"), c("shoplit"),   c("goods"),
          c("beacon")};
}

uint8_t u8(int v) {
  return static_cast<uint8_t>(v);
}

// A small hash of a position: which windows are lit, never random between runs.
uint32_t hash(int a, int b, uint32_t salt) {
  uint32_t h = static_cast<uint32_t>(a) * 73856093u ^ static_cast<uint32_t>(b) * 19349663u ^ salt;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// --- far layer -------------------------------------------------------------

constexpr int HORIZON = 80;  // first row of water
constexpr int MOON_X = 180;
constexpr int MOON_Y = 20;

void paint_far(Image& img, const CityColours& c) {
  vertical_ramp(img, 0, 0, W - 1, HORIZON - 1, c.sky, c.sky + 31);
  // Stars, dimmer towards the horizon haze; a few bright ones get a cross.
  Rng rng(2024);
  for (int i = 0; i < 90; ++i) {
    const int x = rng.below(W);
    const int y = rng.below(58);
    const int bright = rng.below(10);
    const int level = bright == 0 ? 3 : (y < 30 ? 1 + rng.below(2) : rng.below(2));
    img.at(x, y) = u8(c.star + level);
    if (bright == 0 && x > 0 && x < W - 1 && y > 0) {
      img.at(x - 1, y) = img.at(x + 1, y) = img.at(x, y - 1) = img.at(x, y + 1) = u8(c.star + 1);
    }
  }
  // The moon: lit from the left, a few darker seas on its face; pixels are
  // taller than wide on the screen, so it is drawn wider than high.
  for (int y = MOON_Y - 9; y <= MOON_Y + 9; ++y) {
    for (int x = MOON_X - 11; x <= MOON_X + 11; ++x) {
      const double dx = (x + 0.5 - MOON_X) / 10.8;
      const double dy = (y + 0.5 - MOON_Y) / 9.0;
      const double r2 = dx * dx + dy * dy;
      if (r2 > 1.0) {
        if (r2 < 1.35) img.at(x, y) = u8(std::max<int>(img.at(x, y), c.sky + 14));  // halo
        continue;
      }
      const double lit = 0.55 - dx * 0.5 - dy * 0.2 + std::sqrt(1.0 - r2) * 0.35;
      img.at(x, y) = u8(c.moon + std::clamp(static_cast<int>(lit * 4.0), 0, 3));
    }
  }
  fill_ellipse(img, MOON_X + 3.5, MOON_Y - 1.5, 2.6, 2.0, u8(c.moon + 1));
  fill_ellipse(img, MOON_X - 2.5, MOON_Y + 3.5, 2.0, 1.6, u8(c.moon + 2));
  fill_ellipse(img, MOON_X + 5.5, MOON_Y + 4.5, 1.6, 1.2, u8(c.moon));
  // Distant skyline on the far shore.
  Rng towers(77);
  int x = 0;
  while (x < W) {
    const int w = 6 + towers.below(12);
    const int top = HORIZON - 6 - towers.below(20);
    const int shade = towers.below(3);
    fill_rect(img, x, top, x + w - 1, HORIZON - 1, u8(c.skyline + shade));
    if (towers.below(4) == 0) {
      // A mast with a light on top.
      const int mx = x + w / 2;
      fill_rect(img, mx, top - 6, mx, top - 1, u8(c.skyline + shade));
      img.at(mx, top - 7) = u8(c.beacon);
    }
    for (int wy = top + 2; wy < HORIZON - 2; wy += 3)
      for (int wx = x + 1; wx < x + w - 1; wx += 2)
        if (hash(wx, wy, 5) % 9 == 0)
          img.at(wx, wy) = u8(c.farlight + static_cast<int>(hash(wx, wy, 6) % 2));
    x += w + (towers.below(3) == 0 ? towers.below(5) : 0);
  }
  // Water: darker towards the viewer, with the moon's path broken into ripples.
  vertical_ramp(img, 0, HORIZON, W - 1, LAYER_H - 1, c.water, c.water + 7);
  for (int y = HORIZON; y < LAYER_H; ++y) {
    const int depth = y - HORIZON;
    // Ripple highlights: every other row a few short dashes, spread wider
    // towards the shore and brighter near the middle of the moon's path.
    if (depth % 2 == 0) {
      const int spread = 4 + depth * 3 / 2;
      for (int k = 0; k < 3 + depth / 4; ++k) {
        const uint32_t h = hash(k, y, 11);
        const int mid =
            MOON_X - spread + static_cast<int>(h % static_cast<uint32_t>(2 * spread + 1));
        const int len = 2 + static_cast<int>((h >> 8) % 4);
        const int level = 3 - std::min(3, std::abs(mid - MOON_X) * 4 / (spread + 1));
        for (int x2 = mid - len / 2; x2 < mid - len / 2 + len; ++x2)
          img.put(x2, y, u8(c.glint + level));
      }
    }
    // Reflected lights of the far shore: faint dashes below some windows.
    if (depth < 6) {
      for (int x2 = 0; x2 < W; ++x2)
        if (hash(x2, y, 17) % 41 == 0) img.at(x2, y) = u8(c.farlight);
    }
  }
}

// --- middle layer ----------------------------------------------------------

constexpr int QUAY = 84;  // middle-layer row of the quay's top

void paint_tower(Image& img, int x0, int w, int top, int tint, const CityColours& c,
                 uint32_t salt) {
  const int y0 = MIDDLE_TOP + top;
  const int y1 = MIDDLE_TOP + QUAY - 1;
  // Lit face, a shadowed right side and a bright roof edge.
  fill_rect(img, x0, y0, x0 + w - 1, y1, u8(tint + 2));
  fill_rect(img, x0 + w - 3, y0, x0 + w - 1, y1, u8(tint + 1));
  fill_rect(img, x0, y0, x0 + w - 1, y0, u8(tint + 3));
  img.at(x0 + w - 1, y0) = u8(tint + 2);
  // Windows in a grid, some lit.
  for (int wy = y0 + 3; wy + 1 < y1 - 1; wy += 4) {
    for (int wx = x0 + 2; wx + 1 < x0 + w - 3; wx += 3) {
      const uint32_t h = hash(wx, wy, salt);
      const bool lit = h % 7 < 2;
      const uint8_t col = lit ? u8(c.lamplight + 2 + static_cast<int>(h % 2)) : u8(tint);
      img.at(wx, wy) = col;
      img.at(wx, wy + 1) = lit ? u8(c.lamplight + static_cast<int>(h % 2)) : u8(tint);
    }
  }
}

void paint_middle(Image& img, const CityColours& c) {
  // Towers along the quay, seen through the window in columns 0-239.
  struct Tower {
    int x, w, top, kind;  // kind 0: stone, 1: brick
  };
  constexpr Tower towers[] = {
      {0, 20, 56, 0},   {18, 16, 68, 1},  {33, 24, 46, 0},  {56, 14, 62, 1},  {69, 22, 38, 0},
      {90, 18, 60, 1},  {107, 26, 50, 0}, {132, 16, 66, 1}, {147, 20, 42, 0}, {166, 24, 58, 1},
      {189, 18, 48, 0}, {206, 22, 64, 1}, {227, 13, 52, 0},
  };
  for (const Tower& t : towers) {
    const int tint = t.kind == 0 ? c.stone : c.brick;
    paint_tower(img, t.x, t.w, t.top, tint, c, static_cast<uint32_t>(t.x * 7 + 3));
    // Roof furniture on some: a water tank or an aerial.
    if (t.w >= 20) {
      const int ax = t.x + t.w / 3;
      const int ay = MIDDLE_TOP + t.top;
      fill_rect(img, ax, ay - 8, ax, ay - 1, u8(tint + 1));
      img.at(ax, ay - 9) = u8(c.beacon);
    } else {
      const int tx = t.x + 3;
      const int ty = MIDDLE_TOP + t.top;
      fill_rect(img, tx, ty - 4, tx + 4, ty - 2, u8(tint + 1));
      fill_rect(img, tx + 1, ty - 1, tx + 1, ty - 1, u8(tint));
      fill_rect(img, tx + 3, ty - 1, tx + 3, ty - 1, u8(tint));
    }
  }
  // The quay wall, its lit coping and a row of bollard lamps.
  fill_rect(img, 0, MIDDLE_TOP + QUAY, 239, MIDDLE_TOP + QUAY + 3, u8(c.quay + 1));
  fill_rect(img, 0, MIDDLE_TOP + QUAY, 239, MIDDLE_TOP + QUAY, u8(c.quay + 3));
  fill_rect(img, 0, MIDDLE_TOP + QUAY + 3, 239, MIDDLE_TOP + QUAY + 3, u8(c.quay));
  for (int x = 6; x < 240; x += 12) img.at(x, MIDDLE_TOP + QUAY - 1) = u8(c.lamplight + 3);
  // Lamp reflections in the water below the quay.
  for (int x = 6; x < 240; x += 12) {
    img.at(x, MIDDLE_TOP + QUAY + 5) = u8(c.lamplight + 1);
    img.at(x, MIDDLE_TOP + QUAY + 7) = u8(c.lamplight);
    img.at(x + 1, MIDDLE_TOP + QUAY + 9) = u8(c.lamplight);
  }
}

// --- near layer ------------------------------------------------------------

constexpr int DECK = 70;  // top row of the bridge deck
constexpr int TOWER_TOP = 14;
constexpr int TOWER_X[] = {58, 198};  // left leg of each bridge tower
constexpr int HOUSE_X = 262;          // the brick house on the right bank
constexpr int HOUSE_TOP = 20;
constexpr int SHOP_X = 291;  // the shop window (the flash's detail goes here)
constexpr int SHOP_Y = 91;
constexpr int DETAIL_Y = 105;  // where data.001 keeps the shop lit (middle layer, unseen)

// Height of the main cable at column x.
double cable_y(double x) {
  const double t0 = TOWER_X[0] + 3.5;
  const double t1 = TOWER_X[1] + 3.5;
  if (x <= t0) {
    const double u = (t0 - x) / t0;  // side span from the left edge
    return TOWER_TOP + 2 + u * u * 34.0;
  }
  if (x >= t1) {
    const double u = (x - t1) / (HOUSE_X + 4 - t1);
    return TOWER_TOP + 2 + u * u * 30.0;
  }
  const double mid = (t0 + t1) / 2;
  const double u = (x - mid) / (mid - t0);
  return DECK - 8 + (u * u) * (TOWER_TOP + 2 - (DECK - 8));
}

// The shop front's 23 x 9 window at (x, y): unlit glass, or lit with goods on shelves.
void paint_shop_window(Image& img, int x, int y, bool lit, const CityColours& c) {
  for (int r = 0; r < 9; ++r) {
    for (int k = 0; k < 23; ++k) {
      uint8_t v;
      const bool frame = r == 0 || k == 0 || k == 22 || k == 11;
      if (frame) {
        v = u8(c.redbrick);
      } else if (lit) {
        v = u8(c.shoplit + 3 - std::min(3, r / 2));  // the lamp hangs at the top
        if (r == 4 || r == 8) v = u8(c.goods);       // shelf boards
        if ((r == 3 || r == 7) && (k % 3 != 0)) v = u8(c.shoplit + (k % 2));  // goods on them
      } else {
        v = u8(c.shopdark + (k + r < 9 ? 2 : (k + r < 14 ? 1 : 0)));  // a faint reflection
      }
      img.at(x + k, y + r) = v;
    }
  }
}

void paint_house(Image& img, const CityColours& c) {
  const int x0 = HOUSE_X;
  const int x1 = W - 1;
  fill_rect(img, x0, HOUSE_TOP, x1, LAYER_H - 1, u8(c.redbrick + 4));
  // Light from the moon on the left: a lit corner, darker towards the right.
  fill_rect(img, x0, HOUSE_TOP, x0 + 1, LAYER_H - 1, u8(c.redbrick + 6));
  for (int y = HOUSE_TOP; y < LAYER_H; ++y)
    for (int x = x0 + 2; x <= x1; ++x)
      if ((y + (x / 4) * 2) % 4 == 0 && x % 4 == 0) img.at(x, y) = u8(c.redbrick + 3);  // bond
  // Cornice and roof.
  fill_rect(img, x0 - 2, HOUSE_TOP - 3, x1, HOUSE_TOP - 1, u8(c.redbrick + 2));
  fill_rect(img, x0 - 2, HOUSE_TOP - 3, x1, HOUSE_TOP - 3, u8(c.redbrick + 7));
  fill_rect(img, x0 + 6, HOUSE_TOP - 9, x0 + 10, HOUSE_TOP - 4, u8(c.redbrick + 1));  // chimney
  // Windows with sills, some lit.
  for (int wy = HOUSE_TOP + 6; wy < 78; wy += 14) {
    for (int wx = x0 + 6; wx + 7 < x1; wx += 13) {
      const bool lit = hash(wx, wy, 31) % 3 == 0;
      fill_rect(img, wx - 1, wy - 1, wx + 7, wy + 9, u8(c.redbrick + 1));
      for (int r = 0; r < 9; ++r)
        for (int k = 0; k < 7; ++k)
          img.at(wx + k, wy + r) =
              lit ? u8(c.warmglass + (r < 4 ? 1 : 0)) : u8(c.darkglass + (k + r < 6 ? 1 : 0));
      fill_rect(img, wx + 3, wy, wx + 3, wy + 8, u8(c.redbrick + 1));  // glazing bar
      fill_rect(img, wx, wy + 4, wx + 6, wy + 4, u8(c.redbrick + 1));
      fill_rect(img, wx - 2, wy + 10, wx + 8, wy + 10, u8(c.redbrick + 7));  // sill
    }
  }
  // Shop front: a striped awning over the window, a door on its left.
  for (int x = SHOP_X - 3; x <= SHOP_X + 25; ++x) {
    const uint8_t stripe = (x / 3) % 2 ? u8(c.awning) : u8(c.awningstripe);
    img.at(x, SHOP_Y - 4) = u8(c.redbrick + 1);
    img.at(x, SHOP_Y - 3) = stripe;
    img.at(x, SHOP_Y - 2) = stripe;
    if (x % 3 != 2) img.at(x, SHOP_Y - 1) = stripe;  // scalloped edge
  }
  fill_rect(img, SHOP_X - 17, SHOP_Y - 6, SHOP_X - 8, LAYER_H - 1, u8(c.redbrick + 1));
  fill_rect(img, SHOP_X - 16, SHOP_Y - 5, SHOP_X - 9, LAYER_H - 1, u8(c.shopdark + 1));
  img.at(SHOP_X - 10, SHOP_Y + 3) = u8(c.lamplight + 3);  // door handle
  paint_shop_window(img, SHOP_X, SHOP_Y, false, c);
}

void paint_bridge(Image& img, const CityColours& c) {
  // Towers: two legs joined by braces, standing in the water.
  for (int tx : TOWER_X) {
    for (int leg = 0; leg < 2; ++leg) {
      const int lx = tx + leg * 5;
      fill_rect(img, lx, TOWER_TOP, lx + 1, LAYER_H - 1, u8(c.steel + 4));
      fill_rect(img, lx + 1, TOWER_TOP, lx + 1, LAYER_H - 1, u8(c.steel + 2));
    }
    for (int by = TOWER_TOP + 6; by < DECK; by += 14)
      fill_rect(img, tx, by, tx + 6, by + 1, u8(c.steel + 3));
    fill_rect(img, tx - 1, TOWER_TOP - 2, tx + 7, TOWER_TOP - 1, u8(c.steel + 5));
    img.at(tx + 3, TOWER_TOP - 3) = u8(c.beacon);
  }
  // Deck: lit top edge, body, a lattice girder below.
  const int deck_end = HOUSE_X - 1;
  fill_rect(img, 0, DECK, deck_end, DECK + 3, u8(c.steel + 3));
  fill_rect(img, 0, DECK, deck_end, DECK, u8(c.steel + 6));
  fill_rect(img, 0, DECK + 3, deck_end, DECK + 3, u8(c.steel + 1));
  for (int x = 0; x <= deck_end; ++x) {
    for (int r = 0; r < 5; ++r) {
      const bool chord = r == 4;
      const bool diagonal = (x + r) % 8 == 0 || (x - r + 64) % 8 == 0;
      if (chord || diagonal) img.at(x, DECK + 4 + r) = u8(c.steel + 2);
    }
  }
  // Cable, hangers and the chase lamps riding on the cable.
  int lamp = 0;
  for (int x = 0; x <= deck_end + 4; ++x) {
    const int y = static_cast<int>(std::lround(cable_y(x + 0.5)));
    const int y2 = static_cast<int>(std::lround(cable_y(x + 1.5)));
    for (int yy = std::min(y, y2); yy <= std::max(y, y2); ++yy) img.put(x, yy, u8(c.steel + 5));
    if (x % 6 == 2 && y < DECK - 1) fill_rect(img, x, y + 1, x, DECK - 1, u8(c.steel));
  }
  for (int x = 3; x <= deck_end; x += 6) {
    if (x >= TOWER_X[0] - 1 && x <= TOWER_X[0] + 7) continue;
    if (x >= TOWER_X[1] - 1 && x <= TOWER_X[1] + 7) continue;
    const int y = static_cast<int>(std::lround(cable_y(x + 0.5)));
    // Consecutive lamps take consecutive chase entries, so the rotation runs along the cable.
    const uint8_t col = u8(CITY_LIGHT_FIRST + lamp % CITY_LIGHTS);
    img.put(x, y - 1, col);
    img.put(x + 1, y - 1, col);
    img.put(x, y, col);
    img.put(x + 1, y, col);
    ++lamp;
  }
  // The same chase along the deck railing, a lamp every 8 pixels.
  lamp = 0;
  for (int x = 4; x <= deck_end; x += 8) {
    if ((x >= TOWER_X[0] - 1 && x <= TOWER_X[0] + 7) ||
        (x >= TOWER_X[1] - 1 && x <= TOWER_X[1] + 7)) {
      ++lamp;
      continue;
    }
    fill_rect(img, x, DECK - 4, x, DECK - 1, u8(c.steel + 2));
    img.at(x, DECK - 5) = u8(CITY_LIGHT_FIRST + lamp % CITY_LIGHTS);
    img.at(x - 1, DECK - 5) = u8(CITY_LIGHT_FIRST + lamp % CITY_LIGHTS);
    ++lamp;
  }
}

// The neon sign: the outlines of the letters and a frame, all in the sign colour.
void paint_sign(Image& img, const std::vector<uint8_t>& font) {
  constexpr int SX = 250;
  constexpr int SY = 133;
  constexpr int SW = 68;
  constexpr int SH = 23;
  Image mask(SW, SH, 0);
  const std::string word = "BAR";
  draw_title(mask, font, (SW - 16 * static_cast<int>(word.size())) / 2, 2, word, 1, 1);
  for (int y = 0; y < SH; ++y) {
    for (int x = 0; x < SW; ++x) {
      const bool in = mask.at(x, y) != 0;
      const bool edge =
          in && (x == 0 || y == 0 || x == SW - 1 || y == SH - 1 || !mask.at(x - 1, y) ||
                 !mask.at(x + 1, y) || !mask.at(x, y - 1) || !mask.at(x, y + 1));
      // A tube frame with rounded corners round the word.
      const bool frame_row = (y == 0 || y == SH - 1) && x >= 2 && x <= SW - 3;
      const bool frame_col = (x == 0 || x == SW - 1) && y >= 2 && y <= SH - 3;
      const bool corner = (x == 1 || x == SW - 2) && (y == 1 || y == SH - 2);
      if (edge || frame_row || frame_col || corner) img.at(SX + x, SY + y) = CITY_SIGN;
    }
  }
}

}  // namespace

CityPictures make_city(const std::string& asset_dir, const std::vector<uint8_t>& font) {
  const PaletteTable pal = read_palette(asset_dir + "/palettes/city.txt");
  const CityColours c = colours_of(pal);
  CityPictures city;
  city.palette = pal.colours;
  city.backdrop = Image(W, 200, 0);
  paint_far(city.backdrop, c);
  city.layers = Image(W, 200, 0);
  paint_middle(city.layers, c);
  paint_bridge(city.layers, c);
  paint_house(city.layers, c);
  paint_sign(city.layers, font);
  // The lit shop, kept where the window never looks; the flash copies it in.
  paint_shop_window(city.layers, SHOP_X, DETAIL_Y, true, c);
  return city;
}

}  // namespace assets
