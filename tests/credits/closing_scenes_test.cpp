// SPDX-License-Identifier: MIT
// The last step of the show sequence: City, Finale and Credits back to back
// on the emulated PC, as they follow the Math scene.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "scenes/city.h"
#include "scenes/credits.h"
#include "scenes/finale.h"
#include "support/probe.h"

TEST(ClosingScenes, PlayCityFinaleAndCreditsInTurnAndEndOnTheCredits) {
  lp_test::Probe watch;  // keeps the scene markers
  uint64_t end = 0;
  bool vector_given_back = false;
  bool palette_is_target = false;
  bool credits_on_screen = false;
  const int status = lp_test::run_after_start_up(watch, [&] {
    city_load_state();
    finale_load_state();
    credits_load_state();
    // Math leaves both frames cleared and the timer tick as it found it.
    closing_scenes();
    end = machine::now_ns();
    vector_given_back = dos_get_vector(INT_TIMER_TICK) == machine::power_on_tick_handler();
    palette_is_target = std::memcmp(machine::dac(), target_palette, 768) == 0;
    // The credits' title stands at the top in colour 15, the thanks at the
    // bottom in colour 12.
    int title = 0, thanks = 0;
    for (int i = 0; i < FRAME_BYTES; ++i) {
      title += i < 22 * 320 && vga_screen[i] == 15 ? 1 : 0;
      thanks += i >= 165 * 320 && i < 183 * 320 && vga_screen[i] == 12 ? 1 : 0;
    }
    credits_on_screen = title > 0 && thanks > 0;
  });
  ASSERT_EQ(status, 0);
  ASSERT_EQ(watch.scenes.size(), 3u);
  EXPECT_EQ(watch.scenes[0].name, "city");
  EXPECT_EQ(watch.scenes[1].name, "finale");
  EXPECT_EQ(watch.scenes[2].name, "credits");
  EXPECT_LT(watch.scenes[0].time_ns, watch.scenes[1].time_ns);
  EXPECT_LT(watch.scenes[1].time_ns, watch.scenes[2].time_ns);
  // The Finale lasts its ten seconds of fireworks.
  EXPECT_GT(watch.scenes[2].time_ns - watch.scenes[1].time_ns, 10000 * machine::NS_PER_MS);
  // The Credits: about 1 s of list, 1001 frames of slides and 10 s of thanks.
  const uint64_t credits = end - watch.scenes[2].time_ns;
  EXPECT_GT(credits, 25200 * machine::NS_PER_MS);
  EXPECT_LT(credits, 25400 * machine::NS_PER_MS);
  EXPECT_TRUE(vector_given_back);
  EXPECT_TRUE(palette_is_target);
  EXPECT_TRUE(credits_on_screen);
}
