// SPDX-License-Identifier: MIT
// The driver's shared state: start-up, the trig table, the random routines,
// the tick counter and the load-time reset.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "driver/demo.h"
#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "graphics/text.h"
#include "kernel_probe.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "services/random.h"
#include "services/ticks.h"
#include "services/trig.h"

namespace {

using kernel_test::Probe;
using kernel_test::run_in_mode_13h;
using kernel_test::scratch_dir;
using kernel_test::write_file;

// Runs demo_init on a MAIN.FNT of 1000 bytes where the buffer holds 8320, then checks the state it
// sets up and what demo_shutdown gives back.
TEST(Driver, StartUpWithAShortFontFile) {
  const auto dir = scratch_dir("short_font");
  std::vector<uint8_t> font(1000);
  for (size_t i = 0; i < font.size(); ++i) {
    // The values run from 1 to 251 and repeat (i = 250 gives 251, i = 251 gives 1). None is zero,
    // so loaded bytes can't be mistaken for the zero-filled tail, and a shifted copy would not
    // match.
    font[i] = static_cast<uint8_t>(i % 251 + 1);
  }
  write_file(dir / "MAIN.FNT", font);

  Probe probe;
  const int status = run_in_mode_13h(
      probe,
      [&] {
        // Copied before demo_init, so the comparison below is against the palette the mode set
        // left.
        const std::vector<uint8_t> default_dac(machine::dac(), machine::dac() + 768);
        demo_init();
        ASSERT_NE(back_buffer, nullptr);
        EXPECT_TRUE(
            std::all_of(back_buffer, back_buffer + FRAME_BYTES, [](uint8_t b) { return b == 0; }));
        // The start-up palette is the mode 13h default.
        EXPECT_EQ(0, std::memcmp(target_palette, default_dac.data(), 768));
        ASSERT_NE(font_glyphs, nullptr);
        EXPECT_EQ(0, std::memcmp(font_glyphs, font.data(), font.size()));
        // The remaining 7320 bytes must read as zero, so letters beyond the end of the file hold
        // no stray data.
        EXPECT_TRUE(std::all_of(font_glyphs + font.size(), font_glyphs + 8320,
                                [](uint8_t b) { return b == 0; }));

        EXPECT_EQ(trig_table[0].sin, 0.0);
        EXPECT_EQ(trig_table[0].cos, 1.0);
        EXPECT_EQ(trig_table[90].sin, 1.0);
        // Pi / 2 has no exact double, so this cosine comes out as a tiny remainder, while the sine
        // beside it rounds to exactly 1.
        EXPECT_NEAR(trig_table[90].cos, 0.0, 1e-15);
        EXPECT_NEAR(trig_table[359].sin, -0.0174524064372835, 1e-12);
        for (int y = 0; y < 200; ++y) {
          ASSERT_EQ(row_offset[y], y * 320);
        }

        const uint32_t live = machine::live_allocations();
        demo_shutdown();
        // The two blocks released are the frame buffer and the font, whose pointers must also be
        // cleared.
        EXPECT_EQ(machine::live_allocations(), live - 2);
        EXPECT_EQ(back_buffer, nullptr);
        EXPECT_EQ(font_glyphs, nullptr);
      },
      dir.string());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(probe.output(), "");  // a short font is not reported
  std::filesystem::remove_all(dir);
}

TEST(Driver, RandomBelowScalesTheRuntimeGenerator) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    // seed_random seeds with the low 16 bits of the calendar seconds.
    seed_random();
    const int16_t first = runtime_rand();
    runtime_srand(static_cast<uint16_t>(runtime_calendar_seconds() & 0xFFFF));
    EXPECT_EQ(runtime_rand(), first);

    for (const int16_t n : std::initializer_list<int16_t>{1, 2, 7, 320, 32767}) {
      runtime_srand(1234);
      std::vector<int32_t> draws;
      for (int i = 0; i < 2000; ++i) {
        draws.push_back(runtime_rand());
      }
      // The same seed replays the recorded draws, so the comparison also requires random_below to
      // take exactly one draw per call.
      runtime_srand(1234);
      std::set<int16_t> seen;
      for (int i = 0; i < 2000; ++i) {
        const int16_t v = random_below(n);
        // With n = 7, a draw of 16384 gives 114688 / 32768 = 3. The largest product, 32767 *
        // 32767, still fits in 32 bits and gives 32766, just below n.
        ASSERT_EQ(v, draws[i] * n / 32768) << n;
        ASSERT_GE(v, 0);
        ASSERT_LT(v, n);
        seen.insert(v);
      }
      if (n <= 7) {
        EXPECT_EQ(seen.size(), static_cast<size_t>(n));  // every value turns up
      }
    }
  });
}

TEST(Driver, TickHandlerCountsTimerTicks) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    EXPECT_EQ(get_ticks(), 0u);
    const InterruptHandler before = dos_get_vector(INT_TIMER_TICK);
    dos_set_vector(INT_TIMER_TICK, tick_handler);
    delay(1000);  // 18.2 ticks a second
    const uint32_t counted = get_ticks();
    // A tick comes about every 54.9 ms, so one second spans 18 or 19 of them depending on where it
    // starts.
    EXPECT_GE(counted, 18u);
    EXPECT_LE(counted, 19u);
    dos_set_vector(INT_TIMER_TICK, before);
    delay(1000);
    // With the earlier handler back in place, another second must leave the count alone.
    EXPECT_EQ(get_ticks(), counted);
  });
}

TEST(Driver, LoadStateRestoresLoadTimeValues) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    // Each value is moved off its load-time state first, so the checks below can't pass by
    // accident.
    tick_handler();
    old_timer_vector = tick_handler;
    trig_table[5].sin = 2;
    std::memset(target_palette, 7, 768);
    uint8_t fake_font[8];
    // This points at a local array, so the reset may only drop the pointer, not free it.
    font_glyphs = fake_font;
    driver_load_state();
    EXPECT_EQ(vga_screen, nullptr);
    EXPECT_EQ(back_buffer, nullptr);
    EXPECT_EQ(font_glyphs, nullptr);
    EXPECT_EQ(get_ticks(), 0u);
    EXPECT_EQ(old_timer_vector, nullptr);
    EXPECT_EQ(trig_table[5].sin, 0.0);
    // The row table is zero until demo_init fills it; after that this entry would be 199 * 320 =
    // 63680.
    EXPECT_EQ(row_offset[199], 0);
    EXPECT_EQ(target_palette[100], 0);
  });
}

}  // namespace
