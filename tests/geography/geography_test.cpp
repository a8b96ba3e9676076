// SPDX-License-Identifier: MIT
// The Geography scene on the emulated PC: the glass tour, the lens, the
// dissolve, the events, the failure paths and the scene's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "graphics/frame.h"
#include "graphics/pcx.h"
#include "graphics/screen.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "scenes/geography.h"
#include "support/files.h"
#include "support/pcx_fixture.h"
#include "support/probe.h"
#include "support/script_clock.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 320;
constexpr int H = 200;
// Colour roles of the map and the pictures.
constexpr uint8_t SEA = 40;
constexpr uint8_t LAND = 251;
constexpr uint8_t COAST = 1;
constexpr uint8_t SNOW = 255;
constexpr uint8_t LENS_VALUE = 7;  // any value but 0 and 250 marks a lens pixel
constexpr uint8_t SPOT_INNER = 200;
// A pixel of the glass frame and one of its lens in the fixture glass.
constexpr int FRAME_DX = 47;
constexpr int FRAME_DY = 20;

const char* const SPRITE_MESSAGE = "\nError: couldn't allocate memory for sprite...\n";
const char* const SCREEN_BUFFER_MESSAGE = "\nError: couldn't allocate screen buffer..\n";
const char* const BLINK_MESSAGE = "\nError: couldn't allocate memory..\n";

struct Picture {
  int width;
  int height;
  std::vector<uint8_t> pixels;
};

std::vector<uint8_t> grey_palette() {
  std::vector<uint8_t> p(768);
  for (int i = 0; i < 256; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = static_cast<uint8_t>(i);
  return p;
}

void set_colour(std::vector<uint8_t>& p, int i, int r, int g, int b) {
  p[3 * i] = static_cast<uint8_t>(r);
  p[3 * i + 1] = static_cast<uint8_t>(g);
  p[3 * i + 2] = static_cast<uint8_t>(b);
}

// The map: sea, two islands of land with a coast line, snow on the second.
Picture fixture_map() {
  Picture m{W, H, std::vector<uint8_t>(W * H, SEA)};
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const double e = std::pow((x - 110) / 90.0, 2) + std::pow((y - 100) / 70.0, 2);
      const double d = std::hypot(x - 250, y - 60);
      uint8_t& p = m.pixels[y * W + x];
      if (e < 1.0)
        p = LAND;
      else if (e < 1.12)
        p = COAST;
      if (d < 10)
        p = SNOW;
      else if (d < 42)
        p = LAND;
    }
  }
  return m;
}

// The glass: a ring of colour 250 around a lens, and a handle.
Picture fixture_glass() {
  Picture g{W, 45, std::vector<uint8_t>(W * 45, 0)};
  for (int y = 0; y < 45; ++y) {
    for (int x = 0; x < 58; ++x) {
      const double d = std::hypot(x - 28, y - 20);
      uint8_t& p = g.pixels[y * W + x];
      if (d < 18)
        p = LENS_VALUE;
      else if (d < 21.5)
        p = 250;
      if (x >= 41 && y >= 33 && std::abs((x - 41) - (y - 33)) <= 2) p = 250;
    }
  }
  return g;
}

Picture fixture_spot() {
  Picture s{W, 45, std::vector<uint8_t>(W * 45, 0)};
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 58; ++x)
      s.pixels[y * W + x] = (x < 2 || y < 2 || x > 55 || y > 42) ? 201 : SPOT_INNER;
  return s;
}

Picture fixture_blink() {
  Picture b{W, 65, std::vector<uint8_t>(W * 65, 0)};
  for (int y = 0; y < 65; ++y)
    for (int x = 0; x < 235; ++x)
      if ((x / 20 + y / 20) % 3 != 0) b.pixels[y * W + x] = static_cast<uint8_t>(90 + (x / 20) % 5);
  return b;
}

