// SPDX-License-Identifier: MIT
// The show from its start to the end of Chemistry, headless through
// demo_main: the scene markers fall where the Intro's and Chemistry's
// scripts and the machine's clock rules put them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/machine.h"
#include "support/files.h"
#include "support/headless.h"
#include "support/script_clock.h"

namespace {

// Stops the show as soon as Geography begins, and keeps the palettes as
// they stand at each marker.
class UntilGeography : public lp_test::Recorder {
 public:
  using Recorder::scene;
  std::vector<uint8_t> dac_at_intro, dac_at_geography, saved_at_geography;
  bool screen_black_at_geography = false;

  void scene(uint64_t time_ns, const char* name) override {
    Recorder::scene(time_ns, name);
    const std::string n = name;
    if (n == "intro") dac_at_intro.assign(machine::dac(), machine::dac() + 768);
    if (n == "geography") {
      dac_at_geography.assign(machine::dac(), machine::dac() + 768);
      saved_at_geography.assign(saved_palette, saved_palette + 768);
      screen_black_at_geography = true;
      for (int i = 0; i < 64000; ++i) screen_black_at_geography &= vga_screen[i] == 0;
      stop_ = true;
    }
  }
  bool quit_requested() override { return stop_ || Recorder::quit_requested(); }

 private:
  bool stop_ = false;
};

// The Intro's texts cost one display write per " " or "O" cell of their glyphs.
uint32_t drawn_cells(const std::vector<uint8_t>& font, const char* text) {
  uint32_t n = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    const uint8_t* glyph = font.data() + (*c - 'A') * 320;
    for (int i = 0; i < 320; ++i) n += (glyph[i] == ' ' || glyph[i] == 'O') ? 1 : 0;
  }
  return n;
}

// 64 steps: a retrace wait, six colours, the step delay.
void cross_fade(script_clock::Clock& c, uint64_t step_ms) {
  for (int s = 0; s < 64; ++s) {
    c.wait_retrace();
    c.set_colours(6);
    c.delay(step_ms);
  }
}

TEST(IntroThenChemistry, SceneMarkersFallWhereTheScriptsPutThem) {
  UntilGeography rec;
  rec.keep_frames = false;
  lp_test::run(rec, [] {
    demo_load();
    return demo_main();
  });
  const lp_test::SceneMark* intro = rec.scene("intro");
  const lp_test::SceneMark* chemistry = rec.scene("chemistry");
  const lp_test::SceneMark* geography = rec.scene("geography");
  ASSERT_NE(intro, nullptr);
  ASSERT_NE(chemistry, nullptr);
  ASSERT_NE(geography, nullptr);
  const std::vector<uint8_t> font = lp_test::read_main_font();

  // --- the Intro, from its marker ---
  script_clock::Clock c = script_clock::Clock::at_ns(intro->time_ns);
  c.set_colours(2);  // the text colours
  c.ports(256 * 4);  // capture_target_palette
  c.set_colours(6);  // colours 3..8
  c.delay(500);
  c.screen_bytes(drawn_cells(font, "KORVA") + drawn_cells(font, "PRESENTS"));
  c.delay(3000);
  cross_fade(c, 80);  // 80 ms + 30 us per step: 6 frames a step
  c.delay(3000);
  c.fade_out();
  c.whole_screen();
  c.screen_bytes(drawn_cells(font, "LUMAPRAXIS"));  // the turned title
  c.fade_in();
  c.set_colours(6);
  c.screen_bytes(drawn_cells(font, "LUMAPRAXIS"));  // the overlay title
  cross_fade(c, 100);                               // 100 ms + 30 us per step: 8 frames a step
  // The end wait: ticks since the Intro began, at 18.2 a second, rounded.
  const uint32_t ticks = script_clock::ticks_between(intro->time_ns, c.ns());
  c.delay(static_cast<uint64_t>(std::round((536.0 - ticks) / 18.2 * 1000.0)));
  const double end_wait_s = script_clock::ms(c.ns() - intro->time_ns) / 1000.0;
  c.fade_out();
  c.whole_screen();
  c.restore_palette();
  c.delay(8000);
  const uint64_t chemistry_expected = c.ns();

  // --- Chemistry ---
  c.whole_screen();   // clear_frame of the screen
  c.set_colours(38);  // the scene palette: 12 + 12 ramp entries, 4 highlights, 10 tube colours
  for (int frame = 1; frame < 388; ++frame) {
    c.whole_screen();  // copy_frame
    c.delay(20);
  }
  // Frame 388: the interlude before the frame's own picture.
  c.whole_screen();
  for (int i = 0; i < 25; ++i) {  // each bar step takes 3 frames
    c.wait_retrace();
    c.whole_screen();
    c.delay(40);
  }
  c.delay(400);
  for (int frame = 388; frame <= 638; ++frame) {  // 14 * 29 + 8 * 29 = 638 frames
    c.whole_screen();
    c.delay(20);
  }
  for (int i = 0; i < 99; ++i) {  // the wipe: two rows and 3 ms a step
    c.screen_bytes(640);
    c.delay(3);
  }
  c.whole_screen();
  c.restore_palette();
  const uint64_t geography_expected = c.ns();

  const double intro_s = script_clock::ms(chemistry->time_ns - intro->time_ns) / 1000.0;
  const double chemistry_s = script_clock::ms(geography->time_ns - chemistry->time_ns) / 1000.0;
  std::printf("end wait over %.6f s after the Intro began (%u ticks counted)\n", end_wait_s, ticks);
  std::printf("Intro %.6f s, Chemistry %.6f s\n", intro_s, chemistry_s);
  EXPECT_NEAR(static_cast<double>(chemistry->time_ns), static_cast<double>(chemistry_expected),
              1000.0);
  EXPECT_NEAR(static_cast<double>(geography->time_ns), static_cast<double>(geography_expected),
              1000.0);
  // Roughly: 29.45 s to the end wait, 64 fade frames (0.91 s), 8 s; then
  // 638 frames of 21.3 ms, the interlude (75 frames and 0.44 s) and the
  // wipe (0.3 s).
  EXPECT_NEAR(intro_s, 29.45 + 0.913 + 8.0, 0.08);
  EXPECT_NEAR(chemistry_s, 638 * 0.0213 + 75 * 0.014268 + 0.44 + 0.298, 0.03);

  // Chemistry ends black with the palette the Intro's last fade saved.
  std::vector<uint8_t> intro_end(rec.dac_at_intro);
  const uint8_t last_step[24] = {0, 0, 0,  0,  0,  0,  0, 0, 63, 31, 39, 63,
                                 0, 0, 63, 31, 39, 63, 0, 0, 63, 31, 39, 63};
  std::memcpy(intro_end.data() + 3, last_step, 24);
  EXPECT_EQ(rec.dac_at_geography, intro_end);
  EXPECT_EQ(rec.saved_at_geography, intro_end);
  EXPECT_TRUE(rec.screen_black_at_geography);
}

}  // namespace
