// First checks that a program runs on the machine and is recorded.
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "support/headless.h"

// Runs one small program and checks that its return value, scene marker, printed text and first
// picture all reach the recorder.
TEST(Machine, RunsAProgramAndRecordsItsPictures) {
  lp_test::Recorder rec;
  const int status = lp_test::run(rec, [] {
    bios_set_video_mode(BIOS_MODE_320x200);
    runtime_scene_marker("start");
    // Offset 100 * 320 is column 0 of row 100, the pixel read back below as pixel(0, 100).
    vga_display_memory()[100 * 320] = 4;
    vga_poll_retrace();
    dos_printf("Hi %s\n", "there");
    delay(100);
    return 7;
  });
  EXPECT_EQ(status, 7);
  ASSERT_EQ(rec.scenes.size(), 1u);
  EXPECT_EQ(rec.text(), "Hi there\n");
  ASSERT_FALSE(rec.frames.empty());
  EXPECT_EQ(rec.frames[0].number, 1u);
  EXPECT_EQ(rec.frames[0].pixel(0, 100), 4);
  EXPECT_TRUE(rec.ended);
}
