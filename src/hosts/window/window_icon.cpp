// SPDX-License-Identifier: MIT
// The icon's pixels come from make_assets, painted from the same art as the
// desktop's icons, and reach the window manager through SDL.
#include "hosts/window/window_icon.h"

#include <cstdint>

namespace window {

namespace {

constexpr int ICON_SIDE = 32;
constexpr uint8_t ICON_RGB[] = {
#include "window_icon_rgb.inc"
};
static_assert(sizeof ICON_RGB == ICON_SIDE * ICON_SIDE * 3, "the icon is 32x32 RGB");

}  // namespace

void set_window_icon(SDL_Window* window) {
  // SDL only reads the pixels, and copies them before this returns.
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(ICON_RGB), ICON_SIDE, ICON_SIDE, 24,
                                         ICON_SIDE * 3, SDL_PIXELFORMAT_RGB24);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace window
