// SPDX-License-Identifier: MIT
// The window's keys as the player knows them: SDL's scancodes mapped onto
// player::Key in one table.
#pragma once
#include <SDL.h>

#include "hosts/player/keys.h"

namespace window {

// The player's key for a key going down in the window.
player::KeyPress key_press(const SDL_Keysym& key);

// A scancode the window maps onto `key` (a letter the player leaves alone
// for Key::other, left shift for Key::modifier), so the tests' injected
// keys take the user's way.
SDL_Scancode scancode_of(player::Key key);

}  // namespace window
