// SPDX-License-Identifier: MIT
// The software enlarger. SDL's software renderer samples every pixel
// afresh when it scales; here each picture row is widened once and copied
// for the drawable rows that show it.
#include "hosts/window/enlarger.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace window {

void enlarge_into(const Screen& screen, uint8_t* out, int pitch, int w, int h,
                  const SDL_Rect& skip) {
  // Positions in 16.16 fixed point, each drawable pixel sampling the
  // picture at its centre.
  const uint32_t step_x = (static_cast<uint32_t>(SCREEN_WIDTH) << 16) / static_cast<uint32_t>(w);
  const uint32_t step_y = (static_cast<uint32_t>(SCREEN_HEIGHT) << 16) / static_cast<uint32_t>(h);
  const size_t row_bytes = static_cast<size_t>(w) * 4;
  // The rows and columns left alone, within the rectangle.
  const int skip_x0 = std::clamp(skip.x, 0, w);
  const int skip_x1 = std::clamp(skip.x + skip.w, skip_x0, w);
  const int skip_y0 = skip_x1 > skip_x0 ? std::clamp(skip.y, 0, h) : 0;
  const int skip_y1 = skip_x1 > skip_x0 ? std::clamp(skip.y + skip.h, skip_y0, h) : 0;
  const size_t left_bytes = static_cast<size_t>(skip_x0) * 4;
  const size_t right_at = static_cast<size_t>(skip_x1) * 4;
  uint32_t y_pos = step_y / 2;
  uint32_t last_row = UINT32_MAX;
  bool last_whole = false;  // the row above was made whole, not around the skipped part
  for (int y = 0; y < h; ++y, y_pos += step_y) {
    uint8_t* const row = out + static_cast<ptrdiff_t>(y) * pitch;
    const uint32_t source_row = y_pos >> 16;
    const bool cut = y >= skip_y0 && y < skip_y1;
    if (source_row == last_row && (last_whole || cut)) {
      // The same picture row as the drawable row above: a copy of it.
      if (cut) {
        std::memcpy(row, row - pitch, left_bytes);
        std::memcpy(row + right_at, row - pitch + right_at, row_bytes - right_at);
      } else {
        std::memcpy(row, row - pitch, row_bytes);
      }
      last_whole = !cut;
      continue;
    }
    last_row = source_row;
    last_whole = !cut;
    const uint32_t* const from = screen.source.get() + source_row * SCREEN_WIDTH;
    uint32_t* const to = reinterpret_cast<uint32_t*>(row);
    const int cut_from = cut ? skip_x0 : w;
    uint32_t x_pos = step_x / 2;
    for (int x = 0; x < cut_from; ++x, x_pos += step_x) to[x] = from[x_pos >> 16];
    if (!cut) continue;
    x_pos = step_x / 2 + static_cast<uint32_t>(skip_x1) * step_x;
    for (int x = skip_x1; x < w; ++x, x_pos += step_x) to[x] = from[x_pos >> 16];
  }
}

// The picture enlarged to `w` x `h` with nearest sampling in
// a texture of that size, which SDL then copies into the window as it is.
// Each picture row is widened once and copied for the drawable rows that
// show it (3 or 4 at 720 rows): a third of the work of SDL's own scaling,
// which samples every pixel afresh. Null when the texture cannot be made.
SDL_Texture* enlarge(Screen& screen, int w, int h) {
  if (screen.prescaled == nullptr || screen.prescaled_w != w || screen.prescaled_h != h) {
    if (screen.prescaled != nullptr) SDL_DestroyTexture(screen.prescaled);
    screen.prescaled =
        SDL_CreateTexture(screen.renderer, screen.format, SDL_TEXTUREACCESS_STREAMING, w, h);
    screen.prescaled_w = w;
    screen.prescaled_h = h;
    screen.enlarged_stale = true;
    if (screen.prescaled == nullptr) return nullptr;
    SDL_SetTextureBlendMode(screen.prescaled, SDL_BLENDMODE_NONE);
  }
  if (!screen.enlarged_stale) return screen.prescaled;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(screen.prescaled, nullptr, &pixels, &pitch) != 0) return nullptr;
  enlarge_into(screen, static_cast<uint8_t*>(pixels), pitch, w, h, SDL_Rect{0, 0, 0, 0});
  SDL_UnlockTexture(screen.prescaled);
  screen.enlarged_stale = false;
  return screen.prescaled;
}

}  // namespace window
