// SPDX-License-Identifier: MIT
// The player's key table and its on-screen display, apart from any run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "hosts/player/keys.h"
#include "hosts/player/osd.h"
#include "platform/scanout_rgb.h"

namespace {

using player::Action;
using player::Command;
using player::Key;

constexpr int64_t S = 1000000000;

TEST(PlayerKeys, OneTableForEveryHost) {
  struct Case {
    const char* dom;  // the browser's name of the key
    bool alt;
    player::Command command;
  };
  const Case cases[] = {
      {" ", false, Command::of(Action::toggle_pause)},
      {"p", false, Command::of(Action::toggle_pause)},
      {"ArrowLeft", false, Command::seek_by(-5 * S)},
      {"ArrowRight", false, Command::seek_by(5 * S)},
      {"ArrowDown", false, Command::seek_by(-30 * S)},
      {"ArrowUp", false, Command::seek_by(30 * S)},
      {"PageUp", false, Command::of(Action::previous_scene)},
      {"PageDown", false, Command::of(Action::next_scene)},
      {",", false, Command::of(Action::step_back)},
      {".", false, Command::of(Action::step_forward)},
      {"Home", false, Command::of(Action::restart)},
      {"s", false, Command::of(Action::screenshot)},
      {"f", false, Command::of(Action::fullscreen)},
      {"F11", false, Command::of(Action::fullscreen)},
      {"Enter", true, Command::of(Action::fullscreen)},
      {"Enter", false, {}},  // Enter alone is an ordinary key
      {"o", false, Command::of(Action::time_bar)},
      {"i", false, Command::of(Action::integer_scale)},
      {"q", false, Command::of(Action::quit)},
      {"Escape", false, Command::of(Action::leave_fullscreen)},
      {"x", false, {}},
      {"Shift", false, {}},
      // Speed and loops.
      {"[", false, Command::speed_times(1.0 / 1.1)},
      {"]", false, Command::speed_times(1.1)},
      {"{", false, Command::speed_times(0.5)},
      {"}", false, Command::speed_times(2.0)},
      {"Backspace", false, Command::speed_set(1.0)},
      {"l", false, Command::of(Action::loop_point)},
      {"L", false, Command::of(Action::loop_show)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("key \"") + c.dom + "\"" + (c.alt ? " with Alt" : ""));
    const player::Command got =
        player::command_for_key(player::KeyPress{player::key_from_dom_name(c.dom), c.alt});
    EXPECT_TRUE(got == c.command) << static_cast<int>(got.action);
  }
  EXPECT_EQ(player::key_from_dom_name("Shift"), Key::modifier);
  EXPECT_EQ(player::key_from_dom_name("P"), Key::p);  // with Caps Lock on
  EXPECT_TRUE(player::is_window_fullscreen_key({Key::f11, false}));
  EXPECT_TRUE(player::is_window_fullscreen_key({Key::enter, true}));
  EXPECT_FALSE(player::is_window_fullscreen_key({Key::f, false}));
}

// Shift, Alt and Control with a key: Shift+arrows seek finer, Alt and
// Control pass the key through to the system (Alt+Left is the browser's
// Back) but for the few bound with them; held keys repeat only seeks and steps.
TEST(PlayerKeys, ModifiersDigitsAndTheStudyKeys) {
  struct Case {
    Key key;
    bool shift, alt, ctrl;
    player::Command command;
  };
  const Case cases[] = {
      {Key::left, true, false, false, Command::seek_by(-1 * S)},
      {Key::right, true, false, false, Command::seek_by(1 * S)},
      {Key::down, true, false, false, Command::seek_by(-5 * S)},
      {Key::up, true, false, false, Command::seek_by(5 * S)},
      {Key::left, false, true, false, {}},
      {Key::right, false, false, true, {}},
      {Key::space, false, false, true, {}},
      {Key::c, false, false, true, Command::of(Action::quit)},
      {Key::w, false, false, true, Command::of(Action::quit)},
      {Key::w, false, false, false, {}},
      {Key::c, false, false, false, Command::of(Action::palette)},
      {Key::c, true, false, false, Command::of(Action::palette)},  // with Caps Lock or Shift
      {Key::d0, false, false, false, Command::seek_percent(0)},
      {Key::d5, false, false, false, Command::seek_percent(50)},
      {Key::d9, false, false, false, Command::seek_percent(90)},
      {Key::end, false, false, false, Command::of(Action::seek_end)},
      {Key::question, true, false, false, Command::of(Action::help)},
      {Key::f1, false, false, false, Command::of(Action::help)},
      {Key::media_play_pause, false, false, false, Command::of(Action::toggle_pause)},
      {Key::media_next, false, false, false, Command::of(Action::next_scene)},
      {Key::media_previous, false, false, false, Command::of(Action::previous_scene)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.key)) + (c.shift ? " shift" : "") +
                 (c.alt ? " alt" : "") + (c.ctrl ? " ctrl" : ""));
    player::KeyPress press;
    press.key = c.key;
    press.shift = c.shift;
    press.alt = c.alt;
    press.ctrl = c.ctrl;
    const player::Command got = player::command_for_key(press);
    EXPECT_TRUE(got == c.command) << static_cast<int>(got.action);
  }
  const std::pair<const char*, Key> dom[] = {{"0", Key::d0},
                                             {"9", Key::d9},
                                             {"End", Key::end},
                                             {"?", Key::question},
                                             {"F1", Key::f1},
                                             {"C", Key::c},
                                             {"MediaPlayPause", Key::media_play_pause},
                                             {"MediaTrackNext", Key::media_next}};
  for (const auto& [name, key] : dom) EXPECT_EQ(player::key_from_dom_name(name), key) << name;
  EXPECT_TRUE(player::repeats(Action::seek_by));
  EXPECT_TRUE(player::repeats(Action::step_forward));
  EXPECT_FALSE(player::repeats(Action::toggle_pause));
  EXPECT_FALSE(player::repeats(Action::screenshot));
}

