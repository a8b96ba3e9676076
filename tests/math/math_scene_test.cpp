// SPDX-License-Identifier: MIT
// The whole Math scene on the emulated PC: its length against the timeline
// derived from its script, the show-clock end, the trail and the games as
// the screen shows them, and what the scene hands on to the City.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "scenes/math.h"
#include "services/ticks.h"
#include "support/probe.h"
#include "support/script_clock.h"

namespace {

// Emulated costs the scene pays: everything else it does works on
// back_buffer, which costs nothing.
constexpr uint64_t MS = 1000000;
constexpr uint64_t PORT_NS = 1000;                       // one DAC or status port access
constexpr uint64_t SCREEN_FRAME_NS = 1300000;            // 64000 bytes written to vga_screen
constexpr uint64_t SAVE_PALETTE_NS = 256 * 4 * PORT_NS;  // index, then 3 reads
constexpr uint64_t SET_ENTRY_NS = 5 * PORT_NS;           // mask, index, 3 writes
constexpr uint64_t TINT_NS = 238 * (4 * PORT_NS + SET_ENTRY_NS);  // entries 2..239

using script_clock::after_retrace_wait;

// The scene's timeline as its script gives it, from t0 (its first call):
//   start:  save_palette, 15 x 14 ramp entries, 2 board colours;
//   frame:  copy to the screen; the show-clock test; delay 10 ms; at the
//           angles 0 and 90 (frames 0 and 18 of each 36) random_tint;
//   the loop ends after the copy of the first frame that sees tick_count
//   above 3200, or after 100 x 36 frames;
//   end:    delay 1000 ms, clear of vga_screen, restore_palette (a retrace
//           wait and 256 entries).
// tick_count is `ticks` at t0 and, when `counting`, grows by one at each
// timer tick after t0.
struct Timeline {
  std::vector<uint64_t> copies;  // the time each frame reached the screen
  uint64_t end;
};
Timeline derive(uint64_t t0, uint32_t ticks, bool counting) {
  Timeline tl;
  uint64_t next_tick = 1;
  while (machine::tick_ns(next_tick) <= t0) ++next_tick;
  uint64_t t = t0 + SAVE_PALETTE_NS + 15 * 14 * SET_ENTRY_NS + 2 * SET_ENTRY_NS;
  for (int frame = 0; frame < 3600; ++frame) {
    tl.copies.push_back(t);
    t += SCREEN_FRAME_NS;
    while (counting && machine::tick_ns(next_tick) <= t) {
      ++ticks;
      ++next_tick;
    }
    if (ticks * 55ull > 176000) break;
    t += 10 * MS;
    if (frame % 18 == 0) t += TINT_NS;
  }
  t += 1000 * MS + SCREEN_FRAME_NS;
  tl.end = after_retrace_wait(t) + 256 * SET_ENTRY_NS;
  return tl;
}

// What one scanout of the scene showed.
struct Shot {
  uint64_t time;
  uint16_t groups;    // bit g: some pixel of the play area has a shade of palette group g
  int board_pixels;   // pixels of the board area (10..100, 10..100) not 0
  int stray_pixels;   // pixels outside both areas not 0
  bool winning_line;  // colour 254 on the board
};

// Records the scanouts from the scene's start on.
class MathWatch : public machine::Observer {
 public:
  explicit MathWatch(bool detailed) : detailed_(detailed) {}
  void scanout(const machine::Scanout& s) override {
    if (!started) return;
    ++count;
    // The third scanout comes after the ramps and the first tint.
    if (count == 3) std::memcpy(first_dac, s.dac, sizeof first_dac);
    if (!detailed_) return;
    Shot shot{s.time_ns, 0, 0, 0, false};
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const uint8_t v = s.memory[y * 320 + x];
        if (v == 0) continue;
        if (x >= 130 && x <= 310 && y >= 10 && y <= 190) {
          if (v < 240 && v % 16 >= 2)
            shot.groups = static_cast<uint16_t>(shot.groups | 1u << v / 16);
        } else if (x >= 10 && x <= 100 && y >= 10 && y <= 100) {
          ++shot.board_pixels;
          shot.winning_line = shot.winning_line || v == 254;
        } else {
          ++shot.stray_pixels;
        }
      }
    }
    shots.push_back(shot);
  }

  bool started = false;
  int count = 0;
  uint8_t first_dac[768] = {};
  std::vector<Shot> shots;

 private:
  bool detailed_;
};

