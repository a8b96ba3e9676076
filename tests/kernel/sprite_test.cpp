// SPDX-License-Identifier: MIT
// Sprites: the grab from a picture, transparent drawing, the background
// round trip and the fatal allocation path.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/frame.h"
#include "graphics/sprite.h"
#include "kernel_probe.h"
#include "platform/dos.h"

namespace {

using kernel_test::Probe;
using kernel_test::run_in_mode_13h;

// The seed shifts the pattern, so frames made with different small seeds differ at every pixel.
std::vector<uint8_t> pattern_frame(int seed) {
  std::vector<uint8_t> frame(FRAME_BYTES);
  for (int i = 0; i < FRAME_BYTES; ++i) {
    // i / 320 * 7 is worked out from the left, row number times 7. With seed 0 the first pixel of
    // row 1 is (4160 + 7) % 251 + 1 = 152.
    frame[i] = static_cast<uint8_t>((i * 13 + i / 320 * 7 + seed) % 251 + 1);  // never 0
  }
  return frame;
}

TEST(Sprite, GrabTakesItsCornerFromTheArguments) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    const std::vector<uint8_t> source = pattern_frame(0);
    // The image pointer starts out null, so the check after the grab shows that sprite_grab()
    // allocated one.
    Sprite s{};
    s.x = 3;
    s.y = 4;  // not where the grab reads
    s.width = 68;
    s.height = 23;
    sprite_grab(source.data(), &s, 250, 133);
    ASSERT_NE(s.image, nullptr);
    for (int i = 0; i < 23; ++i) {
      for (int j = 0; j < 68; ++j) {
        // Image rows are width bytes apart, not 320: image[68] comes from source offset 134 * 320
        // + 250 = 43130.
        ASSERT_EQ(s.image[i * 68 + j], source[(133 + i) * 320 + 250 + j]) << i << "," << j;
      }
    }
    EXPECT_EQ(s.x, 3);
    EXPECT_EQ(s.y, 4);
    // The image from sprite_grab() belongs to the caller, who frees it with far_free.
    far_free(s.image);
  });
}

TEST(Sprite, DrawSkipsColourZeroAndTheBackgroundRoundTrips) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    // The image: a frame pattern with every other pixel 0.
    std::vector<uint8_t> source = pattern_frame(1);
    // A row has an even number of pixels, so this clears the even columns in every row.
    for (int i = 0; i < FRAME_BYTES; i += 2) {
      source[i] = 0;
    }
    // The background buffer is the caller's: it needs width * height bytes and must outlive its
    // use through s.
    std::vector<uint8_t> background(58 * 45);
    // prev_x and prev_y equal x and y, so the restore below goes back to the place that was saved.
    Sprite s{40, 30, 40, 30, 58, 45, nullptr, background.data()};
    sprite_grab(source.data(), &s, 0, 0);

    std::vector<uint8_t> frame = pattern_frame(2);
    // Rows 40 to 49 lie within the sprite's rows 30 to 74.
    for (int i = 0; i < 320 * 10; ++i) {
      frame[40 * 320 + i] = 0;  // some colour 0 under the sprite as well
    }
    const std::vector<uint8_t> before = frame;

    // Saving has to come before drawing, or the buffer would hold the sprite instead of what lay
    // beneath it.
    sprite_save_background(&s, frame.data());
    sprite_draw(&s, frame.data());
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool inside = x >= 40 && x < 98 && y >= 30 && y < 75;
        const uint8_t p = inside ? s.image[(y - 30) * 58 + (x - 40)] : 0;
        ASSERT_EQ(frame[y * 320 + x], p != 0 ? p : before[y * 320 + x]) << x << "," << y;
      }
    }
    sprite_restore_background(&s, frame.data());
    EXPECT_EQ(frame, before);

    // Restore writes colour 0 like any other value, at prev_x, prev_y.
    std::fill(background.begin(), background.end(), 0);
    // x and y stay at 40 and 30, so the result shows which pair the restore uses.
    s.prev_x = 100;
    s.prev_y = 120;
    sprite_restore_background(&s, frame.data());
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool inside = x >= 100 && x < 158 && y >= 120 && y < 165;
        ASSERT_EQ(frame[y * 320 + x], inside ? 0 : before[y * 320 + x]) << x << "," << y;
      }
    }

    // An all-zero image draws nothing.
    std::fill(s.image, s.image + 58 * 45, 0);
    const std::vector<uint8_t> now = frame;
    sprite_draw(&s, frame.data());
    EXPECT_EQ(frame, now);
    far_free(s.image);
  });
}

TEST(Sprite, PartsOffTheFrameAreSkipped) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    const std::vector<uint8_t> source = pattern_frame(3);
    Sprite s{300, 190, 300, 190, 40, 20, nullptr, nullptr};
    sprite_grab(source.data(), &s, 300, 190);
    // Pixels grabbed from off the picture come out transparent.
    EXPECT_EQ(s.image[0], source[190 * 320 + 300]);
    // Column 300 + 25 = 325 is right of the picture, and row 190 + 15 = 205 in the next check is
    // below it.
    EXPECT_EQ(s.image[25], 0);
    EXPECT_EQ(s.image[15 * 40], 0);

    std::vector<uint8_t> guarded(FRAME_BYTES + 2 * 8192, 0xEE);
    uint8_t* frame = guarded.data() + 8192;
    std::fill(frame, frame + FRAME_BYTES, 0);
    std::vector<uint8_t> background(40 * 20, 7);
    s.background = background.data();
    // Only the lower right 20 by 10 pixels of the sprite are on the frame here; at (300, 190) it
    // is the upper left 20 by 10.
    s.x = s.prev_x = -20;
    s.y = s.prev_y = -10;
    sprite_save_background(&s, frame);
    sprite_draw(&s, frame);
    sprite_restore_background(&s, frame);
    s.x = s.prev_x = 300;
    s.y = s.prev_y = 190;
    sprite_draw(&s, frame);
    sprite_restore_background(&s, frame);
    for (int i = 0; i < 8192; ++i) {
      ASSERT_EQ(guarded[i], 0xEE);
      ASSERT_EQ(guarded[8192 + FRAME_BYTES + i], 0xEE);
    }
    // Nothing wrapped round into the next row either.
    EXPECT_EQ(frame[191 * 320 + 0], 0);
    EXPECT_EQ(frame[0 * 320 + 319], 0);
    far_free(s.image);
  });
}

TEST(Sprite, FailedImageAllocationEndsTheProgram) {
  Probe probe;
  // This is the image size, width times height of the sprite below, 1564 bytes; the two must
  // change together for the allocation to fail.
  probe.fail_bytes = 68 * 23;
  bool returned = false;
  const int status = run_in_mode_13h(probe, [&] {
    const std::vector<uint8_t> source(FRAME_BYTES, 1);
    Sprite s{250, 130, 250, 130, 68, 23, nullptr, nullptr};
    sprite_grab(source.data(), &s, 250, 133);
    // Not reached: the failed grab ends the program, and run_in_mode_13h hands back its exit
    // status.
    returned = true;
  });
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(returned);
  EXPECT_EQ(probe.output(), "\nError: couldn't allocate memory for sprite...\n");
  // The program waits for one key on its way out.
  EXPECT_EQ(probe.keys(), 1u);
}

}  // namespace
