// SPDX-License-Identifier: MIT
// Sprites on 320-wide frames: cut out of a picture, drawn with colour 0
// transparent, the frame under them saved and put back.
//
// Scenes keep every rectangle on the frame; a part that would fall off it
// (outside the 320x200 of any row or column) is skipped, so a stray
// position can never write outside the frame or read outside the picture.
#include "graphics/sprite.h"

#include <cstring>

#include "graphics/frame.h"
#include "platform/dos.h"

namespace {

// The columns j in [first, last) of a row of `width` pixels starting at
// column `left` that lie on the frame.
struct Span {
  int first;
  int last;
};

Span on_frame_columns(int left, int width) {
  int first = left < 0 ? -left : 0;
  int last = width;
  if (left + last > SCREEN_WIDTH) {
    last = SCREEN_WIDTH - left;
  }
  if (last < first) {
    last = first;
  }
  return Span{first, last};
}

bool row_on_frame(int row) {
  return row >= 0 && row < SCREEN_HEIGHT;
}

int frame_offset(int column, int row) {
  return row * SCREEN_WIDTH + column;
}

}  // namespace

void sprite_grab(const uint8_t* source, Sprite* sprite, int16_t sx, int16_t sy) {
  const int width = sprite->width;
  const int height = sprite->height;
  const int64_t bytes = static_cast<int64_t>(width) * height;
  // A negative size cannot be had any more than one too large.
  sprite->image =
      bytes >= 0 ? static_cast<uint8_t*>(far_alloc(static_cast<uint32_t>(bytes))) : nullptr;
  if (sprite->image == nullptr) {
    dos_printf("\nError: couldn't allocate memory for sprite...\n");
    dos_wait_key();
    dos_exit(1);
  }
  for (int i = 0; i < height; ++i) {
    uint8_t* row = sprite->image + i * width;
    // Pixels from off the picture come out transparent.
    std::memset(row, 0, static_cast<size_t>(width));
    if (!row_on_frame(sy + i)) {
      continue;
    }
    const Span span = on_frame_columns(sx, width);
    if (span.last > span.first) {
      std::memcpy(row + span.first, source + frame_offset(sx + span.first, sy + i),
                  static_cast<size_t>(span.last - span.first));
    }
  }
}

void sprite_draw(const Sprite* sprite, uint8_t* frame) {
  uint32_t written = 0;
  for (int i = 0; i < sprite->height; ++i) {
    if (!row_on_frame(sprite->y + i)) {
      continue;
    }
    const uint8_t* row = sprite->image + i * sprite->width;
    const Span span = on_frame_columns(sprite->x, sprite->width);
    for (int j = span.first; j < span.last; ++j) {
      if (row[j] != 0) {
        frame[frame_offset(sprite->x + j, sprite->y + i)] = row[j];
        ++written;
      }
    }
  }
  charge_if_screen(frame, written);
}

void sprite_save_background(Sprite* sprite, const uint8_t* frame) {
  for (int i = 0; i < sprite->height; ++i) {
    uint8_t* row = sprite->background + i * sprite->width;
    if (!row_on_frame(sprite->y + i)) {
      continue;
    }
    const Span span = on_frame_columns(sprite->x, sprite->width);
    if (span.last > span.first) {
      std::memcpy(row + span.first, frame + frame_offset(sprite->x + span.first, sprite->y + i),
                  static_cast<size_t>(span.last - span.first));
    }
  }
}

void sprite_restore_background(const Sprite* sprite, uint8_t* frame) {
  uint32_t written = 0;
  for (int i = 0; i < sprite->height; ++i) {
    if (!row_on_frame(sprite->prev_y + i)) {
      continue;
    }
    const uint8_t* row = sprite->background + i * sprite->width;
    const Span span = on_frame_columns(sprite->prev_x, sprite->width);
    if (span.last > span.first) {
      std::memcpy(frame + frame_offset(sprite->prev_x + span.first, sprite->prev_y + i),
                  row + span.first, static_cast<size_t>(span.last - span.first));
      written += static_cast<uint32_t>(span.last - span.first);
    }
  }
  charge_if_screen(frame, written);
}
