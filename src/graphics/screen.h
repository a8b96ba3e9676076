// SPDX-License-Identifier: MIT
// The frames every drawing routine works on (display memory and the back
// buffer), the row offsets that address them, and the two video modes.
#pragma once
#include <cstdint>

#include "platform/mode13h.h"

// Mode 13h display memory (A000h:0000h); set by set_mode_13h.
extern uint8_t* vga_screen;
// The off-screen frame the scenes draw into; allocated at start-up, released at shutdown.
extern uint8_t* back_buffer;
// Row start offsets y * 320, through which frames are addressed row by row.
extern uint16_t row_offset[SCREEN_HEIGHT];

// Sets mode 13h, points vga_screen at display memory and fills row_offset.
void set_mode_13h();
// Sets text mode 03h.
void set_text_mode();
// Allocates and clears back_buffer, or ends the program with its message.
void alloc_back_buffer();
// Releases back_buffer.
void free_back_buffer();
// Forgets both frames and zeroes row_offset, as at program load.
void screen_load_state();
