// SPDX-License-Identifier: MIT
// Loops: points A and B, set one by one with `l`, the whole show with `L`,
// or both at once by a host (the window's --loop, the page's address).
// Playing goes back to A, exactly as a seek does, once it passes B.
#include <algorithm>

#include "hosts/player/core.h"

namespace player {

void PlayerCore::set_loop(uint64_t a_ns, uint64_t b_ns) {
  loop_a_ns_ = a_ns;
  loop_b_ns_ = b_ns;
  loop_points_ = 2;
}

// Armed when playing started at or before B: after a seek past B the show plays on.
bool PlayerCore::loop_armed() const {
  return loop_points_ == 2 && anchor_ns_ <= loop_b_ns_;
}

std::string PlayerCore::loop_point(uint64_t here) {
  if (loop_points_ == 0) {
    loop_a_ns_ = here;
    loop_points_ = 1;
    return "loop A " + moment_text(timeline_, here);
  }
  if (loop_points_ == 1 && here != loop_a_ns_) {
    set_loop(std::min(loop_a_ns_, here), std::max(loop_a_ns_, here));
    return "loop B " + moment_text(timeline_, here);
  }
  if (loop_points_ == 2) {
    loop_points_ = 0;
    return "loop off";
  }
  // Pressed again where A is: B needs a moment of its own.
  return "loop A is here: go to where B should be, then l";
}

std::string PlayerCore::loop_show() {
  if (loop_points_ == 2 && loop_a_ns_ == 0 && loop_b_ns_ == timeline_.end_ns) {
    loop_points_ = 0;
    return "loop off";
  }
  set_loop(0, timeline_.end_ns);
  return "loop the whole show";
}

}  // namespace player
