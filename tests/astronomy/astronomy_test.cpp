// SPDX-License-Identifier: MIT
// The Astronomy scene on the emulated PC: visibility, star generation and
// motion, the star flight frame by frame, the flash and the scene's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/frame.h"
#include "graphics/screen.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "scenes/astronomy.h"
#include "services/random.h"
#include "support/probe.h"
#include "support/script_clock.h"

namespace {

constexpr int W = 320;
constexpr int32_t DISC_RADIUS2 = 54 * 54;

int32_t distance2(int x, int y) {
  return (x - 160) * (x - 160) + (y - 100) * (y - 100);
}

using lp_test::Probe;

// Runs `body` on a machine in mode 13h with back_buffer and a seeded generator.
int on_machine(Probe& probe, const std::function<void()>& body) {
  return lp_test::run_with_back_buffer(probe, [&] {
    astronomy_load_state();
    seed_random();
    body();
  });
}

TEST(AstronomyStars, VisibilityCases) {
  struct Case {
    int16_t x, y;
    int16_t visible;
    const char* why;
  };
  const Case cases[] = {
      {0, 50, 0, "column 0"},
      {50, 0, 0, "row 0"},
      {-3, 50, 0, "left of the screen"},
      {320, 50, 0, "right of the screen"},
      {50, 200, 0, "below the screen"},
      {1, 1, 1, "top left corner"},
      {319, 199, 1, "bottom right corner"},
      {319, 100, 1, "last column"},
      {160, 199, 1, "last row"},
      {160, 100, 0, "centre"},
      {198, 138, 0, "corner of the inscribed square"},
      {199, 100, 0, "beside the square, inside the disc"},
      {198, 139, 1, "beside the square, just outside the disc"},
      {214, 100, 0, "distance exactly 54"},
      {215, 100, 1, "distance 55"},
      {106, 100, 0, "distance exactly 54, left"},
      {160, 46, 0, "distance exactly 54, above"},
      {160, 45, 1, "distance 55, above"},
  };
  for (const Case& c : cases) EXPECT_EQ(star_visible(c.x, c.y), c.visible) << c.why;
  // The quick square test never changes the answer of the distance test.
  for (int16_t y = 1; y < 200; ++y)
    for (int16_t x = 1; x < 320; ++x)
      ASSERT_EQ(star_visible(x, y), distance2(x, y) > DISC_RADIUS2 ? 1 : 0) << x << "," << y;
}

TEST(AstronomyStars, GenerationTakesEveryDepthOnceAndAvoidsTheCentre) {
  Probe probe;
  on_machine(probe, [] {
    generate_stars();
    const Star* s = astronomy_stars();
    for (int i = 0; i < STAR_COUNT; ++i) {
      EXPECT_EQ(s[i].z, i + 1);
      EXPECT_TRUE(s[i].x >= -160 && s[i].x <= 159 && s[i].y >= -100 && s[i].y <= 99) << i;
      EXPECT_FALSE(s[i].x == 0 && s[i].y == 0) << i;
    }
    // Find a seed whose draws put some star on the centre, and check that
    // star is drawn again while the others keep their draws.
    for (uint16_t seed = 1; seed < 5000; ++seed) {
      runtime_srand(seed);
      std::vector<int> xs, ys;
      int centre = -1;
      for (int k = 0; k < STAR_COUNT + 2; ++k) {
        xs.push_back(random_below(320) - 160);
        ys.push_back(random_below(200) - 100);
        if (centre < 0 && k < STAR_COUNT - 1 && xs[k] == 0 && ys[k] == 0) centre = k;
      }
      if (centre < 0 || (xs[centre + 1] == 0 && ys[centre + 1] == 0)) continue;
      runtime_srand(seed);
      generate_stars();
      for (int i = 0; i < centre; ++i) ASSERT_TRUE(s[i].x == xs[i] && s[i].y == ys[i]) << i;
      EXPECT_EQ(s[centre].x, xs[centre + 1]);
      EXPECT_EQ(s[centre].y, ys[centre + 1]);
      EXPECT_EQ(s[centre].z, centre + 1);
      EXPECT_EQ(s[centre + 1].x, xs[centre + 2]);
      std::printf("seed %u draws star %d on the centre\n", seed, centre);
      return;
    }
    ADD_FAILURE() << "no seed below 5000 draws a star on the centre";
  });
}

TEST(AstronomyStars, MotionWrapsAndKeepsDepthsDistinct) {
  Probe probe;
  on_machine(probe, [] {
    generate_stars();
    Star* s = astronomy_stars();
    move_stars();
    EXPECT_EQ(s[0].z, 999);    // from 1
    EXPECT_EQ(s[1].z, 1000);   // from 2
    EXPECT_EQ(s[2].z, 1);      // from 3
    EXPECT_EQ(s[999].z, 998);  // from 1000
    for (int pass = 1; pass < 700; ++pass) move_stars();
    std::vector<bool> taken(1001, false);
    for (int i = 0; i < STAR_COUNT; ++i) {
      ASSERT_TRUE(s[i].z >= 1 && s[i].z <= 1000);
      ASSERT_FALSE(taken[static_cast<size_t>(s[i].z)]) << "depth " << s[i].z << " twice";
      taken[static_cast<size_t>(s[i].z)] = true;
    }
  });
}

// One whole run of the scene, recorded once for the tests below.
struct FlightRecord {
  int status = -1;
  uint64_t start_ns = 0, end_ns = 0;
  bool running = false;  // the scene is playing
  std::vector<uint8_t> dac_before, dac_after, screen_after, back_after;
  std::vector<std::vector<uint8_t>> disc_frames;  // every scanout showing the disc
  std::vector<uint8_t> flight_dac;                // the DAC during the flight
  std::vector<uint8_t> flash_levels;              // entry 0 (red) at each blank scanout
  bool flash_blank = true;                        // every scanout after the flight is colour 0
  bool flash_grey = true;                         // entry 0 stays grey during the flash
};

const FlightRecord& flight() {
  static FlightRecord rec;
  static bool done = false;
  if (done) return rec;
  done = true;
  Probe probe;
  probe.on_scanout = [&](const machine::Scanout& s) {
    if (!rec.running) return;
    if (s.memory[100 * W + 160] == 64) {
      rec.disc_frames.emplace_back(s.memory, s.memory + 64000);
      if (rec.flight_dac.empty()) rec.flight_dac.assign(s.dac, s.dac + 768);
    } else if (!rec.disc_frames.empty()) {
      rec.flash_blank &= std::all_of(s.memory, s.memory + 64000, [](uint8_t v) { return v == 0; });
      rec.flash_grey &= s.dac[0] == s.dac[1] && s.dac[1] == s.dac[2];
      rec.flash_levels.push_back(s.dac[0]);
    }
  };
  rec.status = on_machine(probe, [] {
    rec.dac_before.assign(machine::dac(), machine::dac() + 768);
    rec.start_ns = machine::now_ns();
    rec.running = true;
    astronomy_scene();
    rec.running = false;
    rec.end_ns = machine::now_ns();
    rec.dac_after.assign(machine::dac(), machine::dac() + 768);
    rec.screen_after.assign(vga_screen, vga_screen + 64000);
    rec.back_after.assign(back_buffer, back_buffer + 64000);
  });
  return rec;
}

TEST(AstronomyFlight, StarFramesAsShown) {
  const FlightRecord& r = flight();
  ASSERT_EQ(r.status, 0);
  // The first copy and the first pass show the same stars; then 298 more
  // pictures: 299 star frames in 300 scanouts, the 300th pass never shown.
  ASSERT_EQ(r.disc_frames.size(), 300u);
  EXPECT_EQ(r.disc_frames[0], r.disc_frames[1]);
  int distinct = 1;
  for (size_t i = 1; i < r.disc_frames.size(); ++i)
    distinct += r.disc_frames[i] != r.disc_frames[i - 1];
  EXPECT_EQ(distinct, 299);
  // Every frame holds the disc, stars of colour 1 only outside it, and sky.
  for (const std::vector<uint8_t>& f : r.disc_frames) {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < W; ++x) {
        const uint8_t p = f[y * W + x];
        const int32_t d2 = distance2(x, y);
        if (d2 <= 52 * 52) {
          ASSERT_TRUE(p >= 12 && p <= 64) << "disc at " << x << "," << y;
        }
        if (p == 1) {
          ASSERT_TRUE(x > 0 && y > 0) << "star in column or row 0";
          ASSERT_GT(d2, DISC_RADIUS2) << "star within the disc radius at " << x << "," << y;
        } else if (d2 > 55 * 55) {
          ASSERT_EQ(p, 0) << "sky at " << x << "," << y;
        }
      }
  }
  // Entries 2..64 are the red ramp, 1 is blue, the rest as the scene found them.
  ASSERT_EQ(r.flight_dac.size(), 768u);
  for (int i = 0; i < 256; ++i) {
    const uint8_t* got = &r.flight_dac[3 * i];
    if (i == 1) {
      EXPECT_TRUE(got[0] == 0 && got[1] == 0 && got[2] == 63);
    } else if (i >= 2 && i <= 64) {
      EXPECT_TRUE(got[0] == i - 1 && got[1] == 0 && got[2] == 0) << "entry " << i;
    } else {
      EXPECT_TRUE(std::equal(got, got + 3, &r.dac_before[3 * i])) << "entry " << i;
    }
  }
}

