// SPDX-License-Identifier: MIT
// The video BIOS: the mode set with the default 256-colour palette, and the
// teletype that shows standard output on the mode 13h screen.
#include "platform/bios.h"

#include <cstring>

#include "platform/emulator.h"

namespace {

// Components of the 16 EGA colours: each of blue (bit 0), green (bit 1) and
// red (bit 2) gives two thirds of full scale, the intensity bit (bit 3) adds
// the last third to all three.
constexpr uint8_t EGA_ON = 42;
constexpr uint8_t EGA_BRIGHT = 21;

// The 16 grey levels of entries 16..31, black to white.
constexpr uint8_t GREY_RAMP[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// The nine colour wheels of entries 32..247: three intensities (top level
// 63, 28 and 16), each at high, medium and low saturation (the bottom level
// rising towards the top). A wheel is 24 hues made from five component
// levels, lowest to highest.
constexpr uint8_t WHEEL_LEVELS[9][5] = {
    {0, 16, 31, 47, 63},   // full intensity, high saturation
    {31, 39, 47, 55, 63},  // full intensity, medium saturation
    {45, 49, 54, 58, 63},  // full intensity, low saturation
    {0, 7, 14, 21, 28},    // medium intensity, high saturation
    {14, 17, 21, 24, 28},  // medium intensity, medium saturation
    {20, 22, 24, 26, 28},  // medium intensity, low saturation
    {0, 4, 8, 12, 16},     // low intensity, high saturation
    {8, 10, 12, 14, 16},   // low intensity, medium saturation
    {11, 12, 13, 15, 16},  // low intensity, low saturation
};

// Level (0..4) of one component at hue position h (0..23) of a wheel whose
// component rises over h = 0..4, stays high to 12, falls to 16 and stays low.
constexpr int wheel_step(int h) {
  h %= 24;
  if (h < 4) return h;
  if (h < 12) return 4;
  if (h < 16) return 16 - h;
  return 0;
}

// Teletype cursor, in character cells.
int g_cursor_column;
int g_cursor_row;

constexpr int TTY_COLUMNS = 40;
constexpr int TTY_ROWS = 25;
constexpr uint8_t TTY_COLOUR = 15;

// Moves the mode 13h picture up by one text row, clearing the bottom row.
void scroll_up() {
  uint8_t* m = emu::vga.memory;
  std::memmove(m, m + 8 * 320, (TTY_ROWS - 1) * 8 * 320);
  std::memset(m + (TTY_ROWS - 1) * 8 * 320, 0, 8 * 320);
}

// Moves the cursor down a row, scrolling the picture when it is on the last one.
void line_feed() {
  if (++g_cursor_row == TTY_ROWS) {
    scroll_up();
    g_cursor_row = TTY_ROWS - 1;
  }
}

// Draws one character cell at the cursor: set font bits in colour 15, the
// rest of the cell black.
void draw_cell(uint8_t code) {
  const uint8_t* glyph = bios_rom_font() + (code & 0x7F) * 8;
  uint8_t* cell = emu::vga.memory + g_cursor_row * 8 * 320 + g_cursor_column * 8;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      cell[y * 320 + x] = (glyph[y] & (0x80 >> x)) != 0 ? TTY_COLOUR : 0;
    }
  }
}

}  // namespace

namespace emu {

void load_default_palette(uint8_t* dac) {
  for (int i = 0; i < 16; ++i) {
    const uint8_t bright = (i & 8) != 0 ? EGA_BRIGHT : 0;
    dac[i * 3 + 0] = static_cast<uint8_t>(((i & 4) != 0 ? EGA_ON : 0) + bright);
    dac[i * 3 + 1] = static_cast<uint8_t>(((i & 2) != 0 ? EGA_ON : 0) + bright);
    dac[i * 3 + 2] = static_cast<uint8_t>(((i & 1) != 0 ? EGA_ON : 0) + bright);
  }
  // Colour 6 is brown, not dark yellow: its green is halved.
  dac[6 * 3 + 1] = EGA_BRIGHT;
  for (int i = 0; i < 16; ++i) {
    std::memset(dac + (16 + i) * 3, GREY_RAMP[i], 3);
  }
  // Each wheel starts at blue and turns through magenta, red, yellow, green
  // and cyan: red leads, green follows 8 hues behind, blue 8 hues ahead.
  for (int w = 0; w < 9; ++w) {
    for (int h = 0; h < 24; ++h) {
      uint8_t* entry = dac + (32 + w * 24 + h) * 3;
      entry[0] = WHEEL_LEVELS[w][wheel_step(h)];
      entry[1] = WHEEL_LEVELS[w][wheel_step(h + 16)];
      entry[2] = WHEEL_LEVELS[w][wheel_step(h + 8)];
    }
  }
  std::memset(dac + 248 * 3, 0, 8 * 3);
}

void bios_power_on() {
  teletype_home();
}

void teletype_home() {
  g_cursor_column = 0;
  g_cursor_row = 0;
}

void teletype_write(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(bytes[i]);
    switch (c) {
      case '\n':
        // The C runtime turns a line feed into carriage return and line feed.
        g_cursor_column = 0;
        line_feed();
        break;
      case '\r':
        g_cursor_column = 0;
        break;
      case '\b':
        if (g_cursor_column > 0) --g_cursor_column;
        break;
      case '\a':
        break;
      default:
        draw_cell(c);
        if (++g_cursor_column == TTY_COLUMNS) {
          g_cursor_column = 0;
          line_feed();
        }
        break;
    }
  }
}

}  // namespace emu

void bios_set_video_mode(uint8_t mode) {
  emu::Vga& vga = emu::vga;
  switch (mode) {
    case BIOS_MODE_320x200:
      std::memset(vga.memory, 0, sizeof vga.memory);
      emu::load_default_palette(vga.dac);
      vga.mask = 0xFF;
      vga.mode = mode;
      emu::teletype_home();
      break;
    case BIOS_MODE_TEXT:
      // The graphics picture is no longer shown; the DAC is left as it is.
      vga.mask = 0xFF;
      vga.mode = mode;
      emu::teletype_home();
      break;
    default:
      // Modes the emulated adapter does not offer leave everything as it is.
      break;
  }
}
