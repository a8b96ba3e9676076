// SPDX-License-Identifier: MIT
// The VGA DAC and its ports, the default palette of mode 13h, and the
// conversion of a scanout to true colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/bios.h"
#include "platform/scanout_rgb.h"
#include "platform_util.h"

namespace {

// Checks the palette hardware through its ports and through direct views of the machine's state,
// then the conversion of palette pixels to true colour. Most tests start a fresh machine, write an
// index followed by data bytes in red, green, blue order, and compare what was kept. The palette
// tests first set mode 13h, which loads the default colours. The conversion tests need no machine:
// they build a scanout from their own memory and DAC arrays.
struct Rgb {
  uint8_t r, g, b;
};

// Writing the index restarts at red, so the result does not depend on earlier accesses. Three
// separate statements fix the order of the reads, and the third moves the index on to the next
// entry.
Rgb read_dac(uint8_t index) {
  port_out(VGA_DAC_READ_INDEX, index);
  const uint8_t r = port_in(VGA_DAC_DATA);
  const uint8_t g = port_in(VGA_DAC_DATA);
  const uint8_t b = port_in(VGA_DAC_DATA);
  return Rgb{r, g, b};
}

TEST(Dac, WritesMoveToTheNextEntryAfterBlueAndWrapAfter255) {
  platform_test::run([] {
    port_out(VGA_DAC_WRITE_INDEX, 254);
    const uint8_t values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine bytes fill three entries: 254 gets 1 to 3, 255 gets 4 to 6, and entry 0 gets 7 to 9.
    for (uint8_t v : values) port_out(VGA_DAC_DATA, static_cast<uint8_t>(v));
    const uint8_t* dac = machine::dac();
    EXPECT_EQ(dac[254 * 3 + 0], 1);
    EXPECT_EQ(dac[254 * 3 + 2], 3);
    EXPECT_EQ(dac[255 * 3 + 0], 4);
    EXPECT_EQ(dac[255 * 3 + 2], 6);
    // The index wraps from 255 to entry 0.
    EXPECT_EQ(dac[0], 7);
    EXPECT_EQ(dac[1], 8);
    EXPECT_EQ(dac[2], 9);
  });
}

TEST(Dac, KeepsTheLowSixBitsOfEachWrite) {
  platform_test::run([] {
    port_out(VGA_DAC_WRITE_INDEX, 10);
    port_out(VGA_DAC_DATA, 0xFF);
    // 0x40 tells masking from other reductions: its low six bits are 0, while clamping would give
    // 63 and dropping the two lowest bits 16.
    port_out(VGA_DAC_DATA, 0x40);
    port_out(VGA_DAC_DATA, 0x7F);
    const Rgb c = read_dac(10);
    EXPECT_EQ(c.r, 63);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 63);
  });
}

