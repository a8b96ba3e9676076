// SPDX-License-Identifier: MIT
// A scanout widened to true colour, as hosts, tools and tests show or store it.
#pragma once
#include <cstdint>

#include "platform/machine.h"

namespace machine {

// Widens a 6-bit DAC component to 8 bits with exact rounding.
constexpr uint8_t widen6(uint8_t v) {
  return static_cast<uint8_t>((v * 255 + 31) / 63);
}
// Turns a scanout into 320x200 RGB (3 bytes a pixel), through mask and DAC.
void scanout_to_rgb(const Scanout& s, uint8_t* rgb);
// Turns a scanout into 320x200 RGBA, alpha 255 (for textures and canvases).
void scanout_to_rgba(const Scanout& s, uint8_t* rgba);

// A rectangle of the 320x200 picture; w == 0: none.
struct PixelRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};
// Turns a scanout into RGBA as scanout_to_rgba does, over the picture
// already in `rgba`, and returns the smallest rectangle holding every pixel
// that changed (so a host redraws only that much of its copy).
PixelRect scanout_to_rgba_update(const Scanout& s, uint8_t* rgba);

}  // namespace machine