TEST(AstronomyFlight, FlashToWhiteAndTheRestoredPalette) {
  const FlightRecord& r = flight();
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(r.flash_blank) << "the flash starts from a cleared screen";
  EXPECT_TRUE(r.flash_grey);
  ASSERT_FALSE(r.flash_levels.empty());
  EXPECT_TRUE(std::is_sorted(r.flash_levels.begin(), r.flash_levels.end()));
  // 64 steps of 5 ms then 2000 ms of white: about 22 + 140 scanouts.
  EXPECT_EQ(r.flash_levels.back(), 63);
  const auto white = std::count(r.flash_levels.begin(), r.flash_levels.end(), 63);
  EXPECT_GE(white, 139);
  EXPECT_LE(white, 142);
  EXPECT_EQ(r.dac_after, r.dac_before);
  EXPECT_TRUE(
      std::all_of(r.screen_after.begin(), r.screen_after.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(
      std::all_of(r.back_after.begin(), r.back_after.end(), [](uint8_t v) { return v == 0; }));
}

// The scene's length from its flow and the clock rules (script_clock.h):
//   save_palette (256 x 4 accesses), 64 DAC writes, a whole-frame copy;
//   300 passes of one retrace wait, 299 of them followed by a copy;
//   the flash: a cleared screen, 1 + 64 DAC writes and 64 x 5 ms;
//   2000 ms, a cleared screen, restore_palette (a wait and 256 DAC writes).
// In closed form: 299 frames + 64 x 5.005 ms + 2000 ms + 2.6 ms of screen
// writes = 6590 ms, plus up to one frame for the first and the last wait.
TEST(AstronomyFlight, LengthMatchesTheFlowAndTheClock) {
  const FlightRecord& r = flight();
  ASSERT_EQ(r.status, 0);
  script_clock::Clock m = script_clock::Clock::at_ns(r.start_ns);
  m.ports(256 * 4);
  m.set_colours(64);
  m.screen_bytes(64000);
  for (int pass = 1; pass <= 300; ++pass) {
    m.wait_retrace();
    if (pass < 300) m.screen_bytes(64000);
  }
  m.screen_bytes(64000);
  m.set_colours(1);
  for (int i = 0; i < 64; ++i) {
    m.delay(5);
    m.set_colours(1);
  }
  m.delay(2000);
  m.screen_bytes(64000);
  m.wait_retrace();
  m.set_colours(256);
  const uint64_t measured = r.end_ns - r.start_ns;
  EXPECT_NEAR(script_clock::ms(measured), script_clock::ms(m.ns() - r.start_ns), 0.01);
  const double frame_ms = 359200 / 25175.0;
  const double least = 299 * frame_ms + 64 * 5.005 + 2000 + 2 * 1.3;
  EXPECT_GE(script_clock::ms(measured), least);
  EXPECT_LE(script_clock::ms(measured), least + 2 * frame_ms + 2);
  std::printf("astronomy: measured %.3f ms, derived %.3f ms\n", script_clock::ms(measured),
              script_clock::ms(m.ns() - r.start_ns));
}

}  // namespace
