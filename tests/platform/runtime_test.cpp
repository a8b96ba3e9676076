// SPDX-License-Identifier: MIT
// Runtime facilities: the random generator, calendar time, scene markers,
// and whole runs replaying identically.
#include <gtest/gtest.h>

#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform_util.h"

namespace {

// Checks that runs on the emulated machine depend only on their configuration and program. Short
// programs draw random numbers, read the calendar and set scene markers, and their results are
// compared once the run has ended. The last test is the widest: busy_program and its tick handler
// share one screen pointer and one random sequence, so a shift in timing would change later draws
// and pictures.
std::vector<int16_t> draws(int n) {
  std::vector<int16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(runtime_rand());
  return v;
}

TEST(Random, FixedSequenceInRangeRestartedBySeeding) {
  platform_test::run([] {
    // The sequence is fixed on every host; unseeded it runs as seeded with 1.
    const std::vector<int16_t> first = draws(5);
    EXPECT_EQ(first, (std::vector<int16_t>{16838, 5758, 10113, 17515, 31051}));
    runtime_srand(1);
    EXPECT_EQ(draws(5), first);
    runtime_srand(4321);
    const std::vector<int16_t> seeded = draws(20000);
    // ASSERT leaves the lambda at the first bad value, so a broken generator does not report up to
    // 20000 failures.
    for (int16_t r : seeded) ASSERT_TRUE(r >= 0 && r <= 32767) << r;
    runtime_srand(4321);
    EXPECT_EQ(draws(20000), seeded);
    runtime_srand(4322);
    // Only the first five seeded values are compared; vectors of unequal length would differ
    // whatever they held.
    EXPECT_NE(draws(5), std::vector<int16_t>(seeded.begin(), seeded.begin() + 5));
  });
  // A new run starts from the power-on seed again.
  platform_test::run([] { EXPECT_EQ(runtime_rand(), 16838); });
}

// Only whole seconds count: 999 ms still reads 1000000, one more ms gives 1000001, and another 60
// s gives 1000061.
TEST(Calendar, StartTimePlusEmulatedSeconds) {
  machine::Config config = lp_test::test_config();
  config.start_time = 1000000;
  lp_test::Recorder rec;
  std::vector<uint32_t> seen;
  lp_test::run(
      rec,
      [&] {
        seen.push_back(runtime_calendar_seconds());
        delay(999);
        seen.push_back(runtime_calendar_seconds());
        delay(1);
        seen.push_back(runtime_calendar_seconds());
        delay(60000);
        seen.push_back(runtime_calendar_seconds());
        return 0;
      },
      config);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1000000, 1000000, 1000001, 1000061}));
}

TEST(SceneMarker, TellsTheListenerTheNameAndTime) {
  lp_test::Recorder rec;
  lp_test::run(rec, [] {
    runtime_scene_marker("one");
    delay(250);
    runtime_scene_marker("two");
    return 0;
  });
  ASSERT_EQ(rec.scenes.size(), 2u);
  EXPECT_EQ(rec.scenes[0].name, "one");
  EXPECT_EQ(rec.scenes[0].time_ns, 0u);
  ASSERT_NE(rec.scene("two"), nullptr);
  EXPECT_EQ(rec.scene("two")->time_ns, 250000000u);
  EXPECT_EQ(rec.scene("three"), nullptr);
}

uint8_t* g_screen;
void scribble_on_tick() {
  g_screen[runtime_rand() % 64000] = static_cast<uint8_t>(runtime_rand());
}

// A program mixing everything that moves the clock; it seeds from the calendar.
int busy_program() {
  bios_set_video_mode(BIOS_MODE_320x200);
  g_screen = vga_display_memory();
  // The seed keeps the low 16 bits of the seconds, which differ whenever the start time moves by
  // one.
  runtime_srand(static_cast<uint16_t>(runtime_calendar_seconds()));
  // The handler writes through g_screen, so the pointer must be set before the vector is
  // installed.
  dos_set_vector(INT_TIMER_TICK, scribble_on_tick);
  for (int frame = 0; frame < 200; ++frame) {
    vga_poll_retrace();
    for (int i = 0; i < 50; ++i) g_screen[runtime_rand() % 64000] = static_cast<uint8_t>(frame);
    vga_charge_writes(static_cast<uint32_t>(runtime_rand()));
    port_out(VGA_DAC_WRITE_INDEX, static_cast<uint8_t>(frame));
    port_out(VGA_DAC_DATA, static_cast<uint8_t>(runtime_rand()));
    port_out(VGA_DAC_DATA, 0);
    port_out(VGA_DAC_DATA, 0);
    // Up to 29 ms, about two frames, so retraces and ticks meet the loop at changing points.
    delay(static_cast<uint16_t>(runtime_rand() % 30));
  }
  return 0;
}

TEST(Determinism, TheSameProgramTwiceGivesTheSameFrames) {
  lp_test::Recorder a, b, c;
  lp_test::run(a, busy_program);
  lp_test::run(b, busy_program);
  machine::Config other = lp_test::test_config();
  other.start_time += 1;
  lp_test::run(c, busy_program, other);
  // Without a minimum number of frames the comparison below could pass on almost nothing.
  ASSERT_GT(a.frames.size(), 100u);
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (size_t i = 0; i < a.frames.size(); ++i) {
    EXPECT_EQ(a.frames[i].number, b.frames[i].number);
    EXPECT_EQ(a.frames[i].time_ns, b.frames[i].time_ns);
    EXPECT_TRUE(a.frames[i].same_picture(b.frames[i])) << "frame " << i;
  }
  EXPECT_EQ(a.end_ns, b.end_ns);
  // Another start time seeds differently.
  EXPECT_FALSE(c.frames.size() == a.frames.size() && c.end_ns == a.end_ns &&
               c.frames.back().same_picture(a.frames.back()));
}

}  // namespace