// Writes the four fixture pictures once into a folder of their own.
const std::string& fixture_dir() {
  static std::string dir;
  if (!dir.empty()) return dir;
  const fs::path path = lp_test::scratch_dir("geography");
  std::vector<uint8_t> map_pal = grey_palette();
  set_colour(map_pal, SEA, 30, 60, 170);
  set_colour(map_pal, LAND, 60, 150, 60);
  set_colour(map_pal, COAST, 220, 200, 90);
  set_colour(map_pal, SNOW, 255, 255, 255);
  std::vector<uint8_t> glass_pal = map_pal;
  set_colour(glass_pal, 249, 90, 200, 90);
  set_colour(glass_pal, 250, 110, 70, 30);
  set_colour(glass_pal, 252, 250, 230, 120);
  set_colour(glass_pal, 253, 90, 130, 230);
  set_colour(glass_pal, 254, 255, 255, 255);
  std::vector<uint8_t> spot_pal = map_pal;
  set_colour(spot_pal, 172, 200, 40, 40);
  set_colour(spot_pal, 1, 230, 140, 30);
  set_colour(spot_pal, 248, 140, 60, 190);
  set_colour(spot_pal, SPOT_INNER, 240, 200, 40);
  const Picture m = fixture_map(), g = fixture_glass(), s = fixture_spot(), b = fixture_blink();
  const bool ok =
      pcx_fixture::write((path / "data.005").string(), m.width, m.height, m.pixels, map_pal) &&
      pcx_fixture::write((path / "data.003").string(), g.width, g.height, g.pixels, glass_pal) &&
      pcx_fixture::write((path / "data.004").string(), s.width, s.height, s.pixels, spot_pal) &&
      pcx_fixture::write((path / "data.006").string(), b.width, b.height, b.pixels, spot_pal);
  EXPECT_TRUE(ok);
  dir = path.string();
  return dir;
}

// Listens to a run: standard output, key waits, chosen allocation failures
// (the nth of a size) and every scanout.
using lp_test::Probe;

// Runs the scene on a fresh machine after the start-up it relies on (mode
// 13h and back_buffer); `after` runs inside the program when the scene returns.
struct SceneTimes {
  uint64_t start_ns = 0;
  uint64_t end_ns = 0;
  bool started = false;
};
int run_scene(const std::string& data_dir, Probe& probe, SceneTimes* times = nullptr,
              const std::function<void()>& after = {}) {
  return lp_test::run_with_back_buffer(
      probe,
      [&] {
        geography_load_state();
        if (times) {
          times->start_ns = machine::now_ns();
          times->started = true;
        }
        geography_scene();
        if (times) times->end_ns = machine::now_ns();
        if (after) after();
      },
      data_dir);
}

bool is_land(uint8_t p) {
  return p == LAND || p == COAST;
}

uint8_t band_colour(uint32_t offset) {
  return offset < 20800 ? 172 : offset < 43200 ? 1 : 248;
}

// The screen after the dissolve of `before`: the first `limit` land pixels
// in scan order take their band's colour.
std::vector<uint8_t> banded(const std::vector<uint8_t>& before, int limit = LAND_OFFSETS_MAX) {
  std::vector<uint8_t> after = before;
  int n = 0;
  for (uint32_t o = 0; o < 64000 && n < limit; ++o) {
    if (is_land(before[o])) {
      after[o] = band_colour(o);
      ++n;
    }
  }
  return after;
}

int land_count(const std::vector<uint8_t>& frame) {
  return static_cast<int>(std::count_if(frame.begin(), frame.end(), is_land));
}

