// SPDX-License-Identifier: MIT
// The hand-off between the machine's thread and the window's thread: the
// two pictures they share and the listener that fills them, paces the
// machine to the host clock and waits for keys.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <string>

#include "hosts/player/player.h"
#include "platform/machine.h"

namespace window {

using Clock = std::chrono::steady_clock;

// One picture as the window's texture takes it: 320x200, 4 bytes a pixel.
constexpr int PICTURE_PITCH = SCREEN_WIDTH * 4;
constexpr size_t PICTURE_BYTES = static_cast<size_t>(FRAME_BYTES) * 4;

// The SDL event that wakes the window's thread for a new picture.
extern uint32_t picture_event;

// What the machine's thread and the window's thread share. The machine's
// thread converts each scanout into the picture that is not being shown and
// then, under the lock, makes it the shown one; the window's thread uploads
// the shown picture under the lock. So neither ever sees half a picture.
struct Link {
  std::mutex lock;
  std::condition_variable wake;  // wakes the machine's thread from its sleeps
  uint8_t pictures[2][PICTURE_BYTES];
  int shown = 0;                     // the newest whole picture
  bool fresh = false;                // `shown` changed since the window last uploaded it
  bool filled = false;               // `shown` holds a picture (none before the first)
  Clock::time_point due[2];          // host time at which each picture's retrace started
  player::Osd osd;                   // the on-screen display to draw over `shown`
  std::string scene;                 // the scene playing, for the window's title
  bool osd_fresh = false;            // `osd` changed since the window last drew it
  player::Player* player = nullptr;  // set before the window's thread starts
  std::string screenshot_dir;        // where screenshots go ("": the current folder)
  // Set under the lock (so waits cannot miss it), read without it by
  // quit_requested, which the machine asks at every platform call.
  std::atomic<bool> closing{false};
  std::atomic<bool> finished{false};
  // Set when a picture is made the shown one and an event was pushed to
  // wake the window's thread; cleared when that thread uploads it. So a
  // sleeping window wakes once for a picture, never for each one.
  std::atomic<bool> signalled{false};
  // Pictures are made with blue in the first byte and red in the third, as
  // the window's surface holds them (set before the machine starts).
  bool bgra = false;
};

// The machine's side of the window, as the player core's host: the core
// paces the machine, pauses and seeks it and hands each picture and
// on-screen display here, which converts the picture into the link's spare
// buffer and makes it the shown one. The clock is the steady clock, moved
// on by the tests' jumps.
class WindowPlayerHost final : public player::Host {
 public:
  WindowPlayerHost(Link& link, machine::Observer& tap) : link_(link), tap_(tap) {}

  // Makes the host clock stand at emulated time `time_ns` now (the tests' jump).
  void jump_clock(uint64_t time_ns);

  int64_t now_ns() override;
  void sleep_until(int64_t until_ns) override;
  void wake() override;
  void present(const player::Frame& frame) override;
  void text(const char* bytes, size_t n) override;
  bool fail_allocation(uint32_t index, uint32_t bytes) override;

 private:
  // Prints the loop and the recorder's command for it once a loop is set
  // or changed.
  void say_loop(const player::State& state);

  Link& link_;
  machine::Observer& tap_;
  uint64_t said_loop_[2] = {UINT64_MAX, 0};  // the loop printed last (A: none)
  int back_ = 1;
  bool woken_ = false;  // under link_.lock
  std::atomic<int64_t> offset_ns_{0};
};

// Hears the played runs beside the core (player::Settings::tap): counts
// the scanouts and key waits for window_host_stats and passes everything on
// to the tests' tap.
class CountingTap final : public machine::ForwardingObserver {
 public:
  explicit CountingTap(machine::Observer& inner) : ForwardingObserver(inner) {}
  void scanout(const machine::Scanout& s) override;
  void key_wait() override;
};

// The host of the running window_host_run, for window_host_jump_clock.
extern WindowPlayerHost* running_host;

}  // namespace window
