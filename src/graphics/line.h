// SPDX-License-Identifier: MIT
// Line drawing: one pixel a step along the longer axis, end point excluded.
#pragma once
#include <cstdint>

// Draws the line from (x1, y1) up to, not including, (x2, y2).
void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint8_t* frame);
// +1, -1 or 0 by the sign of v.
int16_t sign_of(double v);
