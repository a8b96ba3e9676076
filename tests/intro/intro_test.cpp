// SPDX-License-Identifier: MIT
// The Intro on the emulated PC: the cross-fade colours, the end wait, and the
// whole scene headless with its timing and the state it leaves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "scenes/intro.h"
#include "services/ticks.h"
#include "support/files.h"
#include "support/headless.h"
#include "support/probe.h"
#include "support/script_clock.h"

namespace {

using Colours = std::array<uint8_t, 24>;  // DAC entries 1..8

Colours colours_of(const uint8_t* dac) {
  Colours c;
  std::memcpy(c.data(), dac + 3, c.size());
  return c;
}

// Mode 13h and start-up as demo_main does them before the Intro, then `body`.
int run_after_start_up(lp_test::Recorder& rec, const std::function<void()>& body) {
  return lp_test::run_after_start_up(rec, [&] {
    intro_load_state();
    body();
  });
}

// The colours 1..8 as the Intro sets them before each cross-fade.
void set_cross_fade_start() {
  set_dac_color(1, 0, 0, 63);
  set_dac_color(2, 31, 39, 63);
  set_dac_color(3, 0, 0, 0);
  set_dac_color(4, 0, 0, 0);
  set_dac_color(5, 31, 39, 63);
  set_dac_color(6, 0, 0, 63);
  set_dac_color(7, 0, 0, 63);
  set_dac_color(8, 31, 39, 63);
}

TEST(IntroCrossFade, ColoursAtStepsZeroMiddleAndLast) {
  // Every step shows for whole frames, so the scanouts see each of the 64
  // steps; s = 0 equals the start colours.
  lp_test::Recorder rec;
  rec.keep_frames = false;
  bool recording = false;
  std::vector<Colours> seen;
  rec.on_scanout = [&](const machine::Scanout& s) {
    if (!recording) return;
    const Colours c = colours_of(s.dac);
    if (seen.empty() || seen.back() != c) seen.push_back(c);
  };
  run_after_start_up(rec, [&] {
    set_cross_fade_start();
    recording = true;
    intro_cross_fade(80);
  });
  ASSERT_EQ(seen.size(), 64u);

  struct Case {
    int s;
    Colours expected;
  };
  // clang-format off
  const Case cases[] = {
      //   1            2             3            4             5             6             7            8
      {0,  {0, 0, 63,   31, 39, 63,   0, 0, 0,     0, 0, 0,      31, 39, 63,   0, 0, 63,     0, 0, 63,    31, 39, 63}},
      {32, {0, 0, 31,   16, 20, 31,   0, 0, 32,    15, 19, 32,   16, 20, 63,   15, 19, 63,   0, 0, 63,    31, 39, 63}},
      {63, {0, 0, 0,    0, 0, 0,      0, 0, 63,    31, 39, 63,   0, 0, 63,     31, 39, 63,   0, 0, 63,    31, 39, 63}},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(seen[static_cast<size_t>(c.s)], c.expected) << "s = " << c.s;
  }
  for (size_t s = 0; s < seen.size(); ++s) {
    const Colours& c = seen[s];
    EXPECT_EQ((Colours{c[18], c[19], c[20], c[21], c[22], c[23]}), (Colours{0, 0, 63, 31, 39, 63}))
        << "colours 7 and 8 at s = " << s;
  }
}

TEST(IntroEndWait, WaitsForTheRemainingTicksAtEighteenPointTwoASecond) {
  // INT 1Ch stays on the power-on handler here, so tick_count holds still
  // while the wait runs and the wait's length is what it computed.
  struct Case {
    uint32_t ticks;
    uint64_t expected_ms;
  };
  const Case cases[] = {
      {0, 29451},            // 536 / 18.2 s = 29450.55 ms
      {535, 55},             // 54.95 ms
      {536, 0},              // the end tick itself: no wait
      {600, 0},              // past it
      {0xFFFFFFFFu, 29505},  // 536 - t as a signed 32-bit value is 537
      // Remaining 2^31 - 1 ticks: 117993606978 ms, of which the delay takes
      // the low 16 bits.
      {0x80000219u, 117993606978ull & 0xFFFF},
  };
  for (const Case& c : cases) {
    lp_test::Recorder rec;
    rec.keep_frames = false;
    uint64_t waited_ns = 0;
    lp_test::run(rec, [&] {
      driver_load_state();
      tick_count = c.ticks;
      const uint64_t start = machine::now_ns();
      intro_wait_until_tick();
      waited_ns = machine::now_ns() - start;
      return 0;
    });
    EXPECT_EQ(waited_ns, c.expected_ms * machine::NS_PER_MS) << "ticks " << c.ticks;
  }
}

// One whole Intro after mode set and start-up, with what the test needs to
// follow it: the colours of every scanout and a few pictures.
struct IntroRun {
  lp_test::Recorder rec;
  uint64_t start_ns = 0;
  uint64_t end_ns = 0;
  uint8_t default_palette[768];
  struct Seen {
    uint32_t number;
    uint64_t time_ns;
    Colours colours;
    bool screen_black;
    bool screen_as_at_start;
  };
  std::vector<uint8_t> memory_at_start;
  std::vector<uint8_t> korva_picture;   // 2 s in: KORVA drawn, PRESENTS laid over it
  std::vector<uint8_t> turned_picture;  // 13.5 s in: the turned title fading in
  std::vector<Seen> seen;
  bool screen_black_at_end = false;
  std::vector<uint8_t> dac_at_end, saved_at_end, target_at_end;
  InterruptHandler vector_at_end = nullptr;
  InterruptHandler old_vector_at_end = nullptr;

