// SPDX-License-Identifier: MIT
// Sprites: rectangles cut out of 320-wide pictures, drawn with colour 0
// transparent, with the frame area under them saved and put back.
#pragma once
#include <cstdint>

// A picture a scene moves over a frame. The scene sets the position and size
// fields itself; the sprite routines never change them.
struct Sprite {
  // Top-left corner where the sprite is drawn and its background saved.
  int16_t x;
  int16_t y;
  // Top-left corner where the saved background goes back.
  int16_t prev_x;
  int16_t prev_y;
  // Pixels a row, and rows.
  int16_t width;
  int16_t height;
  // width x height bytes, row-major, 0 transparent; made by sprite_grab.
  uint8_t* image;
  // width x height bytes, row-major; allocated and released by the scene.
  uint8_t* background;
};

// Allocates `image` and copies the block at (sx, sy) of a 320-wide picture into it.
void sprite_grab(const uint8_t* source, Sprite* sprite, int16_t sx, int16_t sy);
// Copies every non-zero byte of `image` to the frame at (x, y).
void sprite_draw(const Sprite* sprite, uint8_t* frame);
// Copies the block at (x, y) of the frame into `background`.
void sprite_save_background(Sprite* sprite, const uint8_t* frame);
// Copies `background` to the block at (prev_x, prev_y) of the frame.
void sprite_restore_background(const Sprite* sprite, uint8_t* frame);
