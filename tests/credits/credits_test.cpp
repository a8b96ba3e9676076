// SPDX-License-Identifier: MIT
// The Credits scene on the emulated PC: the list, the eleven names sliding
// into place frame by frame, the lines of thanks on the screen only, the
// palette from target_palette and the length of the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "graphics/text.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "scenes/credits.h"
#include "support/probe.h"
#include "support/script_clock.h"

namespace {

constexpr uint64_t MS = 1000000;
constexpr uint64_t PORT_NS = 1000;             // one DAC or status port access
constexpr uint64_t SCREEN_FRAME_NS = 1300000;  // 64000 bytes written to vga_screen
constexpr double SCREEN_BYTE_NS = 1300000.0 / 64000;

const char* const item_texts[11] = {"Intro         ", "Chemistry     ", "Geography     ",
                                    "Astronomy     ", "Math          ", "City          ",
                                    "The end       ", "Credits       ", "Music system  ",
                                    "Graphics      ", "Music         "};
const char* const handle_of_item[11] = {"Brix     ",       "Brix     ", "Quintar  ", "Brix     ",
                                        "Brix     ",       "Quintar  ", "Quintar  ", "Brix     ",
                                        "Milo Tavernek *", "Quintar  ", "Velvetone"};

// The box of the pixels not 0 in rows y0..y1 from x = 140 on.
struct Box {
  int top = -1, bottom = -1, left = -1, right = -1;
  int pixels = 0;
  bool operator==(const Box&) const = default;
};

// What one scanout showed of the names: for each name colour 4..14, its box
// in the name column.
struct NamesShot {
  uint64_t time;
  Box names[11];
  bool thanks;  // the lines of thanks are on the screen
  bool palette_is_target;
};

using script_clock::after_retrace_wait;

class CreditsWatch : public machine::Observer {
 public:
  void scanout(const machine::Scanout& s) override {
    if (!started) return;
    NamesShot shot{};
    shot.time = s.time_ns;
    // The thanks start at x 100, in colour 12, on rows 165..182, left of the
    // name column.
    for (int y = 165; y <= 182; ++y) {
      for (int x = 100; x < 140; ++x) shot.thanks = shot.thanks || s.memory[y * 320 + x] == 12;
    }
    for (int y = 30; y < 200; ++y) {
      for (int x = 140; x < 320; ++x) {
        const uint8_t v = s.memory[y * 320 + x];
        if (v < 4 || v > 14) continue;
        if (shot.thanks && v == 12 && y >= 165 && y <= 182) continue;
        Box& b = shot.names[v - 4];
        if (b.pixels == 0) b = Box{y, y, x, x, 0};
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        ++b.pixels;
      }
    }
    shot.palette_is_target = std::memcmp(s.dac, target_palette, 768) == 0;
    shots.push_back(shot);
  }

