// SPDX-License-Identifier: MIT
// The player's keys, the same in every host: host-independent key codes
// (each host maps its own key events onto them) and the one table that
// turns a key into what the player does.
#pragma once
#include <cstdint>
#include <vector>

#include "hosts/player/actions.h"

namespace player {

// The keys the player knows; everything else a host reports as `other`
// (an ordinary key, which ends a key wait of the show) or `modifier` (a
// shift, control, alt, logo or lock key alone, which does nothing).
enum class Key : uint8_t {
  other,
  modifier,
  space,
  p,
  left,
  right,
  up,
  down,
  page_up,
  page_down,
  comma,
  period,
  home,
  s,
  f,
  f11,
  enter,
  o,
  i,
  q,
  escape,
  // Studying the show and the habits of other players.
  d0,  // the digit keys 0-9, in order
  d1,
  d2,
  d3,
  d4,
  d5,
  d6,
  d7,
  d8,
  d9,
  end,
  f1,
  question,  // ? (the key list)
  c,         // the palette and the machine
  w,
  media_play_pause,
  media_next,
  media_previous,
  // Speed and loops.
  bracket_left,   // [
  bracket_right,  // ]
  brace_left,     // {
  brace_right,    // }
  backspace,
  l,        // l
  shift_l,  // L
};

// A key going down, with the modifiers held and whether the system repeats
// a key held down.
struct KeyPress {
  Key key = Key::other;
  bool alt = false;
  bool shift = false;
  bool ctrl = false;    // Control (or the page's Meta)
  bool repeat = false;  // the system's repeat of a key held down
};

// One line of the key list: the keys ("Space, p") and what they do.
struct KeyHelp {
  const char* keys;
  const char* what;
};

// The key list, from the key table, in its order.
std::vector<KeyHelp> key_help();

// What the mouse does in the window and on the page, for the same list.
std::vector<KeyHelp> mouse_help();

// The command bound to `press` (Action::none when the key is not bound).
Command command_for_key(KeyPress press);

// True when `press` toggles fullscreen the way the window always has
// (F11, Alt+Enter); these keep working during a key wait of the show,
// where every other key only ends the wait.
bool is_window_fullscreen_key(KeyPress press);

// The key a browser names `key` (KeyboardEvent.key: " ", "ArrowLeft",
// "PageUp", "p", ...), for the web host.
Key key_from_dom_name(const char* key);

}  // namespace player
