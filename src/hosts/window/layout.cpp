// SPDX-License-Identifier: MIT
// The widest 4:3 rectangle, or the largest whole multiple, that fits the
// drawable, centred.
#include "hosts/window/layout.h"

#include <algorithm>
#include <cstdint>

#include "platform/mode13h.h"

// Fixes the picture's size first, then derives the centring offsets and prescale factors from it
// in either mode.
WindowLayout window_layout(int output_w, int output_h, bool integer_scale) {
  WindowLayout layout{};
  if (integer_scale) {
    // A drawable smaller than the picture still gets 1, so the offsets below can go negative.
    const int k = std::max(1, std::min(output_w / SCREEN_WIDTH, output_h / SCREEN_HEIGHT));
    layout.w = SCREEN_WIDTH * k;
    layout.h = SCREEN_HEIGHT * k;
  } else if (static_cast<int64_t>(output_w) * 3 >= static_cast<int64_t>(output_h) * 4) {
    layout.h = output_h;
    // 1920x1080 gives 1440x1080 here, with x at 240.
    layout.w = static_cast<int>(static_cast<int64_t>(output_h) * 4 / 3);
  } else {
    layout.w = output_w;
    layout.h = static_cast<int>(static_cast<int64_t>(output_w) * 3 / 4);
  }
  layout.x = (output_w - layout.w) / 2;
  layout.y = (output_h - layout.h) / 2;
  // Rounded down: 960x720 gives 3 and 3, leaving rows a 1.2 times stretch.
  layout.prescale_x = std::max(1, layout.w / SCREEN_WIDTH);
  layout.prescale_y = std::max(1, layout.h / SCREEN_HEIGHT);
  return layout;
}