// The scene's length from its script and the clock rules (script_clock.h):
//   map load (256 DAC writes) + 100 x (640 screen bytes + 3 ms)
//   + glass load + (wait, copy, 500 ms) + (wait, copy, 1000 ms)
//   + each movement run: one wait and one whole-frame copy
//   + each pause: 1000 ms
//   + spot: load, 2000 ms, wait, copy, 3000 ms, wait, wait, copy
//   + dissolve: 500 ms, n land pixels written, floor(n / 22) x 1 ms, 1000 ms
//   + blink: load, 3 x (drawn bytes, wait, 1500 ms, wait, 15275 bytes, wait, 1500 ms)
//   + end: fade_out (64 waits) and one cleared screen.
// With n = 21250: 31.17 s plus the retrace phases, about 31.3 s.
uint64_t derived_length_ns(uint64_t start_ns, int land_pixels, int blink_drawn_bytes) {
  script_clock::Clock m = script_clock::Clock::at_ns(start_ns);
  m.set_colours(256);
  for (int i = 0; i < 100; ++i) {
    m.screen_bytes(640);
    m.delay(3);
  }
  m.set_colours(256);
  m.wait_retrace();
  m.screen_bytes(64000);
  m.delay(500);
  m.wait_retrace();
  m.screen_bytes(64000);
  m.delay(1000);
  for (const GeographyStep& step : geography_script) {
    const int code = step.command & 0xFF;
    for (int r = 0; r < step.count; ++r) {
      switch (code) {
        case 30:
        case 31:
        case 33:
        case 34:
        case 72:
        case 75:
        case 77:
        case 80:
          m.wait_retrace();
          m.screen_bytes(64000);
          break;
        case 35:
          m.delay(1000);
          break;
        case 40:
          m.set_colours(256);
          m.delay(2000);
          m.wait_retrace();
          m.screen_bytes(64000);
          m.delay(3000);
          m.wait_retrace();
          m.wait_retrace();
          m.screen_bytes(64000);
          break;
        case 41: {
          const int n = std::min(land_pixels, static_cast<int>(LAND_OFFSETS_MAX));
          m.delay(500);
          m.screen_bytes(static_cast<uint64_t>(n));
          m.delay(static_cast<uint64_t>(n / 22));
          m.delay(1000);
          break;
        }
        case 42:
          m.set_colours(256);
          for (int i = 0; i < 3; ++i) {
            m.screen_bytes(static_cast<uint64_t>(blink_drawn_bytes));
            m.wait_retrace();
            m.delay(1500);
            m.wait_retrace();
            m.screen_bytes(15275);
            m.wait_retrace();
            m.delay(1500);
          }
          break;
        case 1:
          m.fade_out();
          m.screen_bytes(64000);
          return m.ns() - start_ns;
        default:
          break;
      }
    }
  }
  return 0;
}

int drawn_bytes(const Picture& p, int w, int h) {
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) n += p.pixels[y * p.width + x] != 0;
  return n;
}

// One whole run of the scene over the fixture pictures, recorded once for
// the tests below.
struct TourRecord {
  int status = -1;
  std::string out;
  uint32_t keys = 0;
  SceneTimes times;
  struct Position {
    int16_t x, y;
    bool glass_seen;  // a scanout showed the glass frame there
  };
  std::vector<Position> positions;
  int spot_scanouts = 0;
  int blink_showings = 0;
  std::vector<uint8_t> first_blink_screen;
  std::vector<uint8_t> final_screen, final_dac, final_back;
  uint32_t allocations_before = 0, allocations_after = 0;
};

const TourRecord& tour() {
  static TourRecord rec;
  static bool done = false;
  if (done) return rec;
  done = true;
  Probe probe;
  bool blink_on = false;
  // A movement step moves the glass, composes the frame, then waits for the
  // retrace and copies: the scanout taken in that wait still shows the
  // position the glass had at the scanout before.
  size_t shown = 0;
  probe.on_scanout = [&](const machine::Scanout& s) {
    const Sprite* g = geography_magnifier();
    if (g->width == 0) return;
    if (!rec.positions.empty()) {
      TourRecord::Position& p = rec.positions[shown];
      if (s.memory[(p.y + FRAME_DY) * W + p.x + FRAME_DX] == 250) p.glass_seen = true;
    }
    if (rec.positions.empty() || rec.positions.back().x != g->x || rec.positions.back().y != g->y)
      rec.positions.push_back({g->x, g->y, false});
    shown = rec.positions.size() - 1;
    if (s.memory[(16 + 20) * W + 101 + 20] == SPOT_INNER) ++rec.spot_scanouts;
    const bool on =
        s.memory[(67 + 30) * W + 42 + 30] >= 90 && s.memory[(67 + 30) * W + 42 + 30] < 95;
    if (on && !blink_on) {
      ++rec.blink_showings;
      if (rec.first_blink_screen.empty()) rec.first_blink_screen.assign(s.memory, s.memory + 64000);
    }
    blink_on = on;
  };
  rec.status = run_scene(fixture_dir(), probe, &rec.times, [&] {
    rec.final_screen.assign(vga_screen, vga_screen + 64000);
    rec.final_dac.assign(machine::dac(), machine::dac() + 768);
    rec.final_back.assign(back_buffer, back_buffer + 64000);
    rec.allocations_after = machine::live_allocations();
  });
  rec.out = probe.output();
  rec.keys = probe.keys();
  return rec;
}

