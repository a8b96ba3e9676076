// SPDX-License-Identifier: MIT
// Text in the ROM 8x8 font (scaled) and in the big 16x20 font of MAIN.FNT.
#include "graphics/text.h"

#include <cstddef>

#include "graphics/frame.h"
#include "graphics/screen.h"
#include "platform/bios.h"

uint8_t* font_glyphs;

namespace {

constexpr int ROM_CHARACTERS = 128;
constexpr int ROM_CHARACTER_BYTES = 8;
constexpr size_t ROM_TEXT_MAX = 128;  // characters drawn at most
constexpr int GLYPH_ROWS = 20;
constexpr int GLYPH_COLUMNS = 16;
constexpr uint8_t CELL_BACKGROUND = ' ';
constexpr uint8_t CELL_INK = 'O';

// Overlay colour by the pixel beneath (0, 1, 2) and the cell kind.
// Colours 1 and 2 are an old text drawn by draw_font_text; 3 and 4 are new
// text on empty ground, 5 to 8 new text over old, so palette changes alone
// can show either text or any blend of the two.
struct OverlayColours {
  uint8_t background_cell;  // " " cell
  uint8_t ink_cell;         // "O" cell
};
constexpr OverlayColours OVERLAY_COLOURS[3] = {
    // beneath   " "  "O"
    /* 0 */ {3, 4},
    /* 1 */ {7, 6},
    /* 2 */ {5, 8},
};

// The glyph of a capital letter, or null for any other character.
const uint8_t* glyph_of(char c) {
  if (c < 'A' || c > 'Z') {
    return nullptr;
  }
  return font_glyphs + (c - 'A') * FONT_GLYPH_BYTES;
}

}  // namespace

void draw_rom_text(int16_t x, int16_t y, uint8_t colour, const char* text, int16_t scale,
                   uint8_t* frame) {
  const uint8_t* font = bios_rom_font();
  for (size_t i = 0; i < ROM_TEXT_MAX && text[i] != '\0'; ++i) {
    const uint8_t code = static_cast<uint8_t>(text[i]);
    if (code >= ROM_CHARACTERS) {
      continue;  // no ROM character, but the pen still advances
    }
    const uint8_t* character = font + code * ROM_CHARACTER_BYTES;
    const int left = x + 8 * scale * static_cast<int>(i);
    for (int j = 0; j < ROM_CHARACTER_BYTES; ++j) {
      const uint8_t bits = character[j];
      for (int b = 7; b >= 0; --b) {
        if ((bits >> b & 1) == 0) {
          continue;
        }
        const int px = left + (7 - b) * scale;
        const int py = y + j * scale;
        for (int k = 0; k < scale; ++k) {
          for (int l = 0; l < scale; ++l) {
            put_pixel(static_cast<int16_t>(px + k), static_cast<int16_t>(py + l), colour, frame);
          }
        }
      }
    }
  }
}

void draw_font_text(int16_t x, int16_t y, const char* text, uint8_t* frame) {
  // Without the font (its memory could not be had) there is nothing to draw.
  if (font_glyphs == nullptr) {
    return;
  }
  for (size_t n = 0; text[n] != '\0'; ++n) {
    const uint8_t* glyph = glyph_of(text[n]);
    if (glyph == nullptr) {
      continue;  // takes its 16-pixel cell, draws nothing
    }
    const int left = x + GLYPH_COLUMNS * static_cast<int>(n);
    for (int r = 0; r < GLYPH_ROWS; ++r) {
      for (int k = 0; k < GLYPH_COLUMNS; ++k) {
        const uint8_t cell = glyph[r * GLYPH_COLUMNS + k];
        uint8_t colour;
        if (cell == CELL_BACKGROUND) {
          colour = 1;
        } else if (cell == CELL_INK) {
          colour = 2;
        } else {
          continue;
        }
        put_pixel(static_cast<int16_t>(left + k), static_cast<int16_t>(y + r), colour, frame);
      }
    }
  }
}

void draw_overlay_text(int16_t x, int16_t y, const char* text) {
  if (font_glyphs == nullptr) {
    return;
  }
  for (size_t n = 0; text[n] != '\0'; ++n) {
    const uint8_t* glyph = glyph_of(text[n]);
    if (glyph == nullptr) {
      continue;
    }
    const int left = x + GLYPH_COLUMNS * static_cast<int>(n);
    for (int r = 0; r < GLYPH_ROWS; ++r) {
      for (int k = 0; k < GLYPH_COLUMNS; ++k) {
        const uint8_t cell = glyph[r * GLYPH_COLUMNS + k];
        if (cell != CELL_BACKGROUND && cell != CELL_INK) {
          continue;
        }
        const int16_t px = static_cast<int16_t>(left + k);
        const int16_t py = static_cast<int16_t>(y + r);
        const uint8_t beneath = get_pixel(px, py, vga_screen);
        if (beneath > 2) {
          continue;  // not part of either text: left as it is
        }
        const OverlayColours& colours = OVERLAY_COLOURS[beneath];
        put_pixel(px, py, cell == CELL_BACKGROUND ? colours.background_cell : colours.ink_cell,
                  vga_screen);
      }
    }
  }
}

void text_load_state() {
  font_glyphs = nullptr;
}
