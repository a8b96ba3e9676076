// SPDX-License-Identifier: MIT
// Where the picture lands in the window's drawable.
#pragma once

// The picture's place in a drawable (black bars around it) and the
// whole-number enlargement done before the smooth stretch.
struct WindowLayout {
  int x, y, w, h;              // the picture's rectangle in drawable pixels
  int prescale_x, prescale_y;  // whole-number enlargement of the 320x200 picture
};
// The layout for a drawable of `output_w` x `output_h` pixels: the widest
// 4:3 rectangle, or with `integer_scale` the picture enlarged by the
// largest whole number that fits, each of its pixels a square.
WindowLayout window_layout(int output_w, int output_h, bool integer_scale = false);