// The key list comes from the key table: one line for each group of keys
// doing one thing, every bound key named in it.
TEST(PlayerKeys, TheKeyListIsTheTable) {
  const std::vector<player::KeyHelp> lines = player::key_help();
  ASSERT_GE(lines.size(), 15u);
  std::string all;
  for (const player::KeyHelp& k : lines) {
    EXPECT_NE(std::string(k.keys), "");
    EXPECT_NE(std::string(k.what), "");
    all += std::string(k.keys) + "|";
  }
  for (const char* name : {"Space", "Shift+Left", "0 .. 9", "End", "?, F1", "c", "Ctrl+C"})
    EXPECT_NE(all.find(name), std::string::npos) << name;
}

// The palette panel: each swatch its entry's colour, widened from 6 bits,
// where swatch_at finds it; the changed ones marked in their corner.
TEST(PlayerOsd, ThePalettePanelShowsEachEntryWhereThePointerFindsIt) {
  constexpr int W = 960, H = 720;
  player::Osd osd;
  osd.visible = true;
  osd.palette_dac.resize(768);
  for (size_t e = 0; e < 256; ++e) {
    osd.palette_dac[e * 3] = static_cast<uint8_t>(e % 64);
    osd.palette_dac[e * 3 + 1] = static_cast<uint8_t>(63 - e % 64);
    osd.palette_dac[e * 3 + 2] = static_cast<uint8_t>(e / 4);
  }
  osd.palette_changed.assign(256, 0);
  osd.palette_changed[37] = 1;
  osd.palette_lines = {"entry 37: 37 26 9"};
  std::vector<uint8_t> picture(static_cast<size_t>(W) * H * 4, 0);
  player::draw_osd(osd, picture.data(), W, H, W * 4);
  const player::SwatchGrid g = player::swatch_grid(W, H);
  auto px = [&](int x, int y) { return &picture[(static_cast<size_t>(y) * W + x) * 4]; };
  auto widen = [](uint8_t v) { return static_cast<uint8_t>((v * 255 + 31) / 63); };
  for (int e = 0; e < 256; ++e) {
    const int cx = g.x + (e % 16) * g.step + g.step / 2;
    const int cy = g.y + (e / 16) * g.step + g.step / 2;
    ASSERT_EQ(player::swatch_at(W, H, cx, cy), e);
    const uint8_t* p = px(cx, cy);
    EXPECT_EQ(p[0], widen(osd.palette_dac[e * 3]));
    EXPECT_EQ(p[1], widen(osd.palette_dac[e * 3 + 1]));
    EXPECT_EQ(p[2], widen(osd.palette_dac[e * 3 + 2]));
    EXPECT_EQ(p[3], 255);
    // The corner is white where the entry changed.
    const uint8_t* corner = px(g.x + (e % 16) * g.step, g.y + (e / 16) * g.step);
    EXPECT_EQ(corner[0] == 255 && corner[1] == 255 && corner[2] == 255, e == 37) << e;
  }
  EXPECT_EQ(player::swatch_at(W, H, g.x + g.step - 1, g.y), -1);  // the gap between swatches
  EXPECT_EQ(player::swatch_at(W, H, 10, 10), -1);
  EXPECT_EQ(player::swatch_name(osd.palette_dac.data(), 37), "entry 37: 37 26 9");
}

