// SPDX-License-Identifier: MIT
// The widened pictures of a scanout against a plain pixel-by-pixel reading
// of display memory through the mask and the DAC, for every pixel value, at
// every position of the frame, and not a byte past the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/machine.h"
#include "platform/scanout_rgb.h"

namespace {

constexpr int PIXELS = FRAME_BYTES;
constexpr int GUARD = 64;
constexpr uint8_t GUARD_BYTE = 0xA5;

// One colour component as the monitor sees it: DAC entry (pixel AND mask),
// its low 6 bits widened.
uint8_t expected_component(const machine::Scanout& s, int pixel, int component) {
  const int entry = s.memory[pixel] & s.mask;
  return machine::widen6(static_cast<uint8_t>(s.dac[entry * 3 + component] & 0x3F));
}

struct Picture {
  std::vector<uint8_t> memory = std::vector<uint8_t>(PIXELS);
  std::vector<uint8_t> dac = std::vector<uint8_t>(768);
};

// Memory with every value at every alignment (the pattern does not repeat
// with a period of 8) and a DAC whose entries differ in each component,
// some with the top two bits set as a careless writer might leave them.
Picture varied_picture() {
  Picture p;
  uint32_t state = 12345;
  for (int i = 0; i < PIXELS; ++i) {
    state = state * 1103515245u + 12345u;
    p.memory[i] = static_cast<uint8_t>((i * 7 + (state >> 16)) & 0xFF);
  }
  // The last pixels of the frame, where a conversion working in groups ends.
  for (int i = 0; i < 8; ++i) p.memory[PIXELS - 1 - i] = static_cast<uint8_t>(255 - i * 13);
  for (int e = 0; e < 256; ++e) {
    p.dac[e * 3 + 0] = static_cast<uint8_t>(e & 0x3F);
    p.dac[e * 3 + 1] = static_cast<uint8_t>((e * 5 + 3) & 0xFF);
    p.dac[e * 3 + 2] = static_cast<uint8_t>(63 - (e >> 2));
  }
  return p;
}

TEST(ScanoutWidening, EveryPixelMatchesThePlainReadingForSeveralMasks) {
  const Picture p = varied_picture();
  for (const uint8_t mask : {uint8_t{0xFF}, uint8_t{0x0F}, uint8_t{0xAA}, uint8_t{0x00}}) {
    const machine::Scanout s{7, 0, p.memory.data(), p.dac.data(), mask};
    std::vector<uint8_t> rgb(PIXELS * 3 + GUARD, GUARD_BYTE);
    std::vector<uint8_t> rgba(PIXELS * 4 + GUARD, GUARD_BYTE);
    machine::scanout_to_rgb(s, rgb.data());
    machine::scanout_to_rgba(s, rgba.data());
    int wrong_rgb = 0;
    int wrong_rgba = 0;
    for (int i = 0; i < PIXELS; ++i) {
      for (int c = 0; c < 3; ++c) {
        const uint8_t want = expected_component(s, i, c);
        if (rgb[i * 3 + c] != want && ++wrong_rgb <= 3) {
          ADD_FAILURE() << "rgb mask " << int{mask} << " pixel " << i << " component " << c;
        }
        if (rgba[i * 4 + c] != want && ++wrong_rgba <= 3) {
          ADD_FAILURE() << "rgba mask " << int{mask} << " pixel " << i << " component " << c;
        }
      }
      if (rgba[i * 4 + 3] != 255 && ++wrong_rgba <= 3) {
        ADD_FAILURE() << "alpha mask " << int{mask} << " pixel " << i;
      }
    }
    EXPECT_EQ(wrong_rgb, 0) << "mask " << int{mask};
    EXPECT_EQ(wrong_rgba, 0) << "mask " << int{mask};
    for (int g = 0; g < GUARD; ++g) {
      EXPECT_EQ(rgb[PIXELS * 3 + g], GUARD_BYTE) << "past the RGB picture, byte " << g;
      EXPECT_EQ(rgba[PIXELS * 4 + g], GUARD_BYTE) << "past the RGBA picture, byte " << g;
    }
  }
}

// The whole RGB picture by the plain reading.
std::vector<uint8_t> plain_rgb(const machine::Scanout& s) {
  std::vector<uint8_t> rgb(PIXELS * 3);
  for (int i = 0; i < PIXELS; ++i) {
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = expected_component(s, i, c);
  }
  return rgb;
}

// Scanouts in a row as a show makes them: most like the one before, some
// with one changed byte, colour or mask. Every picture must be whole and
// right, whatever the previous conversions were and whatever the caller's
// buffer held before.
TEST(ScanoutWidening, EachOfARunOfSimilarScanoutsIsWidenedWhole) {
  Picture p = varied_picture();
  Picture copy = p;
  machine::Scanout s{1, 0, p.memory.data(), p.dac.data(), 0xFF};
  std::vector<uint8_t> rgb(PIXELS * 3);
  const auto check = [&](const char* step) {
    std::fill(rgb.begin(), rgb.end(), uint8_t{0x77});  // whatever the caller left there
    machine::scanout_to_rgb(s, rgb.data());
    EXPECT_TRUE(rgb == plain_rgb(s)) << step;
  };
  check("first");
  check("the same scanout again");
  p.memory[PIXELS - 1] = static_cast<uint8_t>(p.memory[PIXELS - 1] + 1);
  check("the last pixel changed");
  p.memory[0] = static_cast<uint8_t>(p.memory[0] + 1);
  p.memory[320 * 100 + 7] = static_cast<uint8_t>(p.memory[320 * 100 + 7] + 1);
  check("pixels in the first and a middle row changed");
  p.dac[p.memory[5] * 3 + 1] = static_cast<uint8_t>((p.dac[p.memory[5] * 3 + 1] + 9) & 0x3F);
  check("one DAC component changed");
  p.dac[200 * 3] = static_cast<uint8_t>(p.dac[200 * 3] ^ 0x40);
  check("a DAC byte changed only in bits the DAC does not keep");
  s.mask = 0x7F;
  check("mask changed");
  s.mask = 0xFF;
  check("mask back");
  copy.memory = p.memory;
  copy.dac = p.dac;
  s.memory = copy.memory.data();
  s.dac = copy.dac.data();
  check("equal bytes from other buffers");
  std::fill(copy.memory.begin(), copy.memory.end(), uint8_t{3});
  check("a cleared screen");
}

// Brought up to each scanout, the picture a host keeps is whole and right,
// and the rectangle named is the smallest holding every pixel that changed:
// a pixel, two far apart, a cleared screen, a colour used in one place, a
// colour no pixel shows, nothing.
TEST(ScanoutWidening, AKeptPictureBroughtUpToAScanoutNamesTheRectangleThatChanged) {
  Picture p = varied_picture();
  const machine::Scanout s{1, 0, p.memory.data(), p.dac.data(), 0xFF};
  const auto held = std::make_unique<machine::RgbaPicture>();  // nothing drawn yet
  std::vector<uint8_t> whole(PIXELS * 4);
  const auto step = [&](const char* what, machine::PixelRect want) {
    const machine::PixelRect got = machine::update_rgba(s, *held);
    machine::scanout_to_rgba(s, whole.data());
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), held->rgba)) << what;
    const auto named = [](machine::PixelRect r) {
      return r.w == 0 ? std::vector<int>{} : std::vector<int>{r.x, r.y, r.w, r.h};
    };
    EXPECT_EQ(named(got), named(want)) << what;
  };
  step("first", {0, 0, 320, 200});
  step("the same again", {});
  p.memory[320 * 57 + 100] = static_cast<uint8_t>(p.memory[320 * 57 + 100] + 1);
  step("one pixel", {100, 57, 1, 1});
  p.memory[320 * 10 + 300] = static_cast<uint8_t>(p.memory[320 * 10 + 300] + 1);
  p.memory[320 * 150 + 5] = static_cast<uint8_t>(p.memory[320 * 150 + 5] + 1);
  step("two far apart", {5, 10, 296, 141});
  std::fill(p.memory.begin(), p.memory.end(), uint8_t{0});
  step("a cleared screen", {0, 0, 320, 200});
  p.memory[320 * 199 + 319] = 9;
  p.memory[320 * 199 + 318] = 9;
  step("the last two pixels", {318, 199, 2, 1});
  p.dac[9 * 3 + 2] = static_cast<uint8_t>((p.dac[9 * 3 + 2] + 1) & 0x3F);
  step("the colour those two show", {318, 199, 2, 1});
  p.dac[77 * 3] = static_cast<uint8_t>((p.dac[77 * 3] + 1) & 0x3F);
  step("a colour no pixel shows", {});
}

}  // namespace
