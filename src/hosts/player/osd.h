// SPDX-License-Identifier: MIT
// The player's on-screen display: what it says and a routine that draws it
// in the machine's ROM 8x8 font over a host-side picture (a window's
// overlay, a page's canvas), never into the emulated display memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace player {

// What the display shows; `visible` false means nothing is drawn.
struct Osd {
  bool visible = false;
  std::vector<std::string> lines;        // top left, one under the other
  bool bar = false;                      // a time bar along the bottom
  uint16_t bar_permille = 0;             // how far the bar is filled
  std::vector<uint16_t> marks_permille;  // scene starts on the bar
  std::string message;                   // one line along the bottom (the fatal ending)

  bool operator==(const Osd&) const = default;
};

// The whole-number enlargement of the font for a picture of w x h pixels
// (2 at 960x720, so a character is 16 pixels: readable across a room).
int osd_scale(int w, int h);

// Draws `osd` over the RGBA picture `rgba` of w x h pixels, `pitch` bytes a
// row: a dark box behind the text darkens what is under it, the text and
// the bar are opaque. Where the picture is clear (alpha 0, an overlay) the
// box gets the box's alpha, so an overlay blended over the picture looks
// the same as drawing straight on it.
void draw_osd(const Osd& osd, uint8_t* rgba, int w, int h, size_t pitch);

}  // namespace player
