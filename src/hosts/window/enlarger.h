// SPDX-License-Identifier: MIT
// The software enlarger: the picture enlarged with nearest sampling for
// SDL's software renderer, which then only copies it into the window.
#pragma once
#include "hosts/window/renderer.h"

namespace window {

// The picture in `screen.source` enlarged to `w` x `h` in a texture of that
// size, made again only when the picture or the size changed; null when the
// texture cannot be made.
SDL_Texture* enlarge(Screen& screen, int w, int h);

// The picture in `screen.source` enlarged to `w` x `h` with nearest
// sampling into 4-byte pixels at `out`, `pitch` bytes a row, leaving the
// pixels within `skip` (of the w x h rectangle) as they are.
void enlarge_into(const Screen& screen, uint8_t* out, int pitch, int w, int h,
                  const SDL_Rect& skip);

}  // namespace window
