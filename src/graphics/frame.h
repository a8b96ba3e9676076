// SPDX-License-Identifier: MIT
// Frames (320x200, one byte a pixel, row-major) and the pixel primitives all
// drawing goes through.
#pragma once
#include <cstdint>

#include "graphics/screen.h"
#include "platform/vga.h"

// Two signed 16-bit screen coordinates, used by the scenes' point tables.
struct ScreenPoint {
  int16_t x;
  int16_t y;
};

// Stores colour at (x, y) of the frame through row_offset. Callers keep
// their points on the frame; a point off it is skipped (never wrapped into
// another row), so nothing outside the 64000 bytes is ever written. Inline:
// scenes call it for every pixel of every frame.
inline void put_pixel(int16_t x, int16_t y, uint8_t colour, uint8_t* frame) {
  if (static_cast<uint16_t>(x) >= static_cast<uint16_t>(SCREEN_WIDTH) ||
      static_cast<uint16_t>(y) >= static_cast<uint16_t>(SCREEN_HEIGHT)) {
    return;
  }
  frame[row_offset[y] + x] = colour;
  if (frame == vga_screen) {
    vga_charge_writes(1);  // display memory costs bus time per byte
  }
}
// The byte at (x, y) of the frame through row_offset; 0 for a point off the frame.
inline uint8_t get_pixel(int16_t x, int16_t y, const uint8_t* frame) {
  if (static_cast<uint16_t>(x) >= static_cast<uint16_t>(SCREEN_WIDTH) ||
      static_cast<uint16_t>(y) >= static_cast<uint16_t>(SCREEN_HEIGHT)) {
    return 0;
  }
  return frame[row_offset[y] + x];
}
// Stores colour at every point of the rectangle x1..x2 by y1..y2 (both ends
// included) of the frame, row by row, as put_pixel at each point would (the
// same bytes; on vga_screen the same bus time, point by point). Callers keep
// the rectangle on the frame.
void fill_rect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint8_t* frame);
// Sets all 64000 bytes of the frame to 0.
void clear_frame(uint8_t* frame);
// Copies all 64000 bytes from source to destination; the scenes show a frame with it.
void copy_frame(const uint8_t* source, uint8_t* destination);
// The byte of vga_screen at the low 16 bits of offset.
uint8_t screen_get_byte(uint32_t offset);
// Stores value in vga_screen at the low 16 bits of offset.
void screen_put_byte(uint32_t offset, uint8_t value);
// Returns as soon as the input status register shows vertical retrace.
void wait_retrace();
// n when n > 0, otherwise -n in 16-bit arithmetic.
int16_t abs_value(int16_t n);
// Degrees to radians: x * pi, then / 180.
double deg_to_rad(double x);
// Charges the display-memory bus cost when `frame` is vga_screen; every kernel
// operation that writes a frame calls it, so screen writes pace as on the adapter.
void charge_if_screen(const uint8_t* frame, uint32_t bytes);
