// SPDX-License-Identifier: MIT
// Pixel primitives, whole-frame operations, the retrace wait and line drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "graphics/frame.h"
#include "graphics/line.h"
#include "kernel_probe.h"
#include "platform/runtime.h"

namespace {

using kernel_test::Probe;
using kernel_test::run_in_mode_13h;
using Pixels = std::vector<std::pair<int, int>>;

// A frame with guard bytes on both sides, to catch writes off its ends.
struct GuardedFrame {
  // 4096 bytes are twelve rows of 320 and 256 bytes more, so a pixel up to twelve rows above or
  // below the frame still lands in a guard.
  static constexpr int GUARD = 4096;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(FRAME_BYTES + 2 * GUARD, 0xEE);
  // Points into bytes, so it holds only while that vector is neither resized nor destroyed.
  uint8_t* frame() { return bytes.data() + GUARD; }
  // One index walks both guards: bytes[i] lies before the frame, bytes[GUARD + FRAME_BYTES + i]
  // after it. A stray write of 0xEE itself would go unseen, so tests must draw with other colours.
  bool guards_intact() const {
    for (int i = 0; i < GUARD; ++i) {
      if (bytes[i] != 0xEE || bytes[GUARD + FRAME_BYTES + i] != 0xEE) {
        return false;
      }
    }
    return true;
  }
};

// The pixels of `frame` that are not 0, in raster order.
Pixels lit_pixels(const uint8_t* frame) {
  Pixels lit;
  // Ascending offsets give order by y, then x, the same order sorted() produces. Offset 977
  // becomes x = 977 % 320 = 17 and y = 977 / 320 = 3. A pixel drawn in colour 0 cannot be seen
  // this way.
  for (int i = 0; i < FRAME_BYTES; ++i) {
    if (frame[i] != 0) {
      lit.emplace_back(i % 320, i / 320);
    }
  }
  return lit;
}

Pixels sorted(Pixels p) {
  // A plain pair comparison would order by x first; swapping the members puts y first. Duplicates
  // stay, so an expected list naming a pixel twice could not match lit_pixels().
  std::sort(p.begin(), p.end(), [](auto a, auto b) {
    return std::pair(a.second, a.first) < std::pair(b.second, b.first);
  });
  return p;
}

TEST(Frame, PixelsLandThroughRowOffsetAndNothingOffTheFrameIsTouched) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    GuardedFrame g;
    // The 0xEE fill covers the frame as well, and without this every pixel would count as lit.
    std::fill(g.frame(), g.frame() + FRAME_BYTES, 0);
    put_pixel(0, 0, 11, g.frame());
    put_pixel(319, 199, 12, g.frame());
    put_pixel(17, 3, 13, g.frame());
    EXPECT_EQ(g.frame()[0], 11);
    EXPECT_EQ(g.frame()[63999], 12);
    EXPECT_EQ(g.frame()[3 * 320 + 17], 13);
    EXPECT_EQ(get_pixel(17, 3, g.frame()), 13);
    EXPECT_EQ(get_pixel(319, 199, g.frame()), 12);

    // Points off the frame are skipped: neither written nor wrapped into a row.
    const std::pair<int16_t, int16_t> off[] = {{-1, 0},      {320, 199},      {0, 200},
                                               {0, -1},      {-1, 100},       {320, 100},
                                               {32767, 199}, {-32768, -32768}};
    for (auto [x, y] : off) {
      put_pixel(x, y, 99, g.frame());
      EXPECT_EQ(get_pixel(x, y, g.frame()), 0) << x << "," << y;
    }
    // Only the three pixels set at the start may be lit. Had (-1, 100) been turned into an offset
    // unchecked, 31999 would have lit (319, 99) as a fourth.
    EXPECT_EQ(lit_pixels(g.frame()).size(), 3u);
    EXPECT_TRUE(g.guards_intact());
  });
}

TEST(Frame, WholeFrameWorkAndScreenBytes) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    std::vector<uint8_t> source(FRAME_BYTES);
    for (int i = 0; i < FRAME_BYTES; ++i) {
      // i * 7 alone repeats every 256 bytes once cut to 8 bits; the row term breaks that, so a
      // copy displaced by 256 bytes is noticed.
      source[i] = static_cast<uint8_t>(i * 7 + i / 320);
    }
    const std::vector<uint8_t> original = source;

    // Writing display memory costs bus time; RAM frames are free.
    std::vector<uint8_t> ram(FRAME_BYTES);
    // The times are compared for equality, which works because this clock counts emulated time and
    // not the host's.
    const uint64_t t0 = machine::now_ns();
    copy_frame(source.data(), ram.data());
    clear_frame(ram.data());
    EXPECT_EQ(machine::now_ns(), t0);
    copy_frame(source.data(), vga_screen);
    const uint64_t t1 = machine::now_ns();
    EXPECT_GT(t1, t0);
    EXPECT_EQ(source, original);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), vga_screen));

    // Screen bytes use the low 16 bits of the offset; 64000..65535 lie past
    // the frame: reads give 0, writes store nothing.
    EXPECT_EQ(screen_get_byte(1234), source[1234]);
    EXPECT_EQ(screen_get_byte(0x10000u + 1234), source[1234]);
    screen_put_byte(0x30000u + 5, 0xA5);
    EXPECT_EQ(vga_screen[5], 0xA5);
    // The step visits 64000, 64511, 65022 and 65533, and each is written before it is read, so a 0
    // shows that the store was dropped.
    for (uint32_t o = 64000; o < 65536; o += 511) {
      screen_put_byte(o, 0x5A);
      EXPECT_EQ(screen_get_byte(o), 0);
    }

    put_pixel(3, 4, 77, vga_screen);
    EXPECT_EQ(vga_screen[4 * 320 + 3], 77);
    EXPECT_GT(machine::now_ns(), t1);

    clear_frame(vga_screen);
    EXPECT_TRUE(
        std::all_of(vga_screen, vga_screen + FRAME_BYTES, [](uint8_t b) { return b == 0; }));
  });
}

