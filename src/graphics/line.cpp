// SPDX-License-Identifier: MIT
// Line drawing by an error accumulator along the longer axis.
#include "graphics/line.h"

#include "graphics/frame.h"

int16_t sign_of(double v) {
  if (v > 0) {
    return 1;
  }
  if (v < 0) {
    return -1;
  }
  return 0;
}

void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint8_t* frame) {
  const int16_t dx = static_cast<int16_t>(x2 - x1);
  const int16_t dy = static_cast<int16_t>(y2 - y1);
  const int16_t sx = sign_of(dx);
  const int16_t sy = sign_of(dy);
  const int16_t adx = abs_value(dx);
  const int16_t ady = abs_value(dy);

  // Equal lengths count as y-major.
  const bool x_major = adx > ady;
  const int32_t length = x_major ? adx : ady;
  const int32_t shorter = x_major ? ady : adx;
  const int16_t step_x = x_major ? sx : 0;
  const int16_t step_y = x_major ? 0 : sy;

  // The error starts at length / 2; kept doubled so halves stay whole.
  int32_t err2 = length;
  int16_t x = x1;
  int16_t y = y1;
  for (int32_t i = 0; i < length; ++i) {
    put_pixel(x, y, colour, frame);
    err2 += 2 * shorter;
    if (err2 >= 2 * length) {
      err2 -= 2 * length;
      x = static_cast<int16_t>(x + sx);
      y = static_cast<int16_t>(y + sy);
    } else {
      x = static_cast<int16_t>(x + step_x);
      y = static_cast<int16_t>(y + step_y);
    }
  }
}
