// SPDX-License-Identifier: MIT
// What the tests and the window benchmark reach inside the window host: the
// picture's layout, inputs fed as if the user gave them, a tap on the
// machine, a clock jump, and what the last run saw and did.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "hosts/player/player.h"
#include "hosts/window/layout.h"
#include "hosts/window/window_host.h"

namespace machine {
class Observer;
}

// Input a user can give the window.
enum class WindowInput : uint8_t {
  close,          // the window's close button
  key,            // an ordinary key (a letter the player leaves alone)
  modifier_key,   // a modifier alone (left shift)
  fullscreen_key  // F11
};
// Feeds `input` to the running window host through its event queue, as if
// the user gave it; safe from any thread, ignored when no window runs.
void window_host_inject(WindowInput input);
// Feeds a key of the player (with Alt held when `alt`), the same way.
void window_host_inject_key(player::Key key, bool alt = false);
// Waits up to `ms` of host time until the window's thread has handled every
// input fed before this call, in order (and so handed the player its keys);
// false when no window runs or it did not.
bool window_host_settle(int ms = 5000);
// Where the player of the running window_host_run stands; false when none runs.
bool window_host_player_state(player::State& state);
// Waits up to `ms` of host time for the player of the running window_host_run
// to stand where `ready` says; false when it did not.
bool window_host_player_reaches(const std::function<bool(const player::State&)>& ready,
                                int ms = 5000);
// Gives the running player a command of its own (a seek to a time no key
// reaches), as a page's control would; ignored when no window runs.
void window_host_command(player::Command command);
// The scene starts and the end of the running player; false when none runs.
bool window_host_timeline(player::Timeline& timeline);

// What the last window_host_run saw and did.
struct WindowStats {
  uint32_t scanouts;     // pictures the machine sent (every replay's too)
  uint32_t presents;     // pictures put on the display
  uint32_t key_waits;    // key waits of the show
  bool fullscreen;       // the window was fullscreen when it closed
  uint32_t paced_waits;  // waits of the machine's thread for a time on the host clock
};
// Counts of the last (or running) window_host_run.
WindowStats window_host_stats();
// The messages the window itself gave the display in the last (or running)
// run (a screenshot's, the scale's), one a line.
std::string window_host_notices();

// Settings for the tests, off by default; they hold for every later window_host_run.
struct WindowTestSetup {
  // Also hears every scanout, scene marker, text, key wait and end of the
  // played runs (player::Settings::tap) and decides the allocations, on
  // the machine's thread.
  machine::Observer* tap = nullptr;
  // When not 0, calendar seconds at power-on as a headless run counts them,
  // instead of the host's calendar, so a window run can replay a headless one.
  uint32_t start_time = 0;
};
// Sets what the next window_host_run uses.
void window_host_test_setup(const WindowTestSetup& setup);
// Moves the host clock that the running machine follows to emulated time
// `time_ns` at once: the machine runs at full speed up to there and in real
// time after it, so a test reaches late moments of the show quickly. Only on
// the machine's thread (from a tap's callback).
void window_host_jump_clock(uint64_t time_ns);

// How late the presented pictures came: from the host time at which a
// picture's retrace was due (the clock's start plus the retrace's emulated
// time) to the return of the present that showed it. Redraws of a picture
// already shown are not counted.
constexpr size_t WINDOW_LATE_BINS = 8;
struct WindowTiming {
  int64_t refresh_ns;                      // the display's refresh period as the host took it
  int64_t late_max_ns;                     // the latest picture
  int64_t late_total_ns;                   // summed over the presented pictures
  uint32_t late_counts[WINDOW_LATE_BINS];  // pictures late by [i, i+1) quarters of a refresh;
                                           // the last bin also counts all later ones
  bool software;                           // drawn by SDL's software renderer
};
// Lateness of the last (or running) window_host_run.
WindowTiming window_host_timing();