TEST(Dac, ReadsFollowTheReadIndexAndAutoIncrement) {
  platform_test::run([] {
    port_out(VGA_DAC_WRITE_INDEX, 255);
    for (int v : {10, 20, 30, 40, 50, 60}) port_out(VGA_DAC_DATA, static_cast<uint8_t>(v));
    port_out(VGA_DAC_READ_INDEX, 255);
    std::vector<uint8_t> got;
    for (int i = 0; i < 6; ++i) got.push_back(port_in(VGA_DAC_DATA));
    EXPECT_EQ(got, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
    // Writing the read index again restarts at red.
    port_out(VGA_DAC_READ_INDEX, 255);
    // One read leaves the sequence at green of entry 255. The index write must drop that position,
    // so the next read gives 40, the red of entry 0, and not 50, its green.
    port_in(VGA_DAC_DATA);
    port_out(VGA_DAC_READ_INDEX, 0);
    EXPECT_EQ(port_in(VGA_DAC_DATA), 40);
  });
}

TEST(Dac, StatePortTellsWhichIndexWasWrittenLast) {
  platform_test::run([] {
    port_out(VGA_DAC_READ_INDEX, 5);
    // The port that takes the read index answers reads with a state: 3 after a read index was
    // written, 0 after a write index.
    EXPECT_EQ(port_in(VGA_DAC_READ_INDEX), 3);
    port_out(VGA_DAC_WRITE_INDEX, 5);
    EXPECT_EQ(port_in(VGA_DAC_READ_INDEX), 0);
  });
}

TEST(Dac, PixelMaskIsKeptAndResetByTheModeSet) {
  platform_test::run([] {
    bios_set_video_mode(BIOS_MODE_320x200);
    port_out(VGA_DAC_MASK, 0x0F);
    EXPECT_EQ(machine::pixel_mask(), 0x0F);
    EXPECT_EQ(port_in(VGA_DAC_MASK), 0x0F);
    // Setting the mode that is already active still resets the mask.
    bios_set_video_mode(BIOS_MODE_320x200);
    EXPECT_EQ(machine::pixel_mask(), 0xFF);
  });
}

TEST(Dac, EveryPortAccessCostsOneMicrosecond) {
  platform_test::run([] {
    const uint64_t t0 = machine::now_ns();
    port_out(VGA_DAC_WRITE_INDEX, 0);
    port_out(VGA_DAC_DATA, 1);
    port_in(VGA_DAC_DATA);
    port_in(VGA_INPUT_STATUS);
    port_out(VGA_DAC_MASK, 0xFF);
    // Five accesses, reads and writes on several ports, at 1000 ns each.
    EXPECT_EQ(machine::now_ns() - t0, 5000u);
  });
}

TEST(ModeSet, Mode13hClearsMemoryAndLoadsTheDefaultPalette) {
  platform_test::run([] {
    bios_set_video_mode(BIOS_MODE_320x200);
    vga_display_memory()[123] = 9;
    port_out(VGA_DAC_WRITE_INDEX, 0);
    // Only red is written, which leaves the entry half done; the mode set must still bring back
    // the default.
    port_out(VGA_DAC_DATA, 33);
    bios_set_video_mode(BIOS_MODE_320x200);
    EXPECT_EQ(vga_display_memory()[123], 0);
    EXPECT_EQ(machine::dac()[0], 0);
    EXPECT_EQ(machine::video_mode(), BIOS_MODE_320x200);
  });
}

// Entries of the default palette, from its construction: 16 EGA colours,
// 16 greys, nine 24-hue wheels (three intensities by three saturations), 8 blacks.
TEST(ModeSet, DefaultPaletteFollowsItsConstruction) {
  struct Case {
    int index;
    Rgb colour;
    const char* what;
  };
  // The blocks fill the table exactly: 16 + 16 + 9 * 24 + 8 = 256. Wheel w starts at entry 32 + 24
  // * w, so the medium wheel (w = 3) starts at 104 and its red, eight hues on, is 112.
  const Case cases[] = {
      {0, {0, 0, 0}, "EGA black"},
      {1, {0, 0, 42}, "EGA blue"},
      {6, {42, 21, 0}, "EGA brown"},
      {7, {42, 42, 42}, "EGA light grey"},
      {8, {21, 21, 21}, "EGA dark grey"},
      {9, {21, 21, 63}, "EGA bright blue"},
      {14, {63, 63, 21}, "EGA yellow"},
      {15, {63, 63, 63}, "EGA white"},
      {16, {0, 0, 0}, "first grey"},
      {23, {24, 24, 24}, "middle grey"},
      {31, {63, 63, 63}, "last grey"},
      {32, {0, 0, 63}, "bright wheel: blue"},
      {34, {31, 0, 63}, "bright wheel: violet"},
      {36, {63, 0, 63}, "bright wheel: magenta"},
      {40, {63, 0, 0}, "bright wheel: red"},
      {44, {63, 63, 0}, "bright wheel: yellow"},
      {48, {0, 63, 0}, "bright wheel: green"},
      {52, {0, 63, 63}, "bright wheel: cyan"},
      {55, {0, 16, 63}, "bright wheel: last hue"},
      {56, {31, 31, 63}, "bright pastel wheel: blue"},
      {80, {45, 45, 63}, "bright pale wheel: blue"},
      {104, {0, 0, 28}, "medium wheel: blue"},
      {112, {28, 0, 0}, "medium wheel: red"},
      {128, {14, 14, 28}, "medium pastel wheel: blue"},
      {152, {20, 20, 28}, "medium pale wheel: blue"},
      {176, {0, 0, 16}, "dark wheel: blue"},
      {200, {8, 8, 16}, "dark pastel wheel: blue"},
      {224, {11, 11, 16}, "dark pale wheel: blue"},
      {247, {11, 12, 16}, "dark pale wheel: last hue"},
      {248, {0, 0, 0}, "first black"},
      {255, {0, 0, 0}, "last black"},
  };
  platform_test::run([&] {
    bios_set_video_mode(BIOS_MODE_320x200);
    for (const Case& c : cases) {
      // The colours are read through the ports, so this also covers the index and data reads;
      // read_dac sets the index each time, so the cases may skip entries.
      const Rgb got = read_dac(static_cast<uint8_t>(c.index));
      EXPECT_EQ(got.r, c.colour.r) << c.what;
      EXPECT_EQ(got.g, c.colour.g) << c.what;
      EXPECT_EQ(got.b, c.colour.b) << c.what;
    }
  });
}

TEST(ModeSet, WheelsKeepOneComponentHighAndHitPureHuesEveryFourthEntry) {
  // Within a wheel each hue keeps one component at the wheel's top level and
  // the others move between its bottom and top levels; the six primary and
  // secondary hues sit at every fourth entry.
  platform_test::run([] {
    bios_set_video_mode(BIOS_MODE_320x200);
    const uint8_t* dac = machine::dac();
    for (int w = 0; w < 9; ++w) {
      // The levels are taken from the wheel itself, so the check needs no table of intensities.
      // The starting values are replaced by the first component seen.
      uint8_t lo = 255, hi = 0;
      for (int h = 0; h < 24; ++h) {
        for (int c = 0; c < 3; ++c) {
          const uint8_t v = dac[(32 + w * 24 + h) * 3 + c];
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      }
      for (int h = 0; h < 24; ++h) {
        const uint8_t* e = dac + (32 + w * 24 + h) * 3;
        // Adds up the comparisons, giving the number of components at the top level: 1 for a hue
        // like red, 2 for one like magenta.
        const int at_top = (e[0] == hi) + (e[1] == hi) + (e[2] == hi);
        EXPECT_GE(at_top, 1) << "wheel " << w << " hue " << h;
        if (h % 4 == 0) {
          const int at_bottom = (e[0] == lo) + (e[1] == lo) + (e[2] == lo);
          // A pure hue has no component between the levels: entry 36, (63, 0, 63), gives 2 + 1 =
          // 3, while entry 34, (31, 0, 63), would give only 2.
          EXPECT_EQ(at_top + at_bottom, 3) << "wheel " << w << " hue " << h;
        }
      }
    }
  });
}

TEST(Scanout, Widen6RoundsExactlyOverAll64Values) {
  for (int v = 0; v < 64; ++v) {
    const double exact = v * 255.0 / 63.0;
    // Adding 0.5 and cutting rounds to nearest: 32 gives 129.52 and becomes 130. Exact halves
    // cannot occur, since 255 / 63 reduces to 85 / 21 with an odd divisor.
    const int rounded = static_cast<int>(exact + 0.5);
    EXPECT_EQ(machine::widen6(static_cast<uint8_t>(v)), rounded) << v;
  }
  EXPECT_EQ(machine::widen6(0), 0);
  EXPECT_EQ(machine::widen6(63), 255);
}

TEST(Scanout, ConversionGoesThroughMaskAndDac) {
  std::vector<uint8_t> memory(64000, 0);
  std::vector<uint8_t> dac(768, 0);
  memory[0] = 0x13;
  memory[1] = 0x03;
  dac[0x03 * 3 + 0] = 63;
  dac[0x03 * 3 + 1] = 32;
  dac[0x03 * 3 + 2] = 1;
  // Entry 0x13 differs from entry 3 in every component, so a conversion that ignored the mask
  // would show at once.
  dac[0x13 * 3 + 2] = 63;
  // The scanout holds pointers into the two vectors, so they must outlive it and must not be
  // resized.
  machine::Scanout s{1, 0, memory.data(), dac.data(), 0x0F};
  std::vector<uint8_t> rgb(64000 * 3);
  std::vector<uint8_t> rgba(64000 * 4);
  machine::scanout_to_rgb(s, rgb.data());
  machine::scanout_to_rgba(s, rgba.data());
  // Pixel 0x13 AND mask 0x0F shows entry 3.
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(rgb[p * 3 + 0], 255);
    EXPECT_EQ(rgb[p * 3 + 1], machine::widen6(32));
    EXPECT_EQ(rgb[p * 3 + 2], machine::widen6(1));
    EXPECT_EQ(rgba[p * 4 + 0], 255);
    EXPECT_EQ(rgba[p * 4 + 2], machine::widen6(1));
    EXPECT_EQ(rgba[p * 4 + 3], 255);
  }
  // With the full mask pixel 0 shows entry 0x13 itself, so red falls to 0 and blue rises to 255.
  s.mask = 0xFF;
  machine::scanout_to_rgb(s, rgb.data());
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[2], 255);
}

}  // namespace
