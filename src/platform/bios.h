// SPDX-License-Identifier: MIT
// PC BIOS services the show uses: the video mode set and the ROM 8x8 font.
#pragma once
#include <cstdint>

// The two video modes the show sets, for bios_set_video_mode.
constexpr uint8_t BIOS_MODE_TEXT = 0x03;     // 80x25 colour text
constexpr uint8_t BIOS_MODE_320x200 = 0x13;  // 320x200, 256 colours

// INT 10h function 00h. Mode 13h clears display memory, loads the default
// 256-colour palette, sets the pixel mask to FFh and homes the teletype
// cursor.
void bios_set_video_mode(uint8_t mode);
// The ROM 8x8 character set, 128 characters of 8 bytes, top row first, bit 7
// leftmost (F000h:FA6Eh).
const uint8_t* bios_rom_font();
