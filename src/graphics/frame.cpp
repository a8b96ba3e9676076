// SPDX-License-Identifier: MIT
// Frames and the pixel primitives. Every write to vga_screen pays the bus
// time of the bytes it stores, so scenes that draw on the screen pace as on
// the real adapter; work on RAM frames is free.
#include "graphics/frame.h"

#include <cstring>
#include <numbers>

#include "graphics/screen.h"
#include "platform/vga.h"

void charge_if_screen(const uint8_t* frame, uint32_t bytes) {
  if (frame != nullptr && frame == vga_screen && bytes != 0) {
    vga_charge_writes(bytes);
  }
}

void fill_rect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint8_t* frame) {
  if (frame == vga_screen) {
    // Display memory: every point pays its bus time as it is stored, so a
    // tick that falls due meanwhile sees the rectangle part filled, as it
    // would under put_pixel.
    for (int16_t y = y1; y <= y2; ++y) {
      for (int16_t x = x1; x <= x2; ++x) put_pixel(x, y, colour, frame);
    }
    return;
  }
  // Ordinary RAM: nothing can look at the frame until the fill returns.
  if (x2 < x1) return;
  const uint16_t width = static_cast<uint16_t>(x2 - x1 + 1);
  for (int16_t y = y1; y <= y2; ++y) {
    std::memset(frame + row_offset[y] + x1, colour, width);
  }
}

void clear_frame(uint8_t* frame) {
  std::memset(frame, 0, FRAME_BYTES);
  charge_if_screen(frame, FRAME_BYTES);
}

void copy_frame(const uint8_t* source, uint8_t* destination) {
  std::memcpy(destination, source, FRAME_BYTES);
  charge_if_screen(destination, FRAME_BYTES);
}

uint8_t screen_get_byte(uint32_t offset) {
  const uint16_t o = static_cast<uint16_t>(offset & 0xFFFFu);
  // Offsets 64000..65535 lie past the visible frame; they read as 0.
  if (o >= FRAME_BYTES) {
    return 0;
  }
  return vga_screen[o];
}

void screen_put_byte(uint32_t offset, uint8_t value) {
  const uint16_t o = static_cast<uint16_t>(offset & 0xFFFFu);
  // Offsets 64000..65535 lie past the visible frame; nothing is stored.
  if (o >= FRAME_BYTES) {
    return;
  }
  vga_screen[o] = value;
  vga_charge_writes(1);
}

void wait_retrace() {
  vga_poll_retrace();
}

int16_t abs_value(int16_t n) {
  // 16-bit negation: -32768 has no positive counterpart and stays -32768.
  return n > 0 ? n : static_cast<int16_t>(-n);
}

double deg_to_rad(double x) {
  return x * std::numbers::pi / 180.0;
}
