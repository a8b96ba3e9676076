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

// A rectangle of the picture the display is drawn over, in its pixels.
struct OsdRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool opaque = false;  // every pixel drawn there is opaque (the palette panel, the key list)
  // True when (px, py) lies inside.
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  bool operator==(const OsdRect&) const = default;
};

// What the display shows; `visible` false means nothing is drawn.
struct Osd {
  bool visible = false;
  std::vector<std::string> lines;        // top left, one under the other
  bool bar = false;                      // a time bar along the bottom
  uint16_t bar_permille = 0;             // how far the bar is filled
  std::vector<uint16_t> marks_permille;  // scene starts on the bar
  std::vector<uint16_t> loop_permille;   // the loop's points A and B on the bar
  std::string message;                   // one line along the bottom (the fatal ending)
  // The key list in an opaque box over the middle of the picture (empty:
  // none): titles, and lines of "keys<TAB>what", set in two columns, or
  // wrapped, and cut into pages where the picture is small.
  std::vector<std::string> help;
  int16_t help_page = 0;  // the page shown, modulo the pages
  // The palette panel at the right, opaque (empty `palette_dac`: none): the 256
  // DAC entries (red, green, blue, 0..63 each) as 16 x 16 swatches, a mark
  // on those in `palette_changed` (256 flags), and lines under the grid
  // (at most PANEL_LINES of PANEL_CHARS).
  std::vector<uint8_t> palette_dac;
  std::vector<uint8_t> palette_changed;
  std::vector<std::string> palette_lines;
  int16_t palette_pointed = -1;  // the entry pointed at, framed (-1: none)
  // Where the picture lies in the display, set by the host (w 0: all of
  // it): the panel goes into a black bar beside it when one holds it.
  OsdRect picture;

  bool operator==(const Osd&) const = default;
};

// The palette panel's lines: at most this many, of at most this many characters.
constexpr int PANEL_LINES = 7;
constexpr int PANEL_CHARS = 22;

// Where the palette panel's 16 x 16 swatches lie in a picture of w x h
// pixels: the grid's top left corner and a swatch's step (the swatch
// itself is the step less the gap), and the whole-number scale of the
// panel (its font's; the step is 11 times it where the room allows).
struct SwatchGrid {
  int x = 0, y = 0, step = 0, gap = 0, scale = 1;
};
// The grid of the palette panel in a display of w x h pixels whose picture
// lies at `picture` (w 0: all of it).
SwatchGrid swatch_grid(int w, int h, const OsdRect& picture = {});

// The rectangles `osd` draws on in a picture of w x h pixels, within it
// (none while it is not visible): a host that keeps the display in a
// picture of its own clears, uploads and blends only these.
std::vector<OsdRect> osd_parts(const Osd& osd, int w, int h);

// Over a picture that holds `before` as draw_osd drew it (nothing where it
// is not visible, clear elsewhere), makes it hold `now`: only the parts
// whose place or content changed are cleared and drawn again, and of a
// palette panel that stays in place only the swatches and lines that
// changed, so each picture of a playing show redraws only its live values.
// Returns the rectangles drawn on (clipped to the picture).
std::vector<OsdRect> update_osd(const Osd& before, const Osd& now, uint8_t* rgba, int w, int h,
                                size_t pitch);

// Over a picture that holds `before` as draw_osd drew it, draws what
// differs in `now` when only the palette panel's swatches and lines do (a
// palette rotation, the counts of the next picture): `drawn` gets the
// rectangle drawn on (empty when nothing differs). False, drawing nothing,
// when anything else differs: then the host draws `now` whole.
bool update_palette(const Osd& before, const Osd& now, uint8_t* rgba, int w, int h, size_t pitch,
                    OsdRect& drawn);

// The palette entry whose swatch holds (x, y) in a display of w x h pixels
// (its picture at `picture`), or -1 (between swatches too).
int swatch_at(int w, int h, int x, int y, const OsdRect& picture = {});

// The rows of the key list's page shown in a display of w x h pixels, as
// drawn (a last row naming the page when there are more), and how many
// pages there are.
std::vector<std::string> help_rows(const Osd& osd, int w, int h, int& pages);

// The rail of the time bar in a picture of w x h pixels (for a pointer on it).
OsdRect time_bar_rail(int w, int h);

// What a palette entry is called on the display: "entry 37: 63 20 0"
// (its number and 6-bit red, green, blue), from the 768 bytes of `dac`.
std::string swatch_name(const uint8_t* dac, int entry);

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
