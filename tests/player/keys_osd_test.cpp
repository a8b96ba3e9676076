// SPDX-License-Identifier: MIT
// The player's key table and its on-screen display, apart from any run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hosts/player/keys.h"
#include "hosts/player/osd.h"

namespace {

using player::Action;
using player::Key;

constexpr int64_t S = 1000000000;

TEST(PlayerKeys, OneTableForEveryHost) {
  struct Case {
    const char* dom;  // the browser's name of the key
    bool alt;
    Action action;
    int64_t amount_ns;
  };
  const Case cases[] = {
      {" ", false, Action::toggle_pause, 0},
      {"p", false, Action::toggle_pause, 0},
      {"ArrowLeft", false, Action::seek_by, -5 * S},
      {"ArrowRight", false, Action::seek_by, 5 * S},
      {"ArrowDown", false, Action::seek_by, -30 * S},
      {"ArrowUp", false, Action::seek_by, 30 * S},
      {"PageUp", false, Action::previous_scene, 0},
      {"PageDown", false, Action::next_scene, 0},
      {",", false, Action::step_back, 0},
      {".", false, Action::step_forward, 0},
      {"Home", false, Action::restart, 0},
      {"s", false, Action::screenshot, 0},
      {"f", false, Action::fullscreen, 0},
      {"F11", false, Action::fullscreen, 0},
      {"Enter", true, Action::fullscreen, 0},
      {"Enter", false, Action::none, 0},  // Enter alone is an ordinary key
      {"o", false, Action::time_bar, 0},
      {"i", false, Action::integer_scale, 0},
      {"q", false, Action::quit, 0},
      {"Escape", false, Action::leave_fullscreen, 0},
      {"x", false, Action::none, 0},
      {"Shift", false, Action::none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("key \"") + c.dom + "\"" + (c.alt ? " with Alt" : ""));
    const player::Command got =
        player::command_for_key(player::KeyPress{player::key_from_dom_name(c.dom), c.alt});
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.amount_ns, c.amount_ns);
  }
  EXPECT_EQ(player::key_from_dom_name("Shift"), Key::modifier);
  EXPECT_EQ(player::key_from_dom_name("P"), Key::p);  // with Caps Lock on
  EXPECT_TRUE(player::is_window_fullscreen_key({Key::f11, false}));
  EXPECT_TRUE(player::is_window_fullscreen_key({Key::enter, true}));
  EXPECT_FALSE(player::is_window_fullscreen_key({Key::f, false}));
}

TEST(PlayerOsd, DrawsTheRomFontScaledByWholeNumbersOnlyWhereItSays) {
  EXPECT_EQ(player::osd_scale(960, 720), 2);
  EXPECT_EQ(player::osd_scale(1920, 1080), 3);
  EXPECT_EQ(player::osd_scale(320, 200), 1);

  constexpr int W = 960, H = 720;
  player::Osd osd;
  osd.visible = true;
  osd.lines = {"geography 12.5", "|| 1:05.3 / 3:09.8"};
  osd.bar = true;
  osd.bar_permille = 500;
  osd.marks_permille = {0, 250};
  // An opaque grey picture: the box darkens it, the text is white.
  std::vector<uint8_t> picture(static_cast<size_t>(W) * H * 4, 128);
  for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
  player::draw_osd(osd, picture.data(), W, H, W * 4);
  auto px = [&](int x, int y) { return &picture[(static_cast<size_t>(y) * W + x) * 4]; };
  int white = 0, dark = 0, grey = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = px(x, y);
      ASSERT_EQ(p[3], 255) << x << "," << y;  // an opaque picture stays opaque
      if (p[0] == 255) ++white;
      if (p[0] < 128) ++dark;
      if (p[0] == 128) ++grey;
    }
  }
  EXPECT_GT(white, 0);
  EXPECT_GT(dark, 0);
  EXPECT_GT(grey, W * H / 2);  // most of the picture is untouched
  EXPECT_EQ(px(W / 2, H / 2)[0], 128);
  // Every set pixel of a glyph is a 2x2 block at even coordinates from the text's origin.
  EXPECT_EQ(px(16, 16)[0] == 255, px(17, 17)[0] == 255);

  // An invisible display draws nothing.
  std::vector<uint8_t> clear(static_cast<size_t>(W) * H * 4, 0);
  osd.visible = false;
  player::draw_osd(osd, clear.data(), W, H, W * 4);
  EXPECT_TRUE(std::all_of(clear.begin(), clear.end(), [](uint8_t v) { return v == 0; }));
}

}  // namespace
