// SPDX-License-Identifier: MIT
// The scanout widened to true colour: each DAC entry through the pixel mask
// and widen6, one table read a pixel, with a row cache for pictures that
// change only in part.
#include "platform/scanout_rgb.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace machine {

namespace {

// widen6 of every 6-bit component value.
struct WidenedComponents {
  uint8_t value[64];
};
constexpr WidenedComponents make_widened_components() {
  WidenedComponents w{};
  for (int v = 0; v < 64; ++v) w.value[v] = widen6(static_cast<uint8_t>(v));
  return w;
}
constexpr WidenedComponents widened = make_widened_components();

// The 256 colours of a scanout, with the pixel mask folded in: entry p is
// the colour of DAC entry (p AND mask), its 8-bit components packed as red
// | green << 8 | blue << 16, so that on a little-endian host the low three
// bytes of an entry lie in memory as R, G, B. Built once a scanout; the
// conversions below then cost one table read a pixel.
void packed_colour_table(const Scanout& s, uint32_t table[256]) {
  uint32_t colours[256];
  for (int e = 0; e < 256; ++e) {
    const uint8_t* c = s.dac + e * 3;
    colours[e] = static_cast<uint32_t>(widened.value[c[0] & 0x3F]) |
                 static_cast<uint32_t>(widened.value[c[1] & 0x3F]) << 8 |
                 static_cast<uint32_t>(widened.value[c[2] & 0x3F]) << 16;
  }
  for (int p = 0; p < 256; ++p) table[p] = colours[p & s.mask];
}

constexpr bool LITTLE_ENDIAN_HOST = std::endian::native == std::endian::little;

// Widens `pixels` bytes of display memory (a multiple of 8) to RGB.
void widen_pixels(const uint32_t table[256], const uint8_t* memory, int pixels, uint8_t* rgb) {
  if constexpr (LITTLE_ENDIAN_HOST) {
    // Eight pixels make 24 bytes, stored as three 64-bit words: each word
    // holds the colours that fall into its bytes, split where a pixel
    // straddles two words.
    for (int i = 0; i < pixels; i += 8) {
      const uint64_t c0 = table[memory[i + 0]];
      const uint64_t c1 = table[memory[i + 1]];
      const uint64_t c2 = table[memory[i + 2]];
      const uint64_t c3 = table[memory[i + 3]];
      const uint64_t c4 = table[memory[i + 4]];
      const uint64_t c5 = table[memory[i + 5]];
      const uint64_t c6 = table[memory[i + 6]];
      const uint64_t c7 = table[memory[i + 7]];
      const uint64_t w0 = c0 | c1 << 24 | c2 << 48;
      const uint64_t w1 = c2 >> 16 | c3 << 8 | c4 << 32 | c5 << 56;
      const uint64_t w2 = c5 >> 8 | c6 << 16 | c7 << 40;
      std::memcpy(rgb + i * 3, &w0, 8);
      std::memcpy(rgb + i * 3 + 8, &w1, 8);
      std::memcpy(rgb + i * 3 + 16, &w2, 8);
    }
  } else {
    for (int i = 0; i < pixels; ++i) {
      const uint32_t c = table[memory[i]];
      rgb[i * 3 + 0] = static_cast<uint8_t>(c);
      rgb[i * 3 + 1] = static_cast<uint8_t>(c >> 8);
      rgb[i * 3 + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
}

// The last picture scanout_to_rgb made and what it was made from. Most
// retraces show the frame of the one before, or change only some rows of
// it, so a row whose bytes and colours are unchanged is taken from here
// instead of being widened again. Only ever read where it matches the new
// scanout byte for byte, so it needs no resetting between runs; one for
// each thread, so that listeners may widen pictures on threads of their own.
struct WideningCache {
  bool valid;
  uint8_t dac[DAC_BYTES];
  uint8_t mask;
  uint32_t table[256];  // made from dac and mask
  uint8_t memory[FRAME_BYTES];
  uint8_t rgb[FRAME_BYTES * 3];
};
thread_local WideningCache widening_cache;

// One pixel of the table's colour in RGBA byte order, alpha 255.
inline void rgba_pixel(uint32_t c, uint8_t* out) {
  if constexpr (LITTLE_ENDIAN_HOST) {
    const uint32_t pixel = c | 0xFF000000u;  // alpha 255 in the fourth byte
    std::memcpy(out, &pixel, 4);
  } else {
    out[0] = static_cast<uint8_t>(c);
    out[1] = static_cast<uint8_t>(c >> 8);
    out[2] = static_cast<uint8_t>(c >> 16);
    out[3] = 255;
  }
}

}  // namespace

void scanout_to_rgb(const Scanout& s, uint8_t* rgb) {
  WideningCache& last = widening_cache;
  // The colours of the last picture serve again while DAC and mask stand.
  bool same_colours =
      last.valid && last.mask == s.mask && std::memcmp(last.dac, s.dac, sizeof last.dac) == 0;
  if (!same_colours) {
    uint32_t table[256];
    packed_colour_table(s, table);
    same_colours = last.valid && std::memcmp(table, last.table, sizeof table) == 0;
    std::memcpy(last.table, table, sizeof table);
    std::memcpy(last.dac, s.dac, sizeof last.dac);
    last.mask = s.mask;
  }
  for (int row = 0; row < SCREEN_HEIGHT; ++row) {
    const uint8_t* const bytes = s.memory + row * SCREEN_WIDTH;
    uint8_t* const kept = last.memory + row * SCREEN_WIDTH;
    if (same_colours && std::memcmp(bytes, kept, SCREEN_WIDTH) == 0) continue;
    std::memcpy(kept, bytes, SCREEN_WIDTH);
    widen_pixels(last.table, bytes, SCREEN_WIDTH, last.rgb + row * SCREEN_WIDTH * 3);
  }
  last.valid = true;
  std::memcpy(rgb, last.rgb, sizeof last.rgb);
}

void scanout_to_rgba(const Scanout& s, uint8_t* rgba) {
  uint32_t table[256];
  packed_colour_table(s, table);
  const uint8_t* const memory = s.memory;
  for (int i = 0; i < FRAME_BYTES; ++i) rgba_pixel(table[memory[i]], rgba + i * 4);
}

PixelRect update_rgba(const Scanout& s, RgbaPicture& held) {
  uint32_t table[256];
  packed_colour_table(s, table);
  const bool same_colours = held.valid && std::memcmp(table, held.table, sizeof table) == 0;
  int left = SCREEN_WIDTH;
  int right = -1;
  int top = -1;
  int bottom = -1;
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    const uint8_t* const bytes = s.memory + y * SCREEN_WIDTH;
    uint8_t* const kept = held.memory + y * SCREEN_WIDTH;
    uint8_t* const row = held.rgba + static_cast<size_t>(y) * SCREEN_WIDTH * 4;
    int first = SCREEN_WIDTH;
    int last = -1;
    if (same_colours) {
      // Only the bytes from the first to the last that differ change colour.
      if (std::memcmp(bytes, kept, SCREEN_WIDTH) == 0) continue;
      first = 0;
      while (bytes[first] == kept[first]) ++first;
      last = SCREEN_WIDTH - 1;
      while (bytes[last] == kept[last]) --last;
      for (int x = first; x <= last; ++x) rgba_pixel(table[bytes[x]], row + x * 4);
    } else {
      // New colours: each pixel is compared as it looks.
      for (int x = 0; x < SCREEN_WIDTH; ++x) {
        uint8_t pixel[4];
        rgba_pixel(table[bytes[x]], pixel);
        if (std::memcmp(row + x * 4, pixel, 4) == 0) continue;
        std::memcpy(row + x * 4, pixel, 4);
        first = std::min(first, x);
        last = x;
      }
      if (last < 0) continue;
    }
    left = std::min(left, first);
    right = std::max(right, last);
    if (top < 0) top = y;
    bottom = y;
  }
  std::memcpy(held.memory, s.memory, sizeof held.memory);
  std::memcpy(held.table, table, sizeof held.table);
  held.valid = true;
  if (top < 0) return PixelRect{};
  return PixelRect{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace machine