  void play(bool without_font) {
    rec.keep_frames = false;
    if (without_font) {
      rec.fail_when = [](uint32_t, uint32_t bytes) { return bytes == 8320; };
    }
    rec.on_scanout = [this](const machine::Scanout& s) {
      if (start_ns == 0) return;
      bool black = true;
      for (int i = 0; i < 64000 && black; ++i) black = s.memory[i] == 0;
      const uint64_t since = s.time_ns - start_ns;
      if (korva_picture.empty() && since >= 2000 * machine::NS_PER_MS)
        korva_picture.assign(s.memory, s.memory + 64000);
      if (turned_picture.empty() && since >= 13500 * machine::NS_PER_MS)
        turned_picture.assign(s.memory, s.memory + 64000);
      const bool as_at_start = std::memcmp(s.memory, memory_at_start.data(), 64000) == 0;
      seen.push_back({s.number, s.time_ns, colours_of(s.dac), black, as_at_start});
    };
    run_after_start_up(rec, [this] {
      std::memcpy(default_palette, machine::dac(), 768);
      memory_at_start.assign(vga_screen, vga_screen + 64000);
      start_ns = machine::now_ns();
      intro_scene();
      end_ns = machine::now_ns();
      screen_black_at_end = true;
      for (int i = 0; i < 64000; ++i) screen_black_at_end &= vga_screen[i] == 0;
      dac_at_end.assign(machine::dac(), machine::dac() + 768);
      saved_at_end.assign(saved_palette, saved_palette + 768);
      target_at_end.assign(target_palette, target_palette + 768);
      vector_at_end = dos_get_vector(INT_TIMER_TICK);
      old_vector_at_end = old_timer_vector;
    });
  }
};

// One whole Intro with the font, shared by the tests that only look at it.
const IntroRun& intro_with_font() {
  static IntroRun* run = [] {
    auto* r = new IntroRun;
    r->play(false);
    return r;
  }();
  return *run;
}

// A cross-fade step is on the screen when colour 1 has sunk by as much as
// colour 3 has risen (s = 1..63).
bool in_cross_fade(const Colours& c) {
  return c[8] >= 1 && c[2] + c[8] == 63;
}

TEST(IntroScene, LeavesABlackScreenThePaletteOfTheLastCrossFadeAndTheTickCounter) {
  const IntroRun& run = intro_with_font();
  ASSERT_TRUE(run.rec.ended);

  EXPECT_TRUE(run.screen_black_at_end);
  // The DAC and saved_palette: the start-up palette with colours 1..8 as the
  // second cross-fade left them.
  std::vector<uint8_t> expected(run.default_palette, run.default_palette + 768);
  const uint8_t last_step[24] = {0, 0, 0,  0,  0,  0,  0, 0, 63, 31, 39, 63,
                                 0, 0, 63, 31, 39, 63, 0, 0, 63, 31, 39, 63};
  std::memcpy(expected.data() + 3, last_step, 24);
  EXPECT_EQ(run.dac_at_end, expected);
  EXPECT_EQ(run.saved_at_end, expected);
  // target_palette: the start-up palette with the two text colours.
  std::vector<uint8_t> target(run.default_palette, run.default_palette + 768);
  const uint8_t text_colours[6] = {0, 0, 63, 31, 39, 63};
  std::memcpy(target.data() + 3, text_colours, 6);
  EXPECT_EQ(run.target_at_end, target);
  EXPECT_EQ(run.vector_at_end, &tick_handler);
  EXPECT_EQ(run.old_vector_at_end, machine::power_on_tick_handler());

  // Colours 7 and 8 keep blue and light blue through both cross-fades, which
  // show all 63 moving steps each.
  int fading = 0;
  int steps = 0;
  Colours previous{};
  for (const IntroRun::Seen& s : run.seen) {
    if (!in_cross_fade(s.colours)) continue;
    ++fading;
    if (s.colours != previous) ++steps;
    previous = s.colours;
    EXPECT_EQ((Colours{s.colours[18], s.colours[19], s.colours[20], s.colours[21], s.colours[22],
                       s.colours[23]}),
              (Colours{0, 0, 63, 31, 39, 63}))
        << "scanout " << s.number;
  }
  EXPECT_EQ(steps, 2 * 63);
  EXPECT_GT(fading, 2 * 63 * 5);
}

TEST(IntroScene, FinalFadeStartsAtTheFirstRetraceAfterTheEndWait) {
  const IntroRun& run = intro_with_font();
  ASSERT_TRUE(run.rec.ended);
  // The second cross-fade's last step (s = 63, colour 1 black, colour 3 full
  // blue) first shows at scanout j; it was set right after retrace j - 1,
  // then 6 colours were written and 100 ms waited: that is when
  // intro_wait_until_tick reads the tick count.
  size_t j = 0;
  int crossings = 0;
  for (size_t i = 1; i < run.seen.size(); ++i) {
    const Colours& c = run.seen[i].colours;
    const Colours& p = run.seen[i - 1].colours;
    if (c[2] == 0 && c[8] == 63 && p != c && in_cross_fade(p)) {
      ++crossings;
      j = i;
    }
  }
  ASSERT_EQ(crossings, 2);
  script_clock::Clock clock = script_clock::Clock::at_ns(run.seen[j - 1].time_ns);
  clock.ports(2);  // the retrace wait's last status read ends 1..2 us into the retrace
  clock.set_colours(6);
  clock.delay(100);
  // Ticks delivered since the Intro installed tick_handler.
  const uint32_t ticks = script_clock::ticks_between(run.start_ns, clock.ns());
  const double seconds = (536.0 - ticks) / 18.2;
  const auto wait_ms = static_cast<uint64_t>(std::round(seconds * 1000.0));
  clock.delay(wait_ms);
  const uint64_t wait_end = clock.ns();
  // About 29.45 s after the start, within a tick: the ticks come every
  // 54.925 ms while the wait converts them at 1/18.2 s = 54.945 ms.
  EXPECT_GE(script_clock::ms(wait_end - run.start_ns), 29440.0);
  EXPECT_LT(script_clock::ms(wait_end - run.start_ns), 29510.0);
  // fade_out saves the palette (1024 port reads), then waits for a retrace;
  // its first step shows at the scanout after that retrace.
  clock.ports(1024);
  const uint32_t fade_retrace = clock.retrace_of_wait();
  size_t first_faded = 0;
  for (size_t i = j; i < run.seen.size(); ++i) {
    if (run.seen[i].colours != run.seen[j].colours) {
      first_faded = i;
      break;
    }
  }
  ASSERT_GT(first_faded, j);
  EXPECT_EQ(run.seen[first_faded - 1].number, fade_retrace);
  EXPECT_EQ(run.seen[first_faded].colours[8], 62);  // colour 3 one step darker

  // The rest: 64 fade frames, the screen cleared, restore_palette at the
  // next retrace, then 8 s.
  clock.fade_in();  // the 64 steps of fade_out after its palette save
  clock.whole_screen();
  clock.restore_palette();
  clock.delay(8000);
  EXPECT_NEAR(script_clock::ms(run.end_ns), script_clock::ms(clock.ns()), 0.002);
}

TEST(IntroScene, DrawsTheTextsInPlaceAndTheTitleTurnedWithinEachLetter) {
  const IntroRun& run = intro_with_font();
  ASSERT_TRUE(run.rec.ended);
  ASSERT_FALSE(run.korva_picture.empty());
  ASSERT_FALSE(run.turned_picture.empty());
  // KORVA in colours 1 and 2 within x 120..199; PRESENTS as overlay colours
  // 3..8 within x 96..223; both on rows 90..109.
  int old_text = 0;
  int new_text = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t v = run.korva_picture[static_cast<size_t>(y * 320 + x)];
      if (v == 0) continue;
      const bool in_rows = y >= 90 && y < 110;
      if (v <= 2) {
        ++old_text;
        EXPECT_TRUE(in_rows && x >= 120 && x < 200) << x << ", " << y;
      } else {
        ++new_text;
        EXPECT_TRUE(v <= 8 && in_rows && x >= 96 && x < 224) << x << ", " << y << ": " << int(v);
      }
    }
  }
  EXPECT_GT(old_text, 0);
  EXPECT_GT(new_text, 0);
  // The turned title: letter i's cell (r, k) at (97 + 16 i - k, 111 - r), in
  // colour 1 for " " and 2 for "O"; nothing else on the screen.
  const std::vector<uint8_t> font = lp_test::read_main_font();
  std::vector<uint8_t> expected(64000, 0);
  const char* title = "LUMAPRAXIS";
  for (int i = 0; i < 10; ++i) {
    const uint8_t* glyph = font.data() + (title[i] - 'A') * 320;
    for (int r = 0; r < 20; ++r) {
      for (int k = 0; k < 16; ++k) {
        const uint8_t cell = glyph[r * 16 + k];
        const size_t at = static_cast<size_t>((111 - r) * 320 + 97 + 16 * i - k);
        if (cell == ' ') expected[at] = 1;
        if (cell == 'O') expected[at] = 2;
      }
    }
  }
  EXPECT_TRUE(run.turned_picture == expected);
}

TEST(IntroScene, WithoutTheFontDrawsNothingButKeepsItsTiming) {
  IntroRun run;
  run.play(true);
  ASSERT_TRUE(run.rec.ended);
  EXPECT_NE(run.rec.text().find("Not enough memory for font"), std::string::npos);
  ASSERT_FALSE(run.seen.empty());
  // The message stands on the screen until the Intro clears it; nothing
  // else ever shows.
  for (const IntroRun::Seen& s : run.seen) {
    ASSERT_TRUE(s.screen_black || s.screen_as_at_start) << "scanout " << s.number;
  }
  EXPECT_FALSE(run.seen.front().screen_black);
  EXPECT_TRUE(run.seen.back().screen_black);
  EXPECT_EQ(run.vector_at_end, &tick_handler);
  // The script still runs its fades and waits: the final fade follows the
  // tick-timed wait, so the scene ends about 29.45 s + 64 frames + 8 s after
  // its start.
  const double length_ms = script_clock::ms(run.end_ns - run.start_ns);
  EXPECT_GT(length_ms, 29440.0 + 64 * 14.268 + 8000.0);
  EXPECT_LT(length_ms, 29510.0 + 66 * 14.268 + 8002.0);
}

}  // namespace
