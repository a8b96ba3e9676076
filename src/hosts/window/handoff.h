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
  std::condition_variable wake;  // wakes the machine's thread from pace and key waits
  uint8_t pictures[2][PICTURE_BYTES];
  int shown = 0;             // the newest whole picture
  bool fresh = false;        // `shown` changed since the window last uploaded it
  bool filled = false;       // `shown` holds a picture (none before the first)
  Clock::time_point due[2];  // host time at which each picture's retrace started
  uint32_t keys = 0;         // key presses in the window so far
  // Set under the lock (so waits cannot miss it), read without it by
  // quit_requested, which the machine asks at every platform call.
  std::atomic<bool> closing{false};
  std::atomic<bool> finished{false};
  // Set when a picture is made the shown one and an event was pushed to
  // wake the window's thread; cleared when that thread uploads it. So a
  // sleeping window wakes once for a picture, never for each one.
  std::atomic<bool> signalled{false};
  // The machine's thread alone: the last picture converted, so an
  // unchanged screen is neither converted nor drawn again.
  machine::LastPicture last;
  // Pictures are made with blue in the first byte and red in the third, as
  // the window's surface holds them (set before the machine starts).
  bool bgra = false;
};

// The machine's side of the window: converts scanouts into the link's spare
// picture and publishes each when its retrace is due on the host clock.
// Scene markers, text, allocation requests and the end go to `tap` only.
class WindowObserver final : public machine::ForwardingObserver {
 public:
  WindowObserver(Link& link, machine::Observer& tap) : ForwardingObserver(tap), link_(link) {}

  // The host time that stands for emulated time 0.
  void start_clock() { start_ = Clock::now(); }
  // Makes the host clock stand at emulated time `time_ns` now (the tests' jump).
  void jump_clock(uint64_t time_ns);

  void scanout(const machine::Scanout& s) override;
  void key_wait() override;
  void pace(uint64_t time_ns) override;
  bool quit_requested() override { return link_.closing.load(std::memory_order_relaxed); }

 private:
  // Converts a picture into the spare buffer, unless it is the same as the
  // last one; true when it did.
  bool convert(const machine::Scanout& s);
  // Makes the spare buffer the shown picture, due on the host clock at
  // `due`, and wakes the window's thread unless it is already woken.
  void publish(Clock::time_point due);

  Link& link_;
  int back_ = 1;
  bool pending_ = false;  // the spare buffer holds a picture waiting for its time
  Clock::time_point start_{};
};

// The observer of the running window_host_run, for window_host_jump_clock.
extern WindowObserver* running_observer;

}  // namespace window
