// SPDX-License-Identifier: MIT
// The 256-colour PCX loader: version 5, 8 bits a pixel, run-length encoded,
// the palette in the last 769 bytes behind a marker byte of 12.
#include "graphics/pcx.h"

#include <cstdio>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "platform/dos.h"

namespace {

constexpr size_t HEADER_BYTES = 128;
constexpr uint8_t PCX_VERSION = 5;
constexpr uint8_t PCX_BITS_PER_PIXEL = 8;
constexpr int32_t PALETTE_BYTES = 768;
constexpr int PALETTE_MARKER = 12;
constexpr int RUN_FLAG = 0xC0;   // top two bits set: a run byte
constexpr int RUN_COUNT = 0x3F;  // low six bits: its length, 0 meaning 256
// Offsets into the buffer are 16-bit, so no more than this can be stored.
constexpr int32_t MAX_STORED = 65536;

int16_t header_word(const uint8_t* header, int at) {
  return static_cast<int16_t>(header[at] | header[at + 1] << 8);
}

}  // namespace

void load_pcx(const char* file_name, uint8_t* buffer, int32_t len, uint16_t set_palette) {
  DosFile* file = dos_fopen(file_name, "rb");
  if (file == nullptr) {
    dos_printf("\nError - Couldn't open PCX file %s!\n", file_name);
    return;
  }

  uint8_t header[HEADER_BYTES];
  if (dos_fread(header, 1, HEADER_BYTES, file) < HEADER_BYTES) {
    dos_printf("\nError - Failed to read header!\n");
    dos_fclose(file);
    return;
  }
  if (header[1] != PCX_VERSION || header[3] != PCX_BITS_PER_PIXEL) {
    dos_printf("Error - This doesn't appear to be a 256 colour file\n");
    dos_fclose(file);
    return;
  }

  const int16_t x_min = header_word(header, 4);
  const int16_t y_min = header_word(header, 6);
  const int16_t x_end = static_cast<int16_t>(x_min + header_word(header, 8));
  const int16_t y_end = static_cast<int16_t>(y_min + header_word(header, 10));
  if (x_end > 319 || y_end > 199) {
    dos_printf("Error - can't fit this image onto a 320x200 screen!\n");
    dos_fclose(file);
    return;
  }

  // A file too short to hold the marker and palette fails the seek; it is
  // not a 256-colour VGA file either.
  if (dos_fseek(file, -(PALETTE_BYTES + 1), SEEK_END) != 0 || dos_fgetc(file) != PALETTE_MARKER) {
    dos_printf("\nError - File is not a 256 colour VGA PCX file!\n");
    dos_fclose(file);
    return;
  }

  // From here on nothing fails: the palette bytes follow the marker, and the
  // header that was read proves offset 128 exists.
  if (set_palette != 0) {
    uint8_t palette[PALETTE_BYTES] = {};
    dos_fseek(file, -PALETTE_BYTES, SEEK_END);
    dos_fread(palette, 1, PALETTE_BYTES, file);
    for (int i = 0; i < 256; ++i) {
      // The file holds 8-bit components; the DAC takes 6.
      set_dac_color(static_cast<uint8_t>(i), static_cast<uint8_t>(palette[3 * i] >> 2),
                    static_cast<uint8_t>(palette[3 * i + 1] >> 2),
                    static_cast<uint8_t>(palette[3 * i + 2] >> 2));
    }
  }
  dos_fseek(file, static_cast<int32_t>(HEADER_BYTES), SEEK_SET);

  // Bytes beyond len are dropped; a negative len stores nothing, and no more
  // than a 16-bit offset can reach is ever stored.
  const int32_t limit = len < 0 ? 0 : (len > MAX_STORED ? MAX_STORED : len);
  int16_t x = x_min;
  int16_t y = y_min;
  int32_t n = 0;
  // Runs carry on across row ends and no filler is skipped: the rectangle
  // is filled in reading order until its last row is done. Once the buffer
  // is full nothing more can be stored, so decoding stops there; this also
  // bounds the work for absurd header rectangles. A read past the end gives
  // -1, which is a run of 63 bytes of 255.
  bool done = false;
  while (!done && n < limit) {
    const int b = dos_fgetc(file);
    int run = 1;
    uint8_t value = static_cast<uint8_t>(b);
    if ((b & RUN_FLAG) == RUN_FLAG) {
      run = b & RUN_COUNT;
      if (run == 0) {
        run = 256;
      }
      value = static_cast<uint8_t>(dos_fgetc(file));
    }
    for (int i = 0; i < run && n < limit; ++i) {
      buffer[static_cast<uint16_t>(n)] = value;
      ++n;
      x = static_cast<int16_t>(x + 1);
      if (x > x_end) {
        x = x_min;
        y = static_cast<int16_t>(y + 1);
      }
      if (y > y_end) {
        done = true;
        break;
      }
    }
  }
  charge_if_screen(buffer, static_cast<uint32_t>(n));
  dos_fclose(file);
}
