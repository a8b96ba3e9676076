// SPDX-License-Identifier: MIT
// The machine's thread: the player core sleeps here until the host clock
// reaches the emulated clock (or a key, a command or the close wakes it),
// so the show plays at the speed of the real machine while its timeline
// stays the one it has headless, and each picture it presents is handed to
// the window's thread with the time its retrace was due.
#include "hosts/window/handoff.h"

#include <SDL.h>

#include <cstdio>
#include <utility>

#include "hosts/window/counters.h"
#include "platform/scanout_rgb.h"

namespace window {

uint32_t picture_event = 0;
WindowPlayerHost* running_host = nullptr;

namespace {

// Turns RGBA pixels into BGRA in place.
void swap_red_blue(uint8_t* picture) {
  for (size_t i = 0; i < PICTURE_BYTES; i += 4) std::swap(picture[i], picture[i + 2]);
}

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

}  // namespace

void WindowPlayerHost::jump_clock(uint64_t time_ns) {
  offset_ns_ += static_cast<int64_t>(time_ns) - static_cast<int64_t>(machine::now_ns());
}

int64_t WindowPlayerHost::now_ns() {
  return steady_ns() + offset_ns_.load(std::memory_order_relaxed);
}

void WindowPlayerHost::sleep_until(int64_t until_ns) {
  std::unique_lock<std::mutex> hold(link_.lock);
  const auto woken = [this] { return woken_; };
  if (until_ns == player::FOREVER) {
    link_.wake.wait(hold, woken);
  } else {
    counters.paced_waits.fetch_add(1, std::memory_order_relaxed);
    const int64_t steady = until_ns - offset_ns_.load(std::memory_order_relaxed);
    link_.wake.wait_until(hold, Clock::time_point(std::chrono::nanoseconds(steady)), woken);
  }
  woken_ = false;
}

void WindowPlayerHost::wake() {
  {
    std::lock_guard<std::mutex> hold(link_.lock);
    woken_ = true;
  }
  link_.wake.notify_all();
}

// The picture is converted outside the lock, into the buffer the window's
// thread is not showing; only the swap and the display's copy are locked.
void WindowPlayerHost::present(const player::Frame& frame) {
  const bool picture = frame.picture != nullptr && frame.picture_changed;
  if (picture) {
    machine::scanout_to_rgba(*frame.picture, link_.pictures[back_]);
    if (link_.bgra) swap_red_blue(link_.pictures[back_]);
  }
  const Clock::time_point due(
      std::chrono::nanoseconds(frame.due_ns - offset_ns_.load(std::memory_order_relaxed)));
  {
    std::lock_guard<std::mutex> hold(link_.lock);
    if (picture) {
      link_.shown = back_;
      link_.due[back_] = due;
      link_.fresh = true;
      link_.filled = true;
    }
    if (!(link_.osd == frame.osd)) {
      link_.osd = frame.osd;
      link_.osd_fresh = true;
    }
    link_.scene = frame.state.scene;
  }
  if (picture) back_ ^= 1;
  say_loop(frame.state);
  // A sleeping window wakes once for what is new, never for each picture.
  if (!link_.signalled.exchange(true)) {
    SDL_Event e{};
    e.type = picture_event;
    SDL_PushEvent(&e);
  }
}

void WindowPlayerHost::say_loop(const player::State& state) {
  const bool looping = state.loop_points == 2;
  if (looping == (said_loop_[0] != UINT64_MAX) &&
      (!looping || (said_loop_[0] == state.loop_a_ns && said_loop_[1] == state.loop_b_ns)))
    return;
  said_loop_[0] = looping ? state.loop_a_ns : UINT64_MAX;
  said_loop_[1] = state.loop_b_ns;
  if (!looping || link_.player == nullptr) return;
  const player::Player& p = *link_.player;
  std::printf(
      "loop %s to %s; %s writes it as a video\n",
      player::moment_text(p.timeline(), state.loop_a_ns).c_str(),
      player::moment_text(p.timeline(), state.loop_b_ns).c_str(),
      player::loop_record_command(p.timeline(), p.start_time(), state.loop_a_ns, state.loop_b_ns)
          .c_str());
  std::fflush(stdout);
}

void WindowPlayerHost::text(const char* bytes, size_t n) {
  std::fwrite(bytes, 1, n, stdout);
  std::fflush(stdout);
}

bool WindowPlayerHost::fail_allocation(uint32_t index, uint32_t bytes) {
  return tap_.fail_allocation(index, bytes);
}

void CountingTap::scanout(const machine::Scanout& s) {
  counters.scanouts.fetch_add(1, std::memory_order_relaxed);
  ForwardingObserver::scanout(s);
}

void CountingTap::key_wait() {
  counters.key_waits.fetch_add(1, std::memory_order_relaxed);
  ForwardingObserver::key_wait();
}

}  // namespace window
