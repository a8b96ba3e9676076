// SPDX-License-Identifier: MIT
// What the window host's threads count and the tests' hooks read or feed:
// the counters behind window_host_stats and window_host_timing, the inputs
// fed by window_host_inject and the tests' setup.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/player/player.h"

#include "hosts/window/window_testing.h"

namespace window {

// Counters of the running (or last) window_host_run; written by both threads.
struct Counters {
  std::atomic<uint32_t> scanouts{0};
  std::atomic<uint32_t> presents{0};
  std::atomic<uint32_t> key_waits{0};
  std::atomic<bool> fullscreen{false};
  std::atomic<uint32_t> paced_waits{0};
  // Lateness of the presented pictures, written by the window's thread.
  std::atomic<int64_t> late_max_ns{0};
  std::atomic<int64_t> late_total_ns{0};
  std::atomic<uint32_t> late_counts[WINDOW_LATE_BINS] = {};
  std::atomic<int64_t> refresh_ns{0};
  std::atomic<bool> software{false};
};
extern Counters counters;
// Zeroes the counters at the start of a run.
void reset_counters();
// Keeps a message the window gave the display (window_host_notices).
void record_notice(const std::string& text);

// True while a window runs; inputs are fed only then.
extern std::atomic<bool> running;
// An input fed by window_host_inject or window_host_inject_key.
struct Injected {
  bool close = false;  // else a key
  player::Key key = player::Key::other;
  bool alt = false;
  uint32_t mark = 0;  // when not 0, neither: window_host_settle's mark, handled in turn
};
// The inputs fed since the last call, in order, for the window's thread to
// turn into SDL events.
std::vector<Injected> take_injected();
// The window's thread has handled every input fed before the mark `mark`.
void mark_handled(uint32_t mark);
// Forgets the inputs fed before a run.
void drop_injected();
// The player of the running window_host_run, for window_host_player_state.
extern std::atomic<player::Player*> running_player;
// What window_host_test_setup asked for; read by the machine's thread.
extern WindowTestSetup test_setup;

}  // namespace window
