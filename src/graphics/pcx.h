// SPDX-License-Identifier: MIT
// The 256-colour PCX loader.
#pragma once
#include <cstdint>

// Decodes `file_name` into `buffer` (at most `len` bytes) and, when
// set_palette is not 0, loads its palette into the DAC; reports problems on
// standard output and returns.
void load_pcx(const char* file_name, uint8_t* buffer, int32_t len, uint16_t set_palette);
