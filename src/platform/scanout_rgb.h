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
// A 320x200 RGBA picture as a host keeps it, with the display memory and
// colours it was made from (zero-initialised: nothing made yet).
struct RgbaPicture {
  uint8_t rgba[FRAME_BYTES * 4];
  uint8_t memory[FRAME_BYTES];
  uint32_t table[256];
  bool valid;
};
// Brings `held` to the scanout's picture (as scanout_to_rgba makes it) and
// returns a rectangle holding every pixel that changed, so that a host
// redraws only that much of its copy. With the colours as before only the
// changed bytes of display memory are widened again.
PixelRect update_rgba(const Scanout& s, RgbaPicture& held);

}  // namespace machine
