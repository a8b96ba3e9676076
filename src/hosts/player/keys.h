// SPDX-License-Identifier: MIT
// The player's keys, the same in every host: host-independent key codes
// (each host maps its own key events onto them) and the one table that
// turns a key into what the player does.
#pragma once
#include <cstdint>
#include <vector>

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

// What a key or a control of the page asks the player to do.
enum class Action : uint8_t {
  none,
  // Done by the player core on the machine's thread.
  toggle_pause,    // pause or resume
  seek_by,         // move by `amount_ns` (signed)
  seek_to,         // go to emulated time `amount_ns` (the page's seek bar)
  previous_scene,  // a scene's start; within its first 2 s, the scene before
  next_scene,      // the next scene's start
  step_back,       // one scanout back, pausing
  step_forward,    // one scanout forward, pausing
  restart,         // from power-on
  time_bar,        // keep the on-screen display with its time bar shown, or stop
  // Done by the host.
  screenshot,        // write the picture shown (Player::shot)
  fullscreen,        // switch between window and fullscreen
  leave_fullscreen,  // back to the window when fullscreen
  integer_scale,     // switch the largest whole-number enlargement on or off
  quit,              // close the window
  // Done by the player core on the machine's thread.
  seek_percent,  // go to `amount_ns` per cent of the show (0..100)
  seek_end,      // go to the last picture, pausing
  help,          // show the key list over the picture, or close it
  palette,       // show the palette and the machine's counts, or stop
  point_swatch,  // the pointer is over palette entry `amount_ns` (-1: none)
  pointer_away,  // the pointer left the picture (`amount_ns` 1) or came back (0)
  show_display,  // the pointer moved: the display shows for a while, as after a key
};

// An action with its amount.
struct Command {
  Action action = Action::none;
  int64_t amount_ns = 0;  // for seek_by and seek_to
};

// True for the actions the host does itself (screenshot, fullscreen, scale, quit).
constexpr bool is_host_action(Action a) {
  return a == Action::screenshot || a == Action::fullscreen || a == Action::leave_fullscreen ||
         a == Action::integer_scale || a == Action::quit;
}

// True for the actions a key held down repeats (seeks and steps); the
// system's repeats of other keys do nothing.
constexpr bool repeats(Action a) {
  return a == Action::seek_by || a == Action::step_back || a == Action::step_forward;
}

// One line of the key list: the keys ("Space, p") and what they do.
struct KeyHelp {
  const char* keys;
  const char* what;
};

// The key list, from the key table, in its order.
std::vector<KeyHelp> key_help();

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
