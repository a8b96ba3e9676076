// SPDX-License-Identifier: MIT
// What a key or a control of the page asks the player to do: the actions,
// numbered once for every host (the page sends these numbers), and a
// command, an action with the amount of its own kind.
#pragma once
#include <cstdint>
#include <variant>

namespace player {

// The player's actions. The numbers are what the page sends: a new action
// takes the next number, and none is renumbered.
enum class Action : uint8_t {
  none = 0,
  // Done by the player core on the machine's thread.
  toggle_pause = 1,    // pause or resume
  seek_by = 2,         // move by an Offset
  seek_to = 3,         // go to a Moment (the page's seek bar)
  previous_scene = 4,  // a scene's start; within its first 2 s, the scene before
  next_scene = 5,      // the next scene's start
  step_back = 6,       // one scanout back, pausing
  step_forward = 7,    // one scanout forward, pausing
  restart = 8,         // from power-on
  time_bar = 9,        // show the time and its bar for a while, and say where the show is
  // Done by the host.
  screenshot = 10,        // write the picture shown (Player::shot)
  fullscreen = 11,        // switch between window and fullscreen
  leave_fullscreen = 12,  // back to the window when fullscreen
  integer_scale = 13,     // switch the largest whole-number enlargement on or off
  quit = 14,              // close the window
  // Done by the player core on the machine's thread.
  seek_percent = 15,  // go to a Percent of the show
  seek_end = 16,      // go to the last picture, pausing
  help = 17,          // show the key list over the picture, or close it
  palette = 18,       // show the palette and the machine's counts, or stop
  point_swatch = 19,  // the pointer is over a palette Entry
  pointer_away = 20,  // the pointer left the picture or came back (a Flag)
  show_display = 21,  // the pointer moved: the display shows for a while, as after a key
  // Done by the player core: speed and loops.
  speed_times = 22,  // multiply the speed by a Factor
  speed_set = 23,    // set the speed to a Factor of real time
  loop_point = 24,   // set loop point A, then B (looping from then on), then clear both
  loop_show = 25,    // loop the whole show, or stop looping
  set_loop = 26,     // loop over a Span (none when B is not after A)
};

// The amounts, one kind for each kind of action.
struct NoAmount {
  bool operator==(const NoAmount&) const = default;
};
struct Offset {  // seek_by: signed nanoseconds of emulated time
  int64_t ns = 0;
  bool operator==(const Offset&) const = default;
};
struct Moment {  // seek_to: emulated time from power-on
  uint64_t ns = 0;
  bool operator==(const Moment&) const = default;
};
struct Percent {  // seek_percent: 0..100 of the show
  uint8_t value = 0;
  bool operator==(const Percent&) const = default;
};
struct Factor {  // speed_times, speed_set: a ratio of speeds
  double times = 1.0;
  bool operator==(const Factor&) const = default;
};
struct Entry {  // point_swatch: a palette entry, -1 for none
  int16_t index = -1;
  bool operator==(const Entry&) const = default;
};
struct Flag {  // pointer_away: the pointer left (true) or came back
  bool on = false;
  bool operator==(const Flag&) const = default;
};
struct Span {  // set_loop: loop points A and B
  uint64_t a_ns = 0;
  uint64_t b_ns = 0;
  bool operator==(const Span&) const = default;
};
using Amount = std::variant<NoAmount, Offset, Moment, Percent, Factor, Entry, Flag, Span>;

// An action with its amount; the makers below pair each action with its kind.
struct Command {
  Action action = Action::none;
  Amount amount;

  // An action that takes no amount.
  static constexpr Command of(Action a) { return Command{a, NoAmount{}}; }
  // Moves by `ns` (negative: back).
  static constexpr Command seek_by(int64_t ns) { return Command{Action::seek_by, Offset{ns}}; }
  // Goes to emulated time `ns`.
  static constexpr Command seek_to(uint64_t ns) { return Command{Action::seek_to, Moment{ns}}; }
  // Goes to `value` per cent of the show.
  static constexpr Command seek_percent(uint8_t value) {
    return Command{Action::seek_percent, Percent{value}};
  }
  // Multiplies the speed by `times`.
  static constexpr Command speed_times(double times) {
    return Command{Action::speed_times, Factor{times}};
  }
  // Sets the speed to `times` real time.
  static constexpr Command speed_set(double times) {
    return Command{Action::speed_set, Factor{times}};
  }
  // The pointer is over palette entry `index` (-1: none).
  static constexpr Command point_swatch(int16_t index) {
    return Command{Action::point_swatch, Entry{index}};
  }
  // The pointer left the picture (true) or came back.
  static constexpr Command pointer_away(bool away) {
    return Command{Action::pointer_away, Flag{away}};
  }
  // Loops from `a_ns` to `b_ns`.
  static constexpr Command set_loop(uint64_t a_ns, uint64_t b_ns) {
    return Command{Action::set_loop, Span{a_ns, b_ns}};
  }

  bool operator==(const Command&) const = default;
};

// True for the actions the host does itself (screenshot, fullscreen, scale, quit).
bool is_host_action(Action a);

// True for the actions a key held down repeats (seeks and steps); the
// system's repeats of other keys do nothing.
bool repeats(Action a);

// The action's name as the table gives it ("toggle_pause"), "" for none.
const char* action_name(Action a);

// The action numbered `number`, for a host that receives numbers (the
// page); false when no action has it.
bool action_from_number(int number, Action& action);

// The command the page means by `action` with its two numbers: nanoseconds
// (a seek's offset or moment, a loop's A and B), a speed in billionths of
// real time (0: 1x), a percent, a palette entry, or 0/1 for a flag.
Command command_from_numbers(Action action, double first, double second);

}  // namespace player