TEST(GeographyTour, GlassFollowsTheLegsOfTheScript) {
  const TourRecord& r = tour();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(r.positions.size(), 701u) << "700 movement steps after the start at (0, 45)";
  EXPECT_EQ(r.positions[0].x, 0);
  EXPECT_EQ(r.positions[0].y, 45);
  EXPECT_EQ(r.positions[1].x, 1);
  EXPECT_EQ(r.positions[1].y, 46);
  struct Leg {
    size_t steps;
    int16_t x, y;
  };
  const Leg legs[] = {
      {116, 52, 148}, {258, 126, 27}, {400, 200, 148}, {540, 261, 16}, {700, 101, 16}};
  for (const Leg& leg : legs) {
    EXPECT_EQ(r.positions[leg.steps].x, leg.x) << "after step " << leg.steps;
    EXPECT_EQ(r.positions[leg.steps].y, leg.y) << "after step " << leg.steps;
  }
  for (size_t i = 0; i < r.positions.size(); ++i) {
    const auto& p = r.positions[i];
    ASSERT_TRUE(p.x >= 0 && p.x <= 261 && p.y >= 16 && p.y <= 148) << "step " << i;
    // Each step moves one pixel on each axis it moves on and is shown.
    if (i > 0) {
      ASSERT_LE(std::abs(p.x - r.positions[i - 1].x), 1);
      ASSERT_LE(std::abs(p.y - r.positions[i - 1].y), 1);
    }
    ASSERT_TRUE(p.glass_seen) << "step " << i << " at (" << p.x << ", " << p.y << ")";
  }
}

