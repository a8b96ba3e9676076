// SPDX-License-Identifier: MIT
// Which pictures the window host presents, and that a new one always wakes
// its thread (SDL's dummy video driver).
#include <gtest/gtest.h>

#include <cstdlib>

#include "hosts/window/window_testing.h"
#include "platform/bios.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "support/env.h"

namespace {

// Waits for the start of the next retrace, as the show's frame loops do.
void next_frame() {
  while ((port_in(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE) != 0) {
  }
  vga_poll_retrace();
}

uint32_t counted(const WindowTiming& timing) {
  uint32_t n = 0;
  for (const uint32_t c : timing.late_counts) n += c;
  return n;
}

// Each new picture is presented once and redraws are not counted; a picture
// after a still screen, when the window's thread has fallen asleep, wakes it
// and is presented. How late the pictures come is the window benchmark's
// figure (lumapraxis-bench-window): a test here waits on the presents
// themselves, so a busy machine makes it slower, never failed.
TEST(WindowTiming, NewPicturesArePresentedOnceEachAndOneAfterAStillScreenWakesTheWindow) {
  lp_test::set_env("SDL_VIDEODRIVER", "dummy");
  bool woke = false;
  const int status = window_host_run([&woke] {
    bios_set_video_mode(BIOS_MODE_320x200);
    // A picture in every frame, as in a fade or an animation.
    for (int i = 0; i < 30; ++i) {
      vga_display_memory()[0] = static_cast<uint8_t>(i + 1);
      next_frame();
    }
    // Then a still screen, long enough for the window's thread to fall
    // asleep, and one more picture: it must wake the thread, which
    // presents it. Had it to wait for a wake-up of the thread's own, none
    // would come while the screen stands (a minute guards the wait).
    delay(400);
    const uint32_t before = window_host_stats().presents;
    vga_display_memory()[1] = 7;
    next_frame();
    for (int ms = 0; ms < 60000 && !woke; ++ms) {
      woke = window_host_stats().presents > before;
      if (!woke) delay(1);
    }
    return 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(woke) << "the picture after a still screen was not presented";
  const WindowTiming timing = window_host_timing();
  ASSERT_GT(timing.refresh_ns, 0);
  const uint32_t n = counted(timing);
  // At least one of the animation (a busy machine shows fewer: only the
  // newest picture is presented) and the one after the still screen.
  EXPECT_GE(n, 2u);
  EXPECT_LE(n, 31u);
  EXPECT_LE(n, window_host_stats().presents);
}

}  // namespace
