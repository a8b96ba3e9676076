// SPDX-License-Identifier: MIT
// Pacing and speed: while playing, emulated time follows the host clock
// from an anchor (an emulated moment standing at a host time) at the
// speed; elsewhere the position stands still.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hosts/player/core.h"

namespace player {

namespace {

// The speeds the player plays at, as mpv's limits go: 1/16x to 4x.
constexpr double SPEED_MIN = 1.0 / 16.0;
constexpr double SPEED_MAX = 4.0;

}  // namespace

std::string speed_text(double speed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3gx", speed);
  return text;
}

uint64_t PlayerCore::position(int64_t now) const {
  switch (mode_) {
    case Mode::play: {
      int64_t p = now - origin_ns_;
      if (speed_ != 1.0) p = std::llround(static_cast<double>(p) * speed_);
      p += static_cast<int64_t>(anchor_ns_);
      // A host that falls behind leaves a scanned-out picture waiting to be
      // shown while its moment is past: until it is shown the position
      // stays short of it, so that a pause or any other command taken
      // meanwhile stands at the picture on the screen and names it.
      uint64_t high = machine_ns_;
      if (pending_ && held_.time_ns > 0) high = std::min(high, held_.time_ns - 1);
      return std::clamp<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(p, 0)),
                                  std::min(shown_.valid ? shown_.time_ns : 0, high), high);
    }
    case Mode::seek:
      return target_ns_;
    default:
      return position_ns_;
  }
}

bool PlayerCore::paused_now() const {
  return mode_ == Mode::pause || mode_ == Mode::step || mode_ == Mode::ended ||
         (mode_ == Mode::seek && paused_after_);
}

void PlayerCore::anchor(uint64_t emulated_ns, int64_t host_ns) {
  anchor_ns_ = emulated_ns;
  origin_ns_ = host_ns;
}

// Exact in whole nanoseconds at 1x.
int64_t PlayerCore::due_of(uint64_t time_ns) const {
  int64_t d = static_cast<int64_t>(time_ns) - static_cast<int64_t>(anchor_ns_);
  if (speed_ != 1.0) d = std::llround(static_cast<double>(d) / speed_);
  return origin_ns_ + d;
}

// A millionth's rounding keeps the steps' products off the limits' neighbours.
void PlayerCore::set_speed(double speed, uint64_t here, int64_t now) {
  speed = std::clamp(std::round(speed * 1e6) / 1e6, SPEED_MIN, SPEED_MAX);
  if (mode_ == Mode::play) anchor(here, now);
  speed_ = speed;
}

}  // namespace player