// What the scene left behind.
struct Outcome {
  int status = -1;
  uint64_t start = 0;
  uint64_t end = 0;
  bool vector_restored = false;
  bool counter_frozen = false;
  bool frames_clear = false;
  bool palette_restored = false;
  int16_t games_played = -1;
};

// Runs the scene after the show's start-up with tick_count at `ticks`;
// when `counting`, tick_handler is on the timer tick as the Intro leaves it.
Outcome run_scene(MathWatch& watch, uint32_t ticks, bool counting) {
  Outcome out;
  out.status = lp_test::run_after_start_up(watch, [&] {
    math_load_state();
    old_timer_vector = dos_get_vector(INT_TIMER_TICK);
    if (counting) dos_set_vector(INT_TIMER_TICK, tick_handler);
    tick_count = ticks;
    uint8_t dac_before[768];
    std::memcpy(dac_before, machine::dac(), sizeof dac_before);
    watch.started = true;
    out.start = machine::now_ns();
    math_scene();
    out.end = machine::now_ns();
    out.games_played = math_games_played();
    out.vector_restored = dos_get_vector(INT_TIMER_TICK) == machine::power_on_tick_handler();
    out.palette_restored = std::memcmp(machine::dac(), dac_before, sizeof dac_before) == 0;
    bool clear = true;
    for (int i = 0; i < FRAME_BYTES; ++i)
      clear = clear && vga_screen[i] == 0 && back_buffer[i] == 0;
    out.frames_clear = clear;
    const uint32_t frozen = tick_count;
    delay(2000);
    out.counter_frozen = tick_count == frozen;
  });
  return out;
}

void expect_handed_on(const Outcome& out) {
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(out.vector_restored);
  EXPECT_TRUE(out.counter_frozen);
  EXPECT_TRUE(out.frames_clear);
  EXPECT_TRUE(out.palette_restored);
}

// Red of shade j (2..15) of palette group g (0..14), as the trail's ramps hold it.
constexpr uint8_t red_ramps[15][14] = {
    {8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60},  // 0
    {7, 11, 14, 18, 22, 26, 29, 33, 37, 41, 44, 48, 52, 56},  // 1
    {6, 10, 13, 17, 20, 24, 27, 31, 34, 38, 41, 45, 48, 52},  // 2
    {6, 9, 12, 16, 19, 22, 25, 28, 32, 35, 38, 41, 44, 48},   // 3
    {5, 8, 11, 14, 17, 20, 23, 26, 29, 32, 35, 38, 41, 44},   // 4
    {5, 8, 10, 13, 16, 18, 21, 24, 26, 29, 32, 34, 37, 40},   // 5
    {4, 7, 9, 12, 14, 16, 19, 21, 24, 26, 28, 31, 33, 36},    // 6
    {4, 6, 8, 10, 12, 14, 17, 19, 21, 23, 25, 27, 29, 32},    // 7
    {3, 5, 7, 9, 11, 13, 14, 16, 18, 20, 22, 24, 26, 28},     // 8
    {3, 4, 6, 8, 9, 11, 12, 14, 16, 17, 19, 20, 22, 24},      // 9
    {2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20},       // 10
    {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16},         // 11
    {1, 2, 3, 4, 4, 5, 6, 7, 8, 8, 9, 10, 11, 12},            // 12
    {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 8},               // 13
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4},               // 14
};

}  // namespace

