// SPDX-License-Identifier: MIT
// The window host's test hooks and the counters behind them.
#include "hosts/window/window_testing.h"

#include <SDL.h>

#include "hosts/window/counters.h"
#include "hosts/window/handoff.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace window {

// Lets calls from outside the window's thread drive and observe a running window. Input is queued
// under a lock and a pushed picture event wakes the window's thread, which collects it through
// take_injected. A numbered mark sent down the same queue tells window_host_settle how far that
// thread has got. The player hooks go through running_player, which window_host_play sets before
// the worker starts and clears after joining it, so outside a run they report false or do nothing.
Counters counters;
std::atomic<bool> running{false};
std::atomic<player::Player*> running_player{nullptr};

namespace {
std::mutex injected_lock;
std::vector<Injected> injected;

// The window's thread takes the input at once, as it would the user's: the
// picture event wakes it from its wait for events (and draws nothing when
// no picture is new).
void feed(const Injected& in) {
  // Input fed outside a run is dropped, not kept for the next one.
  if (!running.load()) return;
  {
    // Queued before the wake is pushed, so the woken thread finds the input there; the lock is
    // released first, so that thread need not wait for it.
    std::lock_guard<std::mutex> hold(injected_lock);
    injected.push_back(in);
  }
  SDL_Event wake{};
  wake.type = picture_event;
  SDL_PushEvent(&wake);
}
}  // namespace

// Swapping empties the queue in one step under the lock, so an input is handed out once, in the
// order fed, and the caller works through the batch without holding up feed.
std::vector<Injected> take_injected() {
  std::lock_guard<std::mutex> hold(injected_lock);
  std::vector<Injected> taken;
  taken.swap(injected);
  return taken;
}

namespace {
// Neither count is reset between runs: if the last run ended with mark 4 handled, the next settle
// waits for 5 and is not satisfied by the old value.
std::atomic<uint32_t> marks_fed{0};
std::atomic<uint32_t> marks_handled{0};
}  // namespace

void mark_handled(uint32_t mark) {
  marks_handled.store(mark);
}

void drop_injected() {
  std::lock_guard<std::mutex> hold(injected_lock);
  injected.clear();
}
WindowTestSetup test_setup{};

namespace {
std::mutex notices_lock;
std::string notices;  // record_notice's, one a line
}  // namespace

void record_notice(const std::string& text) {
  std::lock_guard<std::mutex> hold(notices_lock);
  notices += text + "\n";
}

void reset_counters() {
  {
    std::lock_guard<std::mutex> hold(notices_lock);
    notices.clear();
  }
  counters.scanouts = 0;
  counters.presents = 0;
  counters.key_waits = 0;
  counters.fullscreen = false;
  counters.paced_waits = 0;
  counters.late_max_ns = 0;
  counters.late_total_ns = 0;
  for (std::atomic<uint32_t>& count : counters.late_counts) count = 0;
  counters.software = false;
}

}  // namespace window

void window_host_inject(WindowInput input) {
  window::Injected in;
  switch (input) {
    case WindowInput::close:
      in.close = true;
      break;
    case WindowInput::key:
      in.key = player::Key::other;
      break;
    case WindowInput::modifier_key:
      in.key = player::Key::modifier;
      break;
    case WindowInput::fullscreen_key:
      in.key = player::Key::f11;
      break;
  }
  window::feed(in);
}

void window_host_inject_key(player::Key key, bool alt) {
  window::Injected in;
  in.key = key;
  in.alt = alt;
  window::feed(in);
}

bool window_host_player_state(player::State& state) {
  const player::Player* p = window::running_player.load();
  if (p == nullptr) return false;
  state = p->state();
  return true;
}

// The condition is tested before the deadline, so even `ms` of 0 tests it once; `ready` is called
// only with a state that was filled in.
bool window_host_player_reaches(const std::function<bool(const player::State&)>& ready, int ms) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  player::State s;
  while (!window_host_player_state(s) || !ready(s)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool window_host_settle(int ms) {
  if (!window::running.load()) return false;
  window::Injected in;
  in.mark = ++window::marks_fed;
  window::feed(in);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Compares by order, not equality: with marks 2 and 3 waiting, handling 3 releases both callers.
  while (window::marks_handled.load() < in.mark) {
    // A run that ends may leave the mark unhandled, so the wait gives up then too.
    if (!window::running.load() || std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void window_host_test_setup(const WindowTestSetup& setup) {
  window::test_setup = setup;
}

void window_host_jump_clock(uint64_t time_ns) {
  if (window::running_host != nullptr) window::running_host->jump_clock(time_ns);
}

void window_host_command(player::Command command) {
  player::Player* p = window::running_player.load();
  if (p != nullptr) p->command(command);
}

bool window_host_timeline(player::Timeline& timeline) {
  const player::Player* p = window::running_player.load();
  if (p == nullptr) return false;
  timeline = p->timeline();
  return true;
}

std::string window_host_notices() {
  std::lock_guard<std::mutex> hold(window::notices_lock);
  return window::notices;
}

// The counters are loaded one by one, so during a run they may come from slightly different
// moments. They keep their values after the window closes, until the next run resets them.
WindowStats window_host_stats() {
  const window::Counters& c = window::counters;
  return WindowStats{c.scanouts.load(), c.presents.load(), c.key_waits.load(), c.fullscreen.load(),
                     c.paced_waits.load()};
}

WindowTiming window_host_timing() {
  const window::Counters& c = window::counters;
  WindowTiming timing{};
  timing.refresh_ns = c.refresh_ns.load();
  timing.late_max_ns = c.late_max_ns.load();
  timing.late_total_ns = c.late_total_ns.load();
  for (size_t i = 0; i < WINDOW_LATE_BINS; ++i) timing.late_counts[i] = c.late_counts[i].load();
  timing.software = c.software.load();
  return timing;
}
