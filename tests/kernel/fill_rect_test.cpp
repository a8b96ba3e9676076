// SPDX-License-Identifier: MIT
// fill_rect against put_pixel at every point of the rectangle: the same
// bytes on a RAM frame (free of bus time), and on the screen the same bus
// time and the same pictures at every retrace that falls inside a fill.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "graphics/frame.h"
#include "kernel_probe.h"

namespace {

using kernel_test::Probe;
using kernel_test::run_in_mode_13h;

struct Rect {
  int16_t x1, y1, x2, y2;
};

// Rectangles of one point, one row, one column, a frame corner, the whole
// frame, and the play area a scene clears every frame.
constexpr Rect rects[] = {
    {5, 7, 5, 7},         {0, 0, 319, 0},   {319, 0, 319, 199},
    {300, 190, 319, 199}, {0, 0, 319, 199}, {130, 10, 310, 190},
};

void put_pixel_rect(const Rect& r, uint8_t colour, uint8_t* frame) {
  for (int16_t x = r.x1; x <= r.x2; ++x) {
    for (int16_t y = r.y1; y <= r.y2; ++y) put_pixel(x, y, colour, frame);
  }
}

// A frame with guard bytes on both sides and a pattern inside, so that
// bytes left alone are told apart from bytes stored.
struct PatternFrame {
  static constexpr int GUARD = 1024;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(FRAME_BYTES + 2 * GUARD, 0xEE);
  PatternFrame() {
    for (int i = 0; i < FRAME_BYTES; ++i) frame()[i] = static_cast<uint8_t>(i * 13 + i / 320);
  }
  uint8_t* frame() { return bytes.data() + GUARD; }
};

TEST(FillRect, StoresWhatPutPixelStoresOnARamFrameAndCostsNoTime) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    for (const Rect& r : rects) {
      PatternFrame by_points;
      PatternFrame filled;
      put_pixel_rect(r, 0x5C, by_points.frame());
      const uint64_t before = machine::now_ns();
      fill_rect(r.x1, r.y1, r.x2, r.y2, 0x5C, filled.frame());
      EXPECT_EQ(machine::now_ns(), before) << r.x1 << "," << r.y1;
      EXPECT_EQ(filled.bytes, by_points.bytes) << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2;
    }
    // An empty rectangle stores nothing.
    PatternFrame untouched;
    const std::vector<uint8_t> original = untouched.bytes;
    fill_rect(10, 10, 9, 20, 1, untouched.frame());
    fill_rect(10, 10, 20, 9, 1, untouched.frame());
    EXPECT_EQ(untouched.bytes, original);
  });
}

// What a run on the screen leaves: each scanout's number and a digest of
// display memory, and the clock at the end.
struct ScreenRun {
  std::vector<std::pair<uint32_t, uint64_t>> scanouts;
  uint64_t end_ns = 0;
  std::vector<uint8_t> memory;
};

ScreenRun run_on_screen(const std::function<void(const Rect&, uint8_t)>& fill) {
  ScreenRun result;
  Probe probe;
  probe.on_scanout = [&](const machine::Scanout& s) {
    uint64_t digest = 1469598103934665603ull;
    for (int i = 0; i < FRAME_BYTES; ++i) digest = (digest ^ s.memory[i]) * 1099511628211ull;
    result.scanouts.emplace_back(s.number, digest);
  };
  run_in_mode_13h(probe, [&] {
    // Whole-frame fills cost 1.3 ms each, so retraces fall inside some.
    for (int pass = 0; pass < 24; ++pass) {
      fill(rects[pass % 6], static_cast<uint8_t>(pass + 1));
      fill(rects[4], static_cast<uint8_t>(pass + 100));
    }
    result.end_ns = machine::now_ns();
    result.memory.assign(vga_screen, vga_screen + FRAME_BYTES);
  });
  return result;
}

TEST(FillRect, OnTheScreenEveryPointPaysAsPutPixelRowByRow) {
  const ScreenRun by_points = run_on_screen([](const Rect& r, uint8_t colour) {
    for (int16_t y = r.y1; y <= r.y2; ++y) {
      for (int16_t x = r.x1; x <= r.x2; ++x) put_pixel(x, y, colour, vga_screen);
    }
  });
  const ScreenRun filled = run_on_screen(
      [](const Rect& r, uint8_t colour) { fill_rect(r.x1, r.y1, r.x2, r.y2, colour, vga_screen); });
  EXPECT_EQ(filled.end_ns, by_points.end_ns);
  EXPECT_EQ(filled.memory, by_points.memory);
  ASSERT_GT(by_points.scanouts.size(), 1u);
  EXPECT_EQ(filled.scanouts, by_points.scanouts);
}

}  // namespace
