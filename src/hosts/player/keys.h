// SPDX-License-Identifier: MIT
// The player's keys, the same in every host: host-independent key codes
// (each host maps its own key events onto them) and the one table that
// turns a key into what the player does.
#pragma once
#include <cstdint>
#include <string>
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
};

// A key going down, with the state of the Alt key (Alt+Enter).
struct KeyPress {
  Key key = Key::other;
  bool alt = false;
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
};

// An action with its amount.
struct Command {
  Action action = Action::none;
  int64_t amount_ns = 0;  // for seek_by and seek_to
};

// True for the actions the host does itself (screenshot, fullscreen, scale, quit).
constexpr bool is_host_action(Action a) {
  return a >= Action::screenshot;
}

// The command bound to `press` (Action::none when the key is not bound).
Command command_for_key(KeyPress press);

// One line of the key list: keys that do one thing, and what they do.
struct KeyLine {
  std::string keys;  // as users name them: "Space or p", "f, F11 or Alt+Enter"
  const char* does;  // what they do ('\n' starts a continuation line)
};

// Every bound key, in lines for --help and so for the manual page.
std::vector<KeyLine> key_lines();

// True when `press` toggles fullscreen the way the window always has
// (F11, Alt+Enter); these keep working during a key wait of the show,
// where every other key only ends the wait.
bool is_window_fullscreen_key(KeyPress press);

// The key a browser names `key` (KeyboardEvent.key: " ", "ArrowLeft",
// "PageUp", "p", ...), for the web host.
Key key_from_dom_name(const char* key);

}  // namespace player