TEST(Frame, WaitRetraceReturnsAtOnceInsideARetrace) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    // If the clock already stood inside a retrace, the first wait would return at once and no new
    // scanout would be counted.
    delay(1);
    const uint32_t before = machine::scanout_count();
    wait_retrace();
    EXPECT_EQ(machine::scanout_count(), before + 1);
    const uint64_t start = machine::now_ns();
    wait_retrace();  // still inside the same retrace
    EXPECT_EQ(machine::scanout_count(), before + 1);
    // At about 70 frames a second the next retrace is some 14 ms away, so a second full wait would
    // overshoot 64 microseconds by far.
    EXPECT_LT(machine::now_ns() - start, 64 * machine::NS_PER_US);
  });
}

TEST(Frame, SmallNumericRoutines) {
  // +32768 does not fit in 16 bits, so the negation wraps back to -32768.
  EXPECT_EQ(abs_value(-32768), -32768);
  EXPECT_EQ(abs_value(0), 0);
  EXPECT_EQ(abs_value(-5), 5);
  EXPECT_EQ(abs_value(32767), 32767);
  // The doubles are compared exactly, so regrouping the multiplication and division in
  // deg_to_rad() could fail here by one rounding.
  EXPECT_EQ(deg_to_rad(180), std::numbers::pi);
  EXPECT_EQ(deg_to_rad(90), std::numbers::pi / 2);
  EXPECT_EQ(sign_of(-0.25), -1);
  EXPECT_EQ(sign_of(0.0), 0);
  EXPECT_EQ(sign_of(1e-9), 1);
}

TEST(Line, PixelSetsOfTheEdgeCases) {
  struct Case {
    int16_t x1, y1, x2, y2;
    Pixels pixels;
  };
  // Each list starts at the first end and leaves out the second. For (0,0)-(5,2) the error starts
  // at 2.5 and grows by 2 a step: 4.5 moves straight to (1,0), 6.5 reaches 5 and moves diagonally
  // to (2,1), leaving 1.5.
  const Case cases[] = {
      {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
      {3, 0, 0, 0, {{3, 0}, {2, 0}, {1, 0}}},  // the other end left out
      {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}}},  // swapped: a different set
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},                  // equal lengths: y-major
      {10, 10, 7, 13, {{10, 10}, {9, 11}, {8, 12}}},
      {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},          // err reaching L steps diagonally
      {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},  // y-major
      {2, 1, 2, 5, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
      {2, 5, 2, 1, {{2, 5}, {2, 4}, {2, 3}, {2, 2}}},
      {7, 7, 7, 7, {}},  // coinciding ends: nothing
  };
  Probe probe;
  run_in_mode_13h(probe, [&] {
    std::vector<uint8_t> frame(FRAME_BYTES);
    for (const Case& c : cases) {
      std::fill(frame.begin(), frame.end(), 0);
      draw_line(c.x1, c.y1, c.x2, c.y2, 9, frame.data());
      // Only the set of pixels is compared; the drawing order and repeated writes to one pixel do
      // not show.
      EXPECT_EQ(lit_pixels(frame.data()), sorted(c.pixels))
          << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
    }
  });
}

TEST(Line, MatchesTheErrorAccumulatorInDoublesForEveryDirection) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    std::vector<uint8_t> frame(FRAME_BYTES);
    // The 41 by 41 end points surround (120, 100), so all eight octants, both axes, the diagonals
    // and the zero-length line occur.
    for (int x2 = 100; x2 <= 140; ++x2) {
      for (int y2 = 80; y2 <= 120; ++y2) {
        const int x1 = 120, y1 = 100;
        std::fill(frame.begin(), frame.end(), 0);
        draw_line(x1, y1, static_cast<int16_t>(x2), static_cast<int16_t>(y2), 5, frame.data());

        const int dx = x2 - x1, dy = y2 - y1;
        const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
        const bool x_major = std::abs(dx) > std::abs(dy);
        const int length = x_major ? std::abs(dx) : std::abs(dy);
        const int shorter = x_major ? std::abs(dy) : std::abs(dx);
        // Halves are exact in a double, so no comparison with length suffers from rounding. As
        // shorter never exceeds length, one subtraction always brings err back below length.
        double err = length / 2.0;
        int x = x1, y = y1;
        Pixels expected;
        // Plotting before stepping, length times, leaves out the far end; length 0 leaves the list
        // empty.
        for (int i = 0; i < length; ++i) {
          expected.emplace_back(x, y);
          err += shorter;
          if (err >= length) {
            err -= length;
            x += sx;
            y += sy;
          } else if (x_major) {
            x += sx;
          } else {
            y += sy;
          }
        }
        ASSERT_EQ(lit_pixels(frame.data()), sorted(expected)) << x2 << "," << y2;
      }
    }
  });
}

}  // namespace