// The key list lies within the picture: at the display's size when it
// fits, smaller when a line would run past the edge.
TEST(PlayerOsd, TheKeyListFitsThePicture) {
  struct Case {
    size_t chars;  // of the longest line
    int want_w;    // of its box at 960x720
  };
  const Case cases[] = {{50, (50 * 8 + 8) * 2}, {100, 100 * 8 + 8}};
  for (const Case& c : cases) {
    player::Osd osd;
    osd.visible = true;
    osd.help = {"Keys", std::string(c.chars, 'x')};
    const std::vector<player::OsdRect> parts = player::osd_parts(osd, 960, 720);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].w, c.want_w) << c.chars;
    EXPECT_EQ(parts[0].x, (960 - c.want_w) / 2);
  }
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

namespace {

// The page sends numbers: each names one action of the table, once, and
// its two numbers become the amount of that action's kind.
TEST(PlayerActions, NumbersFromThePageBecomeTypedCommands) {
  std::vector<std::string> names;
  for (int n = 1; n < 256; ++n) {
    Action a = Action::none;
    if (!player::action_from_number(n, a)) continue;
    EXPECT_EQ(static_cast<int>(a), n);
    names.emplace_back(player::action_name(a));
  }
  EXPECT_EQ(names.size(), 26u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  Action a = Action::none;
  EXPECT_FALSE(player::action_from_number(0, a));
  EXPECT_FALSE(player::action_from_number(27, a));
  EXPECT_FALSE(player::action_from_number(-1, a));

  struct Case {
    Action action;
    double first, second;
    Command want;
  };
  const Case cases[] = {
      {Action::seek_to, 5e9, 0, Command::seek_to(5 * S)},
      {Action::seek_to, -3, 0, Command::seek_to(0)},
      {Action::seek_by, -5e9, 0, Command::seek_by(-5 * S)},
      {Action::speed_set, 5e8, 0, Command::speed_set(0.5)},
      {Action::point_swatch, 300, 0, Command::point_swatch(255)},
      {Action::pointer_away, 1, 0, Command::pointer_away(true)},
      {Action::set_loop, 1e9, 2e9, Command::set_loop(S, 2 * S)},
      {Action::toggle_pause, 7, 7, Command::of(Action::toggle_pause)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(player::command_from_numbers(c.action, c.first, c.second) == c.want)
        << player::action_name(c.action);
  }
  EXPECT_TRUE(player::is_host_action(Action::screenshot));
  EXPECT_FALSE(player::is_host_action(Action::help));
}

}  // namespace

namespace {

bool overlap(const player::OsdRect& a, const player::OsdRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool inside(const player::OsdRect& r, int w, int h) {
  return r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h;
}

// The key list, titled, with the keys and the mouse as the player builds it.
player::Osd key_list() {
  player::Osd osd;
  osd.visible = true;
  osd.help.push_back("Keys");
  for (const player::KeyHelp& k : player::key_help())
    osd.help.push_back(std::string(k.keys) + '\t' + k.what);
  osd.help.push_back("Mouse");
  for (const player::KeyHelp& k : player::mouse_help())
    osd.help.push_back(std::string(k.keys) + '\t' + k.what);
  return osd;
}

// The key list lists the mouse too, lies whole within the picture at any
// size, on one page where it fits and in pages (each saying so) where it
// does not, every key and every word of it on one of them; its box is
// opaque, so a host copies it rather than blending it over each picture.
TEST(PlayerOsd, TheKeyListFitsEvenA320x240WindowInPages) {
  const player::Osd base = key_list();
  struct Case {
    int w, h;
    bool paged;
  };
  for (const Case c : {Case{960, 720, false}, Case{320, 240, true}, Case{1920, 1080, false}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    int pages = 0;
    player::help_rows(base, c.w, c.h, pages);
    EXPECT_EQ(pages > 1, c.paged);
    std::string all;
    for (int page = 0; page < pages; ++page) {
      player::Osd osd = base;
      osd.help_page = static_cast<int16_t>(page);
      int n = 0;
      const std::vector<std::string> rows = player::help_rows(osd, c.w, c.h, n);
      for (const std::string& row : rows) {
        EXPECT_LE(static_cast<int>(row.size()) * 8 + 8, c.w) << row;
        all += row + "\n";
      }
      if (c.paged) {
        EXPECT_NE(rows.back().find("? next page"), std::string::npos);
      }
      const std::vector<player::OsdRect> parts = player::osd_parts(osd, c.w, c.h);
      ASSERT_EQ(parts.size(), 1u);
      EXPECT_TRUE(parts[0].opaque);
      EXPECT_TRUE(inside(parts[0], c.w, c.h));
      // The box holds its rows: the font's 8 pixels a character and 10 a row, at a whole scale.
      EXPECT_GE(parts[0].h, static_cast<int>(rows.size()) * 8);
    }
    for (const player::KeyHelp& k : player::key_help())
      EXPECT_NE(all.find(k.keys), std::string::npos) << k.keys;
    for (const char* word : {"Mouse", "double click", "wheel", "fullscreen,", "power-on"})
      EXPECT_NE(all.find(word), std::string::npos) << word;
  }
}

// The palette panel fits every window from 320x240 up, clear of the time's
// lines and of the time bar, at a whole-number scale of the display (its
// swatches 11 pixels a scale apart where there is room), in the black bar
// beside the picture when the bar holds it, and swatch_at finds each swatch
// where it is drawn.
TEST(PlayerOsd, ThePalettePanelFitsScalesAndTakesTheBlackBars) {
  struct Case {
    int w, h;
    player::OsdRect picture;  // the 4:3 picture in the display
    bool in_bar;
  };
  const Case cases[] = {
      {320, 240, {0, 0, 320, 240}, false},      {960, 720, {0, 0, 960, 720}, false},
      {1280, 720, {160, 0, 960, 720}, false},    // a bar of 160: too narrow for the panel
      {1920, 1080, {240, 0, 1440, 1080}, true},  // at a scale smaller than the display's
      {2560, 1080, {560, 0, 1440, 1080}, true}, {1600, 720, {320, 0, 960, 720}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    player::Osd osd;
    osd.visible = true;
    osd.lines = {"geography 12.5", "|| 1:05.3 / 3:09.8  0.0625x", "loop A math+1 B math+2"};
    osd.bar = true;
    osd.picture = c.picture;
    osd.palette_dac.assign(768, 9);
    osd.palette_changed.assign(256, 0);
    osd.palette_lines.assign(player::PANEL_LINES, std::string(player::PANEL_CHARS, 'x'));
    const std::vector<player::OsdRect> parts = player::osd_parts(osd, c.w, c.h);
    ASSERT_EQ(parts.size(), 3u);  // the lines, the panel, the bar
    const player::OsdRect& lines = parts[0];
    const player::OsdRect& panel = parts[1];
    const player::OsdRect& bar = parts[2];
    EXPECT_TRUE(panel.opaque);
    EXPECT_TRUE(inside(panel, c.w, c.h));
    EXPECT_FALSE(overlap(panel, lines));
    EXPECT_FALSE(overlap(panel, bar));
    EXPECT_EQ(!overlap(panel, c.picture), c.in_bar);
    const player::SwatchGrid g = player::swatch_grid(c.w, c.h, c.picture);
    EXPECT_GE(g.scale, 1);
    EXPECT_LE(g.scale, player::osd_scale(c.w, c.h));
    if (c.w >= 960) {
      EXPECT_EQ(g.step, 11 * g.scale);
    }
    EXPECT_GE(g.step, 4);
    std::vector<uint8_t> picture(static_cast<size_t>(c.w) * c.h * 4, 0);
    for (size_t e = 0; e < 256; ++e) osd.palette_dac[e * 3] = static_cast<uint8_t>(e / 4);
    player::draw_osd(osd, picture.data(), c.w, c.h, static_cast<size_t>(c.w) * 4);
    for (int e = 0; e < 256; e += 17) {
      const int x = g.x + (e % 16) * g.step + (g.step - g.gap) / 2;
      const int y = g.y + (e / 16) * g.step + (g.step - g.gap) / 2;
      EXPECT_EQ(player::swatch_at(c.w, c.h, x, y, c.picture), e);
      EXPECT_EQ(picture[(static_cast<size_t>(y) * c.w + x) * 4],
                machine::widen6(static_cast<uint8_t>(e / 4)));
    }
  }
}

// A display changing as it does while the show plays (the time, the key
// list opened, paged and closed, the palette panel's swatches and counts,
// a pointer, a message, the picture moved, the key list over the panel,
// then nothing): each update_osd leaves the pixels a whole redraw would
// give, and every pixel it changed lies in a rectangle it returned, since
// a host sends only those on.
TEST(PlayerOsd, AnUpdateDrawsWhatAWholeRedrawWouldAndSaysWhere) {
  using Step = void (*)(player::Osd&);
  const Step steps[] = {
      [](player::Osd& o) {
        o.visible = true;
        o.lines = {"geography 5", "0:58.8 / 3:09.9"};
        o.bar = true;
        o.bar_permille = 310;
        o.marks_permille = {0, 120, 310};
      },
      [](player::Osd& o) {
        o.lines[1] = "0:58.9 / 3:09.9";
        o.bar_permille = 311;
      },
      [](player::Osd& o) { o.help = key_list().help; },
      [](player::Osd& o) { o.lines[1] = "0:59.0 / 3:09.9"; },
      [](player::Osd& o) { o.help_page = 1; },
      [](player::Osd& o) {
        o.help.clear();
        o.palette_dac.assign(768, 0);
        for (size_t i = 0; i < 768; ++i) o.palette_dac[i] = static_cast<uint8_t>(i % 64);
        o.palette_changed.assign(256, 0);
        o.palette_lines = {"point at a colour", "VGA frame 4117", "timer tick 1069"};
      },
      [](player::Osd& o) {
        for (size_t e = 40; e < 60; ++e) o.palette_dac[e * 3] ^= 17;
        o.palette_lines[1] = "VGA frame 4118";
        o.lines[1] = "0:59.1 / 3:09.9";
      },
      [](player::Osd& o) { o.palette_dac[200 * 3 + 2] ^= 5; },
      [](player::Osd& o) {
        o.palette_pointed = 45;
        o.palette_changed[45] = 1;
      },
      [](player::Osd& o) { o.message = "whole-number scale on"; },
      [](player::Osd& o) {
        o.picture = player::OsdRect{0, 60, 960, 600};
      },
      [](player::Osd& o) { o.help = key_list().help; },
      [](player::Osd& o) {
        for (size_t e = 0; e < 256; e += 3) o.palette_dac[e * 3 + 1] ^= 9;
        o.palette_lines[2] = "timer tick 1070";
      },
      [](player::Osd& o) { o.visible = false; },
  };
  struct Size {
    int w, h;
  };
  for (const Size& size : {Size{960, 720}, Size{320, 240}, Size{1920, 1080}}) {
    const int w = size.w, h = size.h;
    const size_t pitch = static_cast<size_t>(w) * 4;
    std::vector<uint8_t> shown(pitch * h, 0);
    player::Osd before, now;
    for (size_t i = 0; i < std::size(steps); ++i) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " step " + std::to_string(i));
      steps[i](now);
      const std::vector<uint8_t> was = shown;
      const std::vector<player::OsdRect> drawn =
          player::update_osd(before, now, shown.data(), w, h, pitch);
      std::vector<uint8_t> whole(pitch * h, 0);
      player::draw_osd(now, whole.data(), w, h, pitch);
      ASSERT_TRUE(shown == whole);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const size_t at = static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4;
          if (std::equal(&was[at], &was[at + 4], &shown[at])) continue;
          ASSERT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                                  [&](const player::OsdRect& r) { return r.contains(x, y); }))
              << x << "," << y;
        }
      }
      before = now;
    }
  }
}

}  // namespace