TEST(GeographyTour, EventsAndTheStateLeftBehind) {
  const TourRecord& r = tour();
  ASSERT_EQ(r.status, 0);
  // The spot picture stands 3000 ms at the glass's last place: 210 or 211 frames.
  EXPECT_GE(r.spot_scanouts, 209);
  EXPECT_LE(r.spot_scanouts, 212);
  EXPECT_EQ(r.blink_showings, 3);
  // When the blink picture first shows, the map around it is banded.
  const Picture map = fixture_map();
  ASSERT_GT(land_count(map.pixels), LAND_OFFSETS_MAX) << "the fixture map exercises the scan limit";
  const std::vector<uint8_t> expect = banded(map.pixels);
  ASSERT_EQ(r.first_blink_screen.size(), 64000u);
  int wrong = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool under_blink = x >= 42 && x < 42 + 235 && y >= 67 && y < 67 + 65;
      if (!under_blink && r.first_blink_screen[y * W + x] != expect[y * W + x]) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  // The scene leaves a black screen, a black DAC and the plain map in back_buffer.
  EXPECT_TRUE(
      std::all_of(r.final_screen.begin(), r.final_screen.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(
      std::all_of(r.final_dac.begin(), r.final_dac.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(r.final_back, map.pixels);
  // back_buffer and the three sprite images remain; the scene's buffers are released.
  EXPECT_EQ(r.allocations_after, 4u);
}

TEST(GeographyTour, LengthMatchesTheScriptAndTheClock) {
  const TourRecord& r = tour();
  ASSERT_EQ(r.status, 0);
  const uint64_t measured = r.times.end_ns - r.times.start_ns;
  const uint64_t derived = derived_length_ns(r.times.start_ns, land_count(fixture_map().pixels),
                                             drawn_bytes(fixture_blink(), 235, 65));
  EXPECT_NEAR(script_clock::ms(measured), script_clock::ms(derived), 0.05)
      << "measured " << script_clock::ms(measured) << " ms, derived " << script_clock::ms(derived)
      << " ms";
  // In closed form: the delays (reveal 100 x 3, 500 + 1000, pauses 2 x 1000,
  // spot 2000 + 3000, dissolve 500 + 965 + 1000, blink 6 x 1500) and one
  // frame for each of the 700 steps and 64 fade steps; each of the 16 waits
  // that follow a delay or a partial-frame write adds up to one frame more.
  const double frame_ms = 359200 / 25175.0;
  const double least = 300 + 1500 + 2000 + 5000 + 2465 + 9000 + (700 + 64) * frame_ms;
  EXPECT_GE(script_clock::ms(measured), least);
  EXPECT_LE(script_clock::ms(measured), least + 16 * frame_ms);
}

// Runs `body` on a machine in mode 13h with back_buffer and the scene's
// sprites and zoom set up.
int with_sprites(const std::function<void()>& body, Probe* listener = nullptr) {
  Probe own;
  Probe& probe = listener ? *listener : own;
  return lp_test::run_with_back_buffer(
      probe,
      [&] {
        geography_load_state();
        setup_geography_sprites();
        setup_zoom();
        body();
      },
      fixture_dir());
}

// --- the interpreter ------------------------------------------------------------

TEST(GeographyScript, CountsSpeedsUnknownCodesAndTheEnd) {
  const GeographyStep script[] = {
      {38, 1},          {34, 3},            // speed 2: three steps down-right
      {39, 1},          {77, 2},            // speed 3: two steps right
      {99, 5},          {0, 0},  {72, -3},  // unknown code, empty entry, negative count: nothing
      {37, 1},          {31, 1},            // speed 1: one step down-left
      {0x0100 | 33, 1},                     // the code is the low byte: up-right
      {1, 2},           {80, 5},            // the end stops the walk at once
  };
  struct Step {
    int16_t x, y;
  };
  std::vector<Step> seen;
  Probe probe;
  probe.on_scanout = [&](const machine::Scanout&) {
    const Sprite* g = geography_magnifier();
    if (g->width == 0) return;
    if (seen.empty() || seen.back().x != g->x || seen.back().y != g->y)
      seen.push_back({g->x, g->y});
  };
  uint64_t start = 0, end = 0;
  bool released = false;
  ASSERT_EQ(with_sprites(
                [&] {
                  Sprite* g = geography_magnifier();
                  const Picture glass = fixture_glass();
                  std::vector<uint8_t> image(58 * 45);
                  for (int y = 0; y < 45; ++y)
                    for (int x = 0; x < 58; ++x) image[y * 58 + x] = glass.pixels[y * W + x];
                  g->image = image.data();
                  sprite_save_background(g, back_buffer);
                  delay(100);  // the glass stands at (0, 45) for a few scanouts
                  start = machine::now_ns();
                  run_geography_script(script, static_cast<int>(std::size(script)));
                  end = machine::now_ns();
                  released = g->background == nullptr && geography_zoom_buffer() == nullptr;
                  g->image = nullptr;
                },
                &probe),
            0);
  const Step want[] = {{0, 45}, {2, 47}, {4, 49}, {6, 51}, {9, 51}, {12, 51}, {11, 52}, {12, 51}};
  ASSERT_EQ(seen.size(), std::size(want));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].x, want[i].x) << "step " << i;
    EXPECT_EQ(seen[i].y, want[i].y) << "step " << i;
  }
  EXPECT_TRUE(released);
  // Seven movement frames, then fade_out and the cleared screen; the other
  // entries take no time.
  script_clock::Clock m = script_clock::Clock::at_ns(start);
  for (int i = 0; i < 7; ++i) {
    m.wait_retrace();
    m.screen_bytes(64000);
  }
  m.fade_out();
  m.screen_bytes(64000);
  EXPECT_NEAR(script_clock::ms(end - start), script_clock::ms(m.ns() - start), 0.01);
}

// --- the lens -----------------------------------------------------------------

TEST(GeographyLens, ZoomRecoloursAndEnlargesTheCentreBlock) {
  ASSERT_EQ(with_sprites([] {
              Sprite* g = geography_magnifier();
              const uint8_t values[] = {251, 1, 255, 0, 7, 250, 252, 249};
              for (int i = 0; i < 58 * 45; ++i) g->background[i] = values[(i * 7 + i / 58) % 8];
              uint8_t* zoom = geography_zoom_buffer();
              for (int c = 0; c < 58; ++c)
                EXPECT_EQ(zoom[44 * 58 + c], 0) << "cleared when allocated";
              zoom_under_lens();
              auto lens = [](uint8_t s) -> uint8_t {
                return s == 251 ? 249 : s == 1 ? 252 : s == 255 ? 254 : 253;
              };
              for (int row = 0; row < 44; ++row)
                for (int col = 0; col < 58; ++col) {
                  // Block (row / 2, col / 2) of the 29x22 centre starting at row 11, column 14.
                  const uint8_t s = g->background[(11 + row / 2) * 58 + 14 + col / 2];
                  ASSERT_EQ(zoom[row * 58 + col], lens(s)) << row << "," << col;
                }
              for (int c = 0; c < 58; ++c)
                EXPECT_EQ(zoom[44 * 58 + c], 0) << "row 44 is never written";
            }),
            0);
}

TEST(GeographyLens, DrawLensShowsMapFrameOrZoom) {
  ASSERT_EQ(with_sprites([] {
              Sprite* g = geography_magnifier();
              std::vector<uint8_t> image(58 * 45);
              const uint8_t kinds[] = {0, 250, 1, 17, 249, 253, 255};
              for (size_t i = 0; i < image.size(); ++i) image[i] = kinds[(i * 5 + i / 58) % 7];
              g->image = image.data();
              g->x = 100;
              g->y = 70;
              uint8_t* zoom = geography_zoom_buffer();
              for (int i = 0; i < 58 * 45; ++i) zoom[i] = static_cast<uint8_t>(i % 199 + 3);
              std::memset(back_buffer, 0x77, 64000);
              draw_lens();
              for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                  const uint8_t got = back_buffer[y * W + x];
                  const int row = y - 70, col = x - 100;
                  if (row < 0 || row >= 45 || col < 0 || col >= 58) {
                    ASSERT_EQ(got, 0x77) << "outside the glass at " << x << "," << y;
                    continue;
                  }
                  const uint8_t p = image[row * 58 + col];
                  const uint8_t want = p == 0 ? 0x77 : p == 250 ? 250 : zoom[row * 58 + col];
                  ASSERT_EQ(got, want)
                      << "glass pixel " << col << "," << row << " value " << int(p);
                }
              g->image = nullptr;
            }),
            0);
}