  bool started = false;
  std::vector<NamesShot> shots;
};

// The box of `text` drawn at (140, y) by itself.
Box box_of(const char* text, int16_t y) {
  static uint8_t scratch[FRAME_BYTES];
  std::memset(scratch, 0, sizeof scratch);
  draw_rom_text(140, y, 1, text, 1, scratch);
  Box b;
  for (int i = 0; i < FRAME_BYTES; ++i) {
    if (scratch[i] == 0) continue;
    const int x = i % 320, yy = i / 320;
    if (b.pixels == 0) b = Box{yy, yy, x, x, 0};
    b.top = std::min(b.top, yy);
    b.bottom = std::max(b.bottom, yy);
    b.left = std::min(b.left, x);
    b.right = std::max(b.right, x);
    ++b.pixels;
  }
  return b;
}

struct Outcome {
  int status = -1;
  uint64_t start = 0, end = 0;
  bool back_buffer_is_list = false;
  bool screen_is_list_and_thanks = false;
  bool dac_is_target = false;
  int thanks_pixels = 0;
  std::vector<std::vector<Box>> expected;  // per item, the name's box frame by frame
};

// Runs the scene after the show's start-up, with a black DAC and a
// target_palette of its own, as the Finale leaves them.
Outcome run_credits(CreditsWatch& watch) {
  Outcome out;
  out.status = lp_test::run_after_start_up(watch, [&] {
    credits_load_state();
    // The start-up palette for the colours the scene uses (0, 4..15), a
    // pattern of its own for the rest; the DAC black.
    for (int i = 0; i < 256; ++i) {
      set_dac_color(static_cast<uint8_t>(i), 0, 0, 0);
      if (i < 16) continue;
      target_palette[3 * i] = static_cast<uint8_t>(i % 64);
      target_palette[3 * i + 1] = static_cast<uint8_t>(i * 7 % 64);
      target_palette[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
    }
    for (int16_t i = 0; i < 11; ++i) {
      std::vector<Box> frames;
      for (int16_t y = 175; y >= 35 + 10 * i; --y) frames.push_back(box_of(handle_of_item[i], y));
      out.expected.push_back(frames);
    }
    watch.started = true;
    out.start = machine::now_ns();
    credits_scene();
    out.end = machine::now_ns();
    out.dac_is_target = std::memcmp(machine::dac(), target_palette, 768) == 0;

    // The list as it stands at the end: title, items and the eleven names.
    static uint8_t list[FRAME_BYTES];
    std::memset(list, 0, sizeof list);
    draw_rom_text(100, 5, 15, "Credits", 2, list);
    for (int16_t i = 0; i < 11; ++i) {
      draw_rom_text(10, static_cast<int16_t>(35 + 10 * i), 15, item_texts[i], 1, list);
      draw_rom_text(140, static_cast<int16_t>(35 + 10 * i), static_cast<uint8_t>(4 + i),
                    handle_of_item[i], 1, list);
    }
    out.back_buffer_is_list = std::memcmp(back_buffer, list, sizeof list) == 0;
    for (int i = 0; i < FRAME_BYTES; ++i) out.thanks_pixels += list[i] != vga_screen[i] ? 1 : 0;
    draw_rom_text(100, 165, 12, "* Thanks to Milo Tavernek", 1, list);
    draw_rom_text(100, 175, 12, "  for his music player", 1, list);
    out.screen_is_list_and_thanks = std::memcmp(vga_screen, list, sizeof list) == 0;
  });
  return out;
}

}  // namespace

// One run of the scene, shared by the tests that look at it.
class CreditsScene : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    watch_ = new CreditsWatch;
    out_ = new Outcome(run_credits(*watch_));
  }
  static void TearDownTestSuite() {
    delete out_;
    delete watch_;
  }
  static CreditsWatch* watch_;
  static Outcome* out_;
};
CreditsWatch* CreditsScene::watch_ = nullptr;
Outcome* CreditsScene::out_ = nullptr;

TEST_F(CreditsScene, NamesSlideOneRowAFrameOntoTheirItemsLines) {
  const CreditsWatch& watch = *watch_;
  const Outcome& out = *out_;
  ASSERT_EQ(out.status, 0);

  // The scanouts before the first name show the list alone.
  size_t i = 0;
  while (i < watch.shots.size() && watch.shots[i].names[0].pixels == 0) ++i;
  ASSERT_LT(i, watch.shots.size());
  EXPECT_GT(i, 60u);  // the list stands a second before the first name comes

  // Every presented frame reaches one scanout, the one that follows it:
  // item k brings 1 + (140 - 10k) frames, 11 + 990 in all.
  size_t presented = 0;
  for (int item = 0; item < 11; ++item) {
    const std::vector<Box>& frames = out.expected[static_cast<size_t>(item)];
    EXPECT_EQ(frames.size(), static_cast<size_t>(141 - 10 * item));
    for (size_t f = 0; f < frames.size(); ++f, ++i, ++presented) {
      ASSERT_LT(i, watch.shots.size());
      const NamesShot& shot = watch.shots[i];
      EXPECT_EQ(shot.names[item], frames[f]) << "item " << item << " frame " << f;
      // The names already placed stand on their lines, untouched; the
      // ones to come are not there yet.
      for (int done = 0; done < item; ++done) {
        EXPECT_EQ(shot.names[done], out.expected[static_cast<size_t>(done)].back())
            << "item " << done << " while item " << item << " slides";
      }
      for (int later = item + 1; later < 11; ++later) EXPECT_EQ(shot.names[later].pixels, 0);
      // The thanks are drawn right after the last frame is copied, so the
      // scanout of that frame already shows them.
      EXPECT_EQ(shot.thanks, presented == 1000) << "frame " << presented;
    }
  }
  EXPECT_EQ(presented, 1001u);
  // The picture then stays: the final list with the thanks.
  ASSERT_LT(i, watch.shots.size());
  for (; i < watch.shots.size(); ++i) {
    EXPECT_TRUE(watch.shots[i].thanks);
    for (int item = 0; item < 11; ++item) {
      EXPECT_EQ(watch.shots[i].names[item], out.expected[static_cast<size_t>(item)].back());
    }
  }
}

