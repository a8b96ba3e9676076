// SPDX-License-Identifier: MIT
// The window's icon: the program's own 32-pixel art (assets/icon), so task
// bars and window lists show the same picture as the desktop entry.
#pragma once
#include <SDL.h>

namespace window {

// Sets the art as `window`'s icon; a window without it still works.
void set_window_icon(SDL_Window* window);

}  // namespace window
