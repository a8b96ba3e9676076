// The machine's thread: it sleeps in `pace` until the host clock reaches the
// emulated clock, so the show plays at the speed of the real machine while
// its timeline stays the one it has headless, and hands each new picture to
// the window's thread once its retrace is due.
#include "hosts/window/handoff.h"

#include <SDL.h>

#include <utility>

#include "hosts/window/counters.h"
#include "platform/bios.h"
#include "platform/scanout_rgb.h"

namespace window {

uint32_t picture_event = 0;
WindowObserver* running_observer = nullptr;

namespace {

// Turns RGBA pixels into BGRA in place.
void swap_red_blue(uint8_t* picture) {
  for (size_t i = 0; i < PICTURE_BYTES; i += 4) std::swap(picture[i], picture[i + 2]);
}

}  // namespace

void WindowObserver::jump_clock(uint64_t time_ns) {
  start_ =
      Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(time_ns));
}

// The machine sends a retrace's picture before pacing to its time, so it is
// converted now and shown in `pace`, when the retrace is due on the host
// clock: the window never shows a picture ahead of the machine.
void WindowObserver::scanout(const machine::Scanout& s) {
  counters.scanouts.fetch_add(1, std::memory_order_relaxed);
  ForwardingObserver::scanout(s);
  // Once the window is closed nobody looks: the machine unwinds faster.
  if (link_.closing.load(std::memory_order_relaxed)) return;
  pending_ = convert(s);
}

// Blocks until a key goes down in the window while waiting, or the window
// closes. What the show printed before the wait is put on the window first:
// no retrace may have shown it yet. The emulated clock stands still
// meanwhile, so the host clock it follows is moved on by the time spent
// here: the show does not race through the waited time afterwards.
void WindowObserver::key_wait() {
  if (machine::video_mode() == BIOS_MODE_320x200) {
    const machine::Scanout now{machine::scanout_count(), machine::now_ns(),
                               machine::display_memory(), machine::dac(), machine::pixel_mask()};
    if (convert(now)) publish(Clock::now());
    pending_ = false;
  }
  const Clock::time_point began = Clock::now();
  {
    std::unique_lock<std::mutex> hold(link_.lock);
    const uint32_t seen = link_.keys;
    link_.wake.wait(hold, [&] { return link_.closing.load() || link_.keys != seen; });
  }
  start_ += Clock::now() - began;
  counters.key_waits.fetch_add(1, std::memory_order_relaxed);
}

// Sleeps until the host clock reaches emulated time `time_ns`. When the host
// is behind, the wait is already over and the machine runs on at full speed
// until it is ahead again; nothing of the show is skipped.
void WindowObserver::pace(uint64_t time_ns) {
  const Clock::time_point due = start_ + std::chrono::nanoseconds(time_ns);
  if (Clock::now() < due) {
    std::unique_lock<std::mutex> hold(link_.lock);
    link_.wake.wait_until(hold, due, [this] { return link_.closing.load(); });
  }
  if (pending_) publish(due);
  pending_ = false;
}

bool WindowObserver::convert(const machine::Scanout& s) {
  if (!link_.last.take_if_new(s)) return false;
  machine::scanout_to_rgba(s, link_.pictures[back_]);
  if (link_.bgra) swap_red_blue(link_.pictures[back_]);
  return true;
}

void WindowObserver::publish(Clock::time_point due) {
  {
    std::lock_guard<std::mutex> hold(link_.lock);
    link_.shown = back_;
    link_.due[back_] = due;
    link_.fresh = true;
    link_.filled = true;
  }
  back_ ^= 1;
  if (!link_.signalled.exchange(true)) {
    SDL_Event e{};
    e.type = picture_event;
    SDL_PushEvent(&e);
  }
}

}  // namespace window