// --- the dissolve -------------------------------------------------------------

// Fills the screen with `screen`, runs the dissolve and returns the screen
// after it and the emulated time it took.
struct DissolveResult {
  std::vector<uint8_t> screen;
  uint64_t ns = 0;
};
DissolveResult dissolve(const std::vector<uint8_t>& screen) {
  DissolveResult res;
  Probe probe;
  lp_test::run_in_mode_13h(probe, [&] {
    geography_load_state();
    std::memcpy(vga_screen, screen.data(), 64000);
    const uint64_t t0 = machine::now_ns();
    dissolve_land();
    res.ns = machine::now_ns() - t0;
    res.screen.assign(vga_screen, vga_screen + 64000);
  });
  return res;
}

TEST(GeographyDissolve, RepaintsTheFirstLandPixelsInBands) {
  // Land on every third pixel: 21334 of them, more than the scan holds, so
  // the last 84 (at the bottom) keep their colour.
  std::vector<uint8_t> screen(64000);
  for (uint32_t o = 0; o < 64000; ++o)
    screen[o] = o % 3 == 0 ? (o % 2 ? LAND : COAST) : static_cast<uint8_t>(o % 200 + 2);
  ASSERT_EQ(land_count(screen), 21334);
  const DissolveResult r = dissolve(screen);
  EXPECT_EQ(r.screen, banded(screen));
  int kept = 0;
  for (uint32_t o = 0; o < 64000; ++o) kept += is_land(r.screen[o]) && o >= 43200;
  EXPECT_EQ(kept, 84);
  // 500 ms, 965 pauses of 1 ms, 1000 ms, plus 21250 display writes.
  EXPECT_NEAR(script_clock::ms(r.ns), 500 + 965 + 1000 + 21250 * 1.3 / 64000, 0.01);
}

TEST(GeographyDissolve, FewLandPixelsRepaintOnlyThoseFound) {
  for (int n : {0, 1, 21, 22, 500, 21249}) {
    std::vector<uint8_t> screen(64000, 9);
    // Spread over the screen, the last one at the final offset.
    for (int i = 0; i < n; ++i)
      screen[63999 - static_cast<uint32_t>(i) * (63999 / std::max(n, 1))] = i % 2 ? LAND : COAST;
    ASSERT_EQ(land_count(screen), n);
    const DissolveResult r = dissolve(screen);
    EXPECT_EQ(r.screen, banded(screen)) << n << " land pixels";
    EXPECT_NEAR(script_clock::ms(r.ns), 1500 + n / 22 + n * 1.3 / 64000, 0.01)
        << n << " land pixels";
  }
}

