// SPDX-License-Identifier: MIT
// The DAC through its ports: single entries, the pixel mask, whole palettes,
// the fades as the monitor sees them, and the ramp palette.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "kernel_probe.h"
#include "platform/runtime.h"
#include "platform/vga.h"

namespace {

using kernel_test::Probe;
using kernel_test::run_in_mode_13h;
using Palette = std::array<uint8_t, 768>;

Palette dac_now() {
  Palette p;
  std::memcpy(p.data(), machine::dac(), 768);
  return p;
}

// A palette with every component value 0..63 somewhere, and 63 present.
Palette sample_palette() {
  Palette p;
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<uint8_t>(i & 63);
    p[3 * i + 1] = static_cast<uint8_t>((i * 5 + 7) & 63);
    p[3 * i + 2] = static_cast<uint8_t>(63 - (i & 63));
  }
  return p;
}

void program(const Palette& p) {
  for (int i = 0; i < 256; ++i) {
    set_dac_color(static_cast<uint8_t>(i), p[3 * i], p[3 * i + 1], p[3 * i + 2]);
  }
}

TEST(Palette, SingleEntriesAndThePixelMask) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    port_out(VGA_DAC_MASK, 0x0F);
    set_dac_color(200, 10, 20, 30);
    EXPECT_EQ(machine::pixel_mask(), 0xFF);
    EXPECT_EQ(machine::dac()[600], 10);
    EXPECT_EQ(machine::dac()[601], 20);
    EXPECT_EQ(machine::dac()[602], 30);

    port_out(VGA_DAC_MASK, 0x0F);
    uint8_t r = 0, g = 0, b = 0;
    get_dac_color(200, &r, &g, &b);
    EXPECT_EQ(machine::pixel_mask(), 0x0F);  // a read leaves the mask alone
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);

    uint8_t packed[4] = {0, 0, 0, 0x77};
    get_dac_packed(200, packed);
    EXPECT_EQ(machine::pixel_mask(), 0xFF);
    EXPECT_EQ(packed[0], 10);
    EXPECT_EQ(packed[1], 20);
    EXPECT_EQ(packed[2], 30);
    EXPECT_EQ(packed[3], 0x77);  // the unused fourth byte is untouched

    port_out(VGA_DAC_MASK, 0x0F);
    set_dac_packed(17, 0x2A05, 0x7F3E);  // red 05, green 2A, blue 3E (high byte ignored)
    EXPECT_EQ(machine::pixel_mask(), 0xFF);
    EXPECT_EQ(machine::dac()[51], 0x05);
    EXPECT_EQ(machine::dac()[52], 0x2A);
    EXPECT_EQ(machine::dac()[53], 0x3E);
  });
}

TEST(Palette, CaptureSaveAndRestore) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    // Nothing saved yet: restore writes the all-zero saved_palette.
    restore_palette();
    EXPECT_EQ(dac_now(), Palette{});

    const Palette p = sample_palette();
    program(p);
    capture_target_palette();
    save_palette();
    EXPECT_EQ(0, std::memcmp(target_palette, p.data(), 768));
    EXPECT_EQ(0, std::memcmp(saved_palette, p.data(), 768));

    program(Palette{});
    const uint32_t before = machine::scanout_count();
    delay(1);
    restore_palette();  // waits for a retrace first
    EXPECT_EQ(machine::scanout_count(), before + 1);
    EXPECT_EQ(dac_now(), p);
  });
}

TEST(Palette, FadeOutShows64StepsDownToBlack) {
  Probe probe;
  run_in_mode_13h(probe, [&] {
    const Palette p = sample_palette();
    program(p);
    delay(1);  // out of any retrace, so the first wait lands on the next one
    probe.recording = true;
    fade_out();
    probe.recording = false;
    EXPECT_EQ(0, std::memcmp(saved_palette, p.data(), 768));
    EXPECT_EQ(dac_now(), Palette{});

    // One scanout per step, each taken before that step's writes: the first
    // shows the palette as it was, and no two look the same.
    ASSERT_EQ(probe.shots.size(), 64u);
    EXPECT_EQ(probe.shots.front().dac, p);
    std::set<Palette> distinct;
    for (size_t i = 0; i < probe.shots.size(); ++i) {
      distinct.insert(probe.shots[i].dac);
      if (i > 0) {
        EXPECT_EQ(probe.shots[i].number, probe.shots[i - 1].number + 1);
      }
    }
    EXPECT_EQ(distinct.size(), 64u);

    // Again from black: 64 steps, still black, saved_palette black.
    probe.shots.clear();
    probe.recording = true;
    fade_out();
    probe.recording = false;
    EXPECT_EQ(probe.shots.size(), 64u);
    EXPECT_EQ(dac_now(), Palette{});
    EXPECT_EQ(0, std::memcmp(saved_palette, Palette{}.data(), 768));
  });
}

TEST(Palette, FadeInClimbsToTheTargetAndNeverLowers) {
  Probe probe;
  run_in_mode_13h(probe, [&] {
    const Palette target = sample_palette();
    std::memcpy(target_palette, target.data(), 768);
    // Start with some components above their target.
    Palette start{};
    for (int i = 0; i < 768; i += 5) {
      start[i] = 63;
    }
    program(start);
    delay(1);
    probe.recording = true;
    fade_in();
    probe.recording = false;

    Palette expected;
    for (int i = 0; i < 768; ++i) {
      expected[i] = std::max(start[i], target[i]);
    }
    EXPECT_EQ(dac_now(), expected);
    ASSERT_EQ(probe.shots.size(), 64u);
    for (size_t s = 1; s < probe.shots.size(); ++s) {
      for (int i = 0; i < 768; ++i) {
        ASSERT_GE(probe.shots[s].dac[i], probe.shots[s - 1].dac[i]) << "step " << s;
      }
    }

    // From black the DAC ends equal to the target.
    program(Palette{});
    fade_in();
    EXPECT_EQ(dac_now(), target);
  });
}

TEST(Palette, RgbRamps) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    set_rgb_ramps();
    const uint8_t* d = machine::dac();
    for (int i = 0; i < 64; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      const std::array<uint8_t, 3> grey{v, v, v}, red{v, 0, 0}, green{0, v, 0}, blue{0, 0, v};
      EXPECT_TRUE(std::equal(grey.begin(), grey.end(), d + 3 * i));
      EXPECT_TRUE(std::equal(red.begin(), red.end(), d + 3 * (64 + i)));
      EXPECT_TRUE(std::equal(green.begin(), green.end(), d + 3 * (128 + i)));
      EXPECT_TRUE(std::equal(blue.begin(), blue.end(), d + 3 * (192 + i)));
    }
  });
}

TEST(Palette, LoadStateZeroesBothPalettes) {
  std::memset(target_palette, 9, 768);
  std::memset(saved_palette, 9, 768);
  palette_load_state();
  EXPECT_EQ(0, std::memcmp(target_palette, Palette{}.data(), 768));
  EXPECT_EQ(0, std::memcmp(saved_palette, Palette{}.data(), 768));
}

}  // namespace