// The show clock: the frame loop stops after the copy of the first frame
// that sees tick_count above 3200. The length of the scene follows from
// the script (derive) to within the microsecond of a retrace poll.
TEST(MathScene, EndsOnTheShowClockOrAfter3600Frames) {
  struct Case {
    const char* what;
    uint32_t ticks;
    bool counting;
    size_t frames;  // 0: the first tick after the start decides
  };
  const Case cases[] = {
      {"3201 at the start: one frame", 3201, true, 1},
      {"3200 at the start: until the next tick", 3200, true, 0},
      {"3200 and no counting: all 3600 frames", 3200, false, 3600},
  };
  for (const Case& c : cases) {
    MathWatch watch(false);
    const Outcome out = run_scene(watch, c.ticks, c.counting);
    expect_handed_on(out);
    const Timeline tl = derive(out.start, c.ticks, c.counting);
    if (c.frames != 0) {
      EXPECT_EQ(tl.copies.size(), c.frames) << c.what;
    } else {
      // One tick is 54.9 ms, so 4 to 5 frames of 11.3 ms.
      EXPECT_GE(tl.copies.size(), 4u) << c.what;
      EXPECT_LE(tl.copies.size(), 6u) << c.what;
    }
    EXPECT_NEAR(static_cast<double>(out.end - out.start), static_cast<double>(tl.end - out.start),
                2000.0)
        << c.what;
  }
}

// About 22 seconds of the scene as the screen shows it: the trail grows by
// one square a frame up to 15, its palette holds the red ramps in one hue,
// two games are played and the board area then stays black.
TEST(MathScene, ScreenShowsTheGrowingTrailAndAtMostTwoGames) {
  MathWatch watch(true);
  const uint32_t start_ticks = 2800;
  const Outcome out = run_scene(watch, start_ticks, true);
  expect_handed_on(out);
  const Timeline tl = derive(out.start, start_ticks, true);
  EXPECT_NEAR(static_cast<double>(out.end - out.start), static_cast<double>(tl.end - out.start),
              2000.0);
  // 400 ticks of 54.925 ms: the loop runs about 22 s.
  EXPECT_GT(out.end - out.start, 22000 * MS);
  EXPECT_LT(out.end - out.start, 23100 * MS);

  // An early scanout: every shade of the ramps, in one of the seven mixes.
  const uint8_t* dac = watch.first_dac;
  int mix = -1;
  for (int g = 0; g < 15; ++g) {
    for (int j = 2; j <= 15; ++j) {
      const uint8_t* c = dac + 3 * (16 * g + j);
      const uint8_t v = red_ramps[g][j - 2];
      const int m = (c[0] != 0 ? 1 : 0) | (c[1] != 0 ? 2 : 0) | (c[2] != 0 ? 4 : 0);
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(c[k] == 0 || c[k] == v) << g << " " << j;
      if (v == 0) continue;
      EXPECT_NE(m, 0);
      if (mix < 0) mix = m;
      EXPECT_EQ(m, mix) << "entry " << 16 * g + j;
    }
  }
  EXPECT_EQ(dac[3 * 255], 63);
  EXPECT_EQ(dac[3 * 254 + 1], 0);

  // Each scanout shows the last frame copied before it. Frame n (from 1)
  // holds squares 0 .. min(n - 1, 14).
  ASSERT_FALSE(watch.shots.empty());
  int checked = 0;
  int resets = 0;
  for (size_t i = 0; i < watch.shots.size(); ++i) {
    const Shot& s = watch.shots[i];
    EXPECT_EQ(s.stray_pixels, 0);
    if (i > 0 && watch.shots[i - 1].board_pixels > 0 && s.board_pixels == 0) ++resets;
    if (resets == 2) {
      EXPECT_EQ(s.board_pixels, 0) << "scanout " << i;
    }
    size_t n = 0;
    while (n < tl.copies.size() && tl.copies[n] <= s.time) ++n;
    if (n == 0 || n > 20) continue;
    const int expected = n < 15 ? static_cast<int>(n) : 15;
    EXPECT_EQ(s.groups, (1u << expected) - 1u) << "frame " << n;
    ++checked;
  }
  EXPECT_GE(checked, 12);
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(out.games_played, 2);
}