TEST_F(CreditsScene, LeavesTheListInBackBufferTheThanksOnScreenOnlyAndTheTargetPalette) {
  const Outcome& out = *out_;
  ASSERT_EQ(out.status, 0);
  EXPECT_TRUE(out.back_buffer_is_list);
  EXPECT_TRUE(out.screen_is_list_and_thanks);
  EXPECT_GT(out.thanks_pixels, 0);
  // The DAC was black before the scene; from its first scanout on it holds
  // target_palette.
  EXPECT_TRUE(out.dac_is_target);
  ASSERT_FALSE(watch_->shots.empty());
  for (const NamesShot& shot : watch_->shots) EXPECT_TRUE(shot.palette_is_target);
}

// The scene's length from its script and the clock rules:
//   clear of vga_screen (1.3 ms) and 256 DAC entries of 5 port accesses;
//   the list: a retrace wait, its copy (1.3 ms) and a hold of 1000 ms;
//   1001 frames of a retrace wait and a copy; since a copy takes far less
//   than a frame period (14.27 ms), each wait ends at the next retrace;
//   the lines of thanks, 20.3 ns a pixel written to the screen; 10000 ms.
// About 1.3 + 1.3 + 14 + 1000 + 1001 * 14.27 + 10000 ms, some 25.3 s.
TEST_F(CreditsScene, LastsItsScriptedTimeAndHoldsTheThanksTenSeconds) {
  const Outcome& out = *out_;
  ASSERT_EQ(out.status, 0);
  uint64_t t = out.start + SCREEN_FRAME_NS + 256 * 5 * PORT_NS;
  t = after_retrace_wait(t) + SCREEN_FRAME_NS + 1000 * MS;
  for (int frame = 0; frame < 1001; ++frame) t = after_retrace_wait(t) + SCREEN_FRAME_NS;
  const double thanks_drawn = static_cast<double>(t) + out.thanks_pixels * SCREEN_BYTE_NS;
  const double end = thanks_drawn + 10000.0 * MS;
  EXPECT_NEAR(static_cast<double>(out.end), end, 2000.0);
  EXPECT_GT(out.end - out.start, 25200 * MS);
  EXPECT_LT(out.end - out.start, 25400 * MS);

  // The first scanout with the thanks follows their drawing within one
  // frame period; they then stand for the ten seconds to the end.
  const NamesShot* first_thanks = nullptr;
  for (const NamesShot& shot : watch_->shots) {
    if (shot.thanks && first_thanks == nullptr) first_thanks = &shot;
    if (first_thanks != nullptr) {
      EXPECT_TRUE(shot.thanks);
    }
  }
  ASSERT_NE(first_thanks, nullptr);
  EXPECT_GT(static_cast<double>(first_thanks->time), thanks_drawn);
  EXPECT_LE(out.end - first_thanks->time, 10000 * MS);
  EXPECT_GT(out.end - first_thanks->time, 10000 * MS - 14300000);
}
