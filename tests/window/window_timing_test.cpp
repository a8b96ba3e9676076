// SPDX-License-Identifier: MIT
// When the window host presents pictures, measured against the host time at
// which each picture's retrace was due (SDL's dummy video driver).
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

TEST(WindowTiming, NewPicturesArePresentedWithinARefreshOfTheirRetrace) {
  lp_test::set_env("SDL_VIDEODRIVER", "dummy");
  const int status = window_host_run([] {
    bios_set_video_mode(BIOS_MODE_320x200);
    // A picture in every frame, as in a fade or an animation.
    for (int i = 0; i < 30; ++i) {
      vga_display_memory()[0] = static_cast<uint8_t>(i + 1);
      next_frame();
    }
    // Then a still screen, long enough for the window's thread to fall
    // asleep, and one more picture: it must wake the thread at once.
    delay(400);
    vga_display_memory()[1] = 7;
    next_frame();
    delay(300);
    return 0;
  });
  ASSERT_EQ(status, 0);
  const WindowTiming timing = window_host_timing();
  ASSERT_GT(timing.refresh_ns, 0);
  // Each presented picture is counted once; redraws are not.
  const uint32_t n = counted(timing);
  EXPECT_GE(n, 16u);
  EXPECT_LE(n, 31u);
  EXPECT_LE(n, window_host_stats().presents);
  // Within one refresh as a rule; two leave room for a busy machine, while
  // a picture left for the next idle wake-up would be far later.
  EXPECT_LT(timing.late_max_ns, 2 * timing.refresh_ns);
  EXPECT_GE(
      timing.late_counts[0] + timing.late_counts[1] + timing.late_counts[2] + timing.late_counts[3],
      n * 3 / 4);
}

}  // namespace
