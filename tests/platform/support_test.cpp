// SPDX-License-Identifier: MIT
// The test helpers' recording listener: what it keeps, and the copy of
// standard output to the host.
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform_util.h"

namespace {

// Two scenes of five distinct frames each (one picture per 10 ms delay).
int two_scenes() {
  bios_set_video_mode(BIOS_MODE_320x200);
  uint8_t* screen = vga_display_memory();
  for (const char* scene : {"first", "second"}) {
    runtime_scene_marker(scene);
    for (int i = 0; i < 5; ++i) {
      ++screen[0];
      delay(20);
    }
  }
  return 0;
}

TEST(RecorderSupport, KeepsDistinctFramesOfTheChosenSceneOrTimeWindow) {
  lp_test::Recorder all, second, window;
  lp_test::run(all, two_scenes);
  second.keep_scene = "second";
  lp_test::run(second, two_scenes);
  window.keep_from_ns = 30000000;
  window.keep_until_ns = 90000000;
  lp_test::run(window, two_scenes);

  ASSERT_EQ(all.frames.size(), 10u);
  ASSERT_EQ(second.frames.size(), 5u);
  EXPECT_EQ(second.frames[0].pixel(0, 0), 6);
  EXPECT_GE(second.frames[0].time_ns, second.scene("second")->time_ns);
  for (const lp_test::Frame& f : window.frames) {
    EXPECT_GE(f.time_ns, 30000000u);
    EXPECT_LT(f.time_ns, 90000000u);
  }
  EXPECT_EQ(window.frames.size(), 3u);  // retraces 3..6: pictures 3, 3, 4, 5
  // The frame on the screen at a given time.
  EXPECT_EQ(all.frame_at(0), nullptr);
  EXPECT_EQ(all.frame_at(all.frames[3].time_ns), &all.frames[3]);
  EXPECT_EQ(all.frame_at(all.frames[3].time_ns + 1), &all.frames[3]);
  EXPECT_EQ(all.scanouts, 14u);
}

TEST(RecorderSupport, StandardOutputIsCopiedToTheHostWhenAsked) {
  machine::Config config = lp_test::test_config();
  config.echo_stdout = true;
  lp_test::Recorder rec;
  ::testing::internal::CaptureStdout();
  lp_test::run(
      rec,
      [] {
        dos_printf("to the host %s\n", "too");
        return 0;
      },
      config);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to the host too\n");
  EXPECT_EQ(rec.text(), "to the host too\n");
}

}  // namespace
