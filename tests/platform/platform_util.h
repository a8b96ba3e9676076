// SPDX-License-Identifier: MIT
// Small helpers of the platform tests.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "support/headless.h"

namespace platform_test {

// Runs `body` on a freshly powered-on machine; returns the recording.
inline lp_test::Recorder run(const std::function<void()>& body) {
  lp_test::Recorder rec;
  lp_test::run(rec, [&] {
    body();
    return 0;
  });
  return rec;
}

// Moves the emulated clock to `target_ns` (or just past it, by less than one
// display-memory write) through the machine's own ways of spending time.
inline void advance_to(uint64_t target_ns) {
  while (machine::now_ns() + 1000000 <= target_ns) delay(1);
  while (machine::now_ns() < target_ns) {
    const uint64_t left = target_ns - machine::now_ns();
    const uint64_t bytes = left * 16 / 325;
    vga_charge_writes(bytes > 0 ? static_cast<uint32_t>(bytes) : 1);
  }
}

}  // namespace platform_test
