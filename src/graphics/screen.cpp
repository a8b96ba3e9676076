// SPDX-License-Identifier: MIT
// The frames, the row offsets and the video mode switches.
#include "graphics/screen.h"

#include <cstring>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/vga.h"

// Sets up and tears down the state that drawing relies on: both frame pointers are null until
// set_mode_13h and alloc_back_buffer have run.
uint8_t* vga_screen;
uint8_t* back_buffer;
uint16_t row_offset[SCREEN_HEIGHT];

void set_mode_13h() {
  bios_set_video_mode(BIOS_MODE_320x200);
  vga_screen = vga_display_memory();
  for (uint16_t y = 0; y < SCREEN_HEIGHT; ++y) {
    // The last row starts at 199 * 320 = 63680, which still fits in 16 bits.
    row_offset[y] = static_cast<uint16_t>(y * SCREEN_WIDTH);
  }
}

void set_text_mode() {
  bios_set_video_mode(BIOS_MODE_TEXT);
}

void alloc_back_buffer() {
  back_buffer = static_cast<uint8_t*>(far_alloc(FRAME_BYTES));
  if (back_buffer == nullptr) {
    dos_printf("ERROR:can't allocate memory...");
    dos_wait_key();
    dos_exit(1);
  }
  std::memset(back_buffer, 0, FRAME_BYTES);
}

void free_back_buffer() {
  far_free(back_buffer);
  back_buffer = nullptr;
}

void screen_load_state() {
  vga_screen = nullptr;
  // Only the pointer is dropped here; releasing the memory is left to free_back_buffer.
  back_buffer = nullptr;
  std::memset(row_offset, 0, sizeof row_offset);
}
