// SPDX-License-Identifier: MIT
// The VGA DAC: single entries, whole palettes, fades and the ramp palette.
#pragma once
#include <cstdint>

#include "platform/mode13h.h"

// The palette fade_in climbs to; the start-up palette, captured by demo_init.
extern uint8_t target_palette[DAC_BYTES];
// The palette save_palette (and every fade_out) stored; read by restore_palette.
extern uint8_t saved_palette[DAC_BYTES];

// Writes FFh to the mask, then entry `index` = (red, green, blue).
void set_dac_color(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Reads entry `index` into three bytes; the mask is not touched.
void get_dac_color(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue);
// Writes a packed colour: low and high byte of `first`, low byte of `second`.
void set_dac_packed(uint8_t index, uint16_t first, uint16_t second);
// Reads entry `index` into the first three bytes at `packed` (mask set to FFh first).
void get_dac_packed(uint8_t index, uint8_t* packed);
// Reads the whole DAC into target_palette.
void capture_target_palette();
// Reads the whole DAC into saved_palette.
void save_palette();
// One retrace wait, then the DAC from saved_palette.
void restore_palette();
// save_palette, then 64 steps towards black.
void fade_out();
// 64 steps towards target_palette; never lowers a component.
void fade_in();
// Grey, red, green and blue ramps of 64 entries each.
void set_rgb_ramps();
// Zeroes target_palette and saved_palette, as at program load. Used by driver_load_state.
void palette_load_state();
