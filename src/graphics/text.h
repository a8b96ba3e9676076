// SPDX-License-Identifier: MIT
// Text in two fonts: the ROM 8x8 set scaled up, and the big 16x20 font of
// MAIN.FNT, plain or as an overlay for palette cross-fades.
#pragma once
#include <cstdint>

constexpr uint16_t FONT_GLYPH_BYTES = 320;  // 20 rows of 16 cells
constexpr uint16_t FONT_FILE_BYTES = 8320;  // 26 glyphs, A to Z

// The 26 big-font glyphs from MAIN.FNT (8320 bytes), or null; loaded at start-up.
extern uint8_t* font_glyphs;

// ROM characters, each font pixel a scale x scale square.
void draw_rom_text(int16_t x, int16_t y, uint8_t colour, const char* text, int16_t scale,
                   uint8_t* frame);
// Big font in colours 1 and 2; draws nothing while font_glyphs is null.
void draw_font_text(int16_t x, int16_t y, const char* text, uint8_t* frame);
// Big font onto vga_screen in colours 3..8 chosen by the pixels beneath.
void draw_overlay_text(int16_t x, int16_t y, const char* text);
// Forgets font_glyphs, as at program load.
void text_load_state();
