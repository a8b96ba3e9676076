// SPDX-License-Identifier: MIT
// The Credits scene: the list of credited items under the title, the name
// of each item sliding up into place one after the other, and the lines of
// thanks.
#include "scenes/credits.h"

#include <cstdint>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "graphics/text.h"
#include "platform/runtime.h"

namespace {

constexpr int16_t ITEMS = 11;

// The credited items, 14 characters each, padded with spaces.
constexpr char credit_items[ITEMS][15] = {
    "Intro         ",  // 0
    "Chemistry     ",  // 1
    "Geography     ",  // 2
    "Astronomy     ",  // 3
    "Math          ",  // 4
    "City          ",  // 5
    "The end       ",  // 6
    "Credits       ",  // 7
    "Music system  ",  // 8
    "Graphics      ",  // 9
    "Music         ",  // 10
};

// The names credited, zero-terminated; the rest of each cell is zero.
constexpr char credit_handles[4][16] = {
    "Brix     ",        // 0
    "Quintar  ",        // 1
    "Velvetone",        // 2
    "Milo Tavernek *",  // 3
};

// The name credited for each item: an index into credit_handles.
constexpr int16_t credit_item_handle[ITEMS] = {0, 0, 1, 0, 0, 1, 1, 0, 3, 1, 2};

constexpr char credits_title[] = "Credits";
constexpr char thanks_line[] = "* Thanks to Milo Tavernek";
constexpr char player_line[] = "  for his music player";

// Layout: the title at the top, the items in a column on the left, their
// names in a column on the right. Each name enters at NAME_START_Y and
// slides up one row a frame to its item's line.
constexpr int16_t TITLE_X = 100;
constexpr int16_t TITLE_Y = 5;
constexpr int16_t TITLE_SCALE = 2;
constexpr int16_t ITEM_X = 10;
constexpr int16_t ITEM_TOP = 35;
constexpr int16_t ITEM_PITCH = 10;
constexpr int16_t NAME_X = 140;
constexpr int16_t NAME_START_Y = 175;
constexpr int16_t THANKS_X = 100;
constexpr int16_t THANKS_Y = 165;
constexpr int16_t PLAYER_Y = 175;

// Colours of the start-up palette: white for the title and the list, the
// names in colours 4..14, one per item, and light red for the thanks.
constexpr uint8_t LIST_COLOUR = 15;
constexpr uint8_t FIRST_NAME_COLOUR = 4;
constexpr uint8_t THANKS_COLOUR = 12;

constexpr uint16_t LIST_HOLD_MS = 1000;
constexpr uint16_t FINAL_HOLD_MS = 10000;

// Shows back_buffer with the next retrace.
void present() {
  wait_retrace();
  copy_frame(back_buffer, vga_screen);
}

// Brings in the name of item i: it appears near the bottom and slides up,
// erased and redrawn one row higher each frame, until it stands on the
// item's line.
void slide_name(int16_t i) {
  const char* name = credit_handles[credit_item_handle[i]];
  const uint8_t colour = static_cast<uint8_t>(FIRST_NAME_COLOUR + i);
  const int16_t final_y = static_cast<int16_t>(ITEM_TOP + ITEM_PITCH * i);
  draw_rom_text(NAME_X, NAME_START_Y, colour, name, 1, back_buffer);
  present();
  for (int16_t y = NAME_START_Y; y > final_y; --y) {
    draw_rom_text(NAME_X, y, 0, name, 1, back_buffer);
    draw_rom_text(NAME_X, static_cast<int16_t>(y - 1), colour, name, 1, back_buffer);
    present();
  }
}

}  // namespace

void credits_scene() {
  clear_frame(back_buffer);
  clear_frame(vga_screen);
  // The palette the Intro captured: the colour numbers below refer to it.
  for (int16_t i = 0; i < 256; ++i) {
    set_dac_color(static_cast<uint8_t>(i), target_palette[3 * i], target_palette[3 * i + 1],
                  target_palette[3 * i + 2]);
  }
  draw_rom_text(TITLE_X, TITLE_Y, LIST_COLOUR, credits_title, TITLE_SCALE, back_buffer);
  for (int16_t i = 0; i < ITEMS; ++i) {
    draw_rom_text(ITEM_X, static_cast<int16_t>(ITEM_TOP + ITEM_PITCH * i), LIST_COLOUR,
                  credit_items[i], 1, back_buffer);
  }
  present();
  delay(LIST_HOLD_MS);
  for (int16_t i = 0; i < ITEMS; ++i) slide_name(i);
  // The thanks go straight onto the screen; back_buffer keeps the list.
  draw_rom_text(THANKS_X, THANKS_Y, THANKS_COLOUR, thanks_line, 1, vga_screen);
  draw_rom_text(THANKS_X, PLAYER_Y, THANKS_COLOUR, player_line, 1, vga_screen);
  delay(FINAL_HOLD_MS);
}

// The scene keeps no state between runs.
void credits_load_state() {}
