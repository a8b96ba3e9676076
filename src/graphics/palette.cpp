// SPDX-License-Identifier: MIT
// The VGA DAC: single entries through the index and data ports, whole
// palettes, fades and the ramp palette.
#include "graphics/palette.h"

#include <cstring>

#include "graphics/frame.h"
#include "platform/vga.h"

uint8_t target_palette[DAC_BYTES];
uint8_t saved_palette[DAC_BYTES];

namespace {

constexpr int FADE_STEPS = 64;
constexpr int DAC_ENTRIES = 256;

}  // namespace

void palette_load_state() {
  std::memset(target_palette, 0, sizeof target_palette);
  std::memset(saved_palette, 0, sizeof saved_palette);
}

void set_dac_color(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  // All 8 bits of a pixel must select its colour, whatever a scene did to
  // the mask before.
  port_out(VGA_DAC_MASK, 0xFF);
  port_out(VGA_DAC_WRITE_INDEX, index);
  port_out(VGA_DAC_DATA, red);
  port_out(VGA_DAC_DATA, green);
  port_out(VGA_DAC_DATA, blue);
}

void get_dac_color(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue) {
  port_out(VGA_DAC_READ_INDEX, index);
  *red = port_in(VGA_DAC_DATA);
  *green = port_in(VGA_DAC_DATA);
  *blue = port_in(VGA_DAC_DATA);
}

void set_dac_packed(uint8_t index, uint16_t first, uint16_t second) {
  port_out(VGA_DAC_MASK, 0xFF);
  port_out(VGA_DAC_WRITE_INDEX, index);
  port_out(VGA_DAC_DATA, static_cast<uint8_t>(first & 0xFFu));
  port_out(VGA_DAC_DATA, static_cast<uint8_t>(first >> 8));
  port_out(VGA_DAC_DATA, static_cast<uint8_t>(second & 0xFFu));
}

void get_dac_packed(uint8_t index, uint8_t* packed) {
  // Only red, green and blue are read; the fourth byte keeps its value.
  port_out(VGA_DAC_MASK, 0xFF);
  port_out(VGA_DAC_READ_INDEX, index);
  packed[0] = port_in(VGA_DAC_DATA);
  packed[1] = port_in(VGA_DAC_DATA);
  packed[2] = port_in(VGA_DAC_DATA);
}

void capture_target_palette() {
  for (int i = 0; i < DAC_ENTRIES; ++i) {
    uint8_t* entry = &target_palette[3 * i];
    get_dac_color(static_cast<uint8_t>(i), &entry[0], &entry[1], &entry[2]);
  }
}

void save_palette() {
  for (int i = 0; i < DAC_ENTRIES; ++i) {
    uint8_t* entry = &saved_palette[3 * i];
    get_dac_color(static_cast<uint8_t>(i), &entry[0], &entry[1], &entry[2]);
  }
}

void restore_palette() {
  wait_retrace();
  for (int i = 0; i < DAC_ENTRIES; ++i) {
    const uint8_t* entry = &saved_palette[3 * i];
    set_dac_color(static_cast<uint8_t>(i), entry[0], entry[1], entry[2]);
  }
}

void fade_out() {
  save_palette();
  // No component exceeds 63, so 64 steps of one reach black from anywhere.
  for (int step = 0; step < FADE_STEPS; ++step) {
    wait_retrace();
    for (int i = 0; i < DAC_ENTRIES; ++i) {
      uint8_t rgb[3];
      get_dac_color(static_cast<uint8_t>(i), &rgb[0], &rgb[1], &rgb[2]);
      for (uint8_t& c : rgb) {
        if (c > 0) {
          c = static_cast<uint8_t>(c - 1);
        }
      }
      set_dac_color(static_cast<uint8_t>(i), rgb[0], rgb[1], rgb[2]);
    }
  }
}

void fade_in() {
  // Each step reads the DAC afresh, so a component at or above its target
  // keeps its value rather than being pulled down.
  for (int step = 0; step < FADE_STEPS; ++step) {
    wait_retrace();
    for (int i = 0; i < DAC_ENTRIES; ++i) {
      uint8_t rgb[3];
      get_dac_color(static_cast<uint8_t>(i), &rgb[0], &rgb[1], &rgb[2]);
      for (int c = 0; c < 3; ++c) {
        if (target_palette[3 * i + c] > rgb[c]) {
          rgb[c] = static_cast<uint8_t>(rgb[c] + 1);
        }
      }
      set_dac_color(static_cast<uint8_t>(i), rgb[0], rgb[1], rgb[2]);
    }
  }
}

void set_rgb_ramps() {
  for (int i = 0; i < 64; ++i) {
    const uint8_t v = static_cast<uint8_t>(i);
    set_dac_color(v, v, v, v);
    set_dac_color(static_cast<uint8_t>(64 + i), v, 0, 0);
    set_dac_color(static_cast<uint8_t>(128 + i), 0, v, 0);
    set_dac_color(static_cast<uint8_t>(192 + i), 0, 0, v);
  }
}