// --- failures -----------------------------------------------------------------

TEST(GeographyFailures, EachAllocationFailureHasItsMessageAndStatus) {
  struct Case {
    const char* what;
    uint32_t bytes;
    int nth;
    const char* message;
    int status;
  };
  const Case cases[] = {
      {"magnifier background", 2610, 1, SPRITE_MESSAGE, 1},
      {"zoom buffer", 2610, 2, SPRITE_MESSAGE, 1},
      {"blink background", 15275, 1, SPRITE_MESSAGE, 1},
      {"glass picture buffer", 20000, 1, SCREEN_BUFFER_MESSAGE, 1},
      {"magnifier image", 2610, 3, SPRITE_MESSAGE, 1},
      {"spot picture buffer", 20000, 2, SCREEN_BUFFER_MESSAGE, 1},
      {"blink picture buffer", 30000, 1, BLINK_MESSAGE, 255},
  };
  for (const Case& c : cases) {
    Probe probe;
    probe.fail_bytes = c.bytes;
    probe.fail_nth = c.nth;
    bool returned = false;
    const int status = run_scene(fixture_dir(), probe, nullptr, [&] { returned = true; });
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_FALSE(returned) << c.what;
    EXPECT_EQ(probe.output(), c.message) << c.what;
    EXPECT_EQ(probe.keys(), 1u) << c.what;
  }
}

TEST(GeographyFailures, MissingPicturesAreReportedAndTheSceneGoesOn) {
  const fs::path empty = lp_test::scratch_dir("geography_empty");
  Probe probe;
  bool returned = false;
  const int status = run_scene(empty.string(), probe, nullptr, [&] {
    returned = true;
    EXPECT_TRUE(std::all_of(vga_screen, vga_screen + 64000, [](uint8_t v) { return v == 0; }));
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(returned);
  EXPECT_EQ(probe.output(),
            "\nError - Couldn't open PCX file data.005!\n"
            "\nError - Couldn't open PCX file data.003!\n"
            "\nError - Couldn't open PCX file data.004!\n"
            "\nError - Couldn't open PCX file data.006!\n");
  EXPECT_EQ(probe.keys(), 0u);
}

// --- the real pictures --------------------------------------------------------

// Decodes a data file of the build's data folder (palette left alone).
std::vector<uint8_t> decode(const std::string& name, int32_t bytes) {
  std::vector<uint8_t> buffer(static_cast<size_t>(bytes), 0);
  Probe probe;
  machine::Config config;
  config.data_dir = LP_DATA_DIR;
  machine::run(config, probe, [&] {
    load_pcx(name.c_str(), buffer.data(), bytes, 0);
    return 0;
  });
  return buffer;
}

bool real_pictures_present() {
  for (const char* f : {"data.003", "data.004", "data.005", "data.006"})
    if (!fs::exists(fs::path(LP_DATA_DIR) / f)) return false;
  return true;
}

// The scene over the show's own pictures: its length.
TEST(GeographyRealPictures, Length) {
  if (!real_pictures_present()) GTEST_SKIP() << "data files not built";
  const std::vector<uint8_t> map = decode("data.005", 64000);
  const std::vector<uint8_t> blink_src = decode("data.006", 30000);
  const Picture blink{W, 65, std::vector<uint8_t>(blink_src.begin(), blink_src.begin() + W * 65)};
  Probe probe;
  SceneTimes times;
  ASSERT_EQ(run_scene(LP_DATA_DIR, probe, &times), 0);
  EXPECT_EQ(probe.output(), "");
  const uint64_t measured = times.end_ns - times.start_ns;
  const uint64_t derived =
      derived_length_ns(times.start_ns, land_count(map), drawn_bytes(blink, 235, 65));
  EXPECT_NEAR(script_clock::ms(measured), script_clock::ms(derived), 0.05)
      << "measured " << script_clock::ms(measured) << " ms, derived " << script_clock::ms(derived)
      << " ms";
  RecordProperty("land_pixels", land_count(map));
  std::printf("geography: %d land pixels, measured %.3f ms, derived %.3f ms\n", land_count(map),
              script_clock::ms(measured), script_clock::ms(derived));
}

}  // namespace
