// SPDX-License-Identifier: MIT
// The listener of the kernel and scene tests that run pieces of the show on
// the machine: the test recorder without stored frames, plus chosen
// allocation failures and calls at every message and key wait; and runs of
// such pieces in mode 13h, with or without the show's start-up.
//
//   lp_test::Probe probe;
//   probe.fail_bytes = 2610;  // the second allocation of 2610 bytes fails
//   probe.fail_nth = 2;
//   probe.on_scanout = [&](const machine::Scanout& s) { ... };
//   lp_test::run_in_mode_13h(probe, [] { ... });
//   probe.output(), probe.keys()
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "driver/demo.h"
#include "graphics/screen.h"
#include "support/headless.h"

namespace lp_test {

class Probe : public Recorder {
 public:
  // Allocations of fail_bytes bytes fail (0: none): every one when fail_nth
  // is 0, else only the fail_nth-th (1-based) of those asked for while
  // fail_bytes is set, so a test can set it after the setup's own blocks.
  uint32_t fail_bytes = 0;
  int fail_nth = 0;
  // Called after the show wrote to standard output, and at every key wait.
  std::function<void()> on_text;
  std::function<void()> on_key;

  Probe() {
    keep_frames = false;
    fail_when = [this](uint32_t, uint32_t bytes) {
      if (fail_bytes == 0 || bytes != fail_bytes) return false;
      return fail_nth == 0 || ++seen_of_size_ == fail_nth;
    };
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Everything written to standard output.
  std::string output() const { return text(); }
  // Key waits so far.
  uint32_t keys() const { return static_cast<uint32_t>(key_wait_times.size()); }

  using Recorder::text;
  void text(uint64_t time_ns, const char* bytes, size_t n) override {
    Recorder::text(time_ns, bytes, n);
    if (on_text) on_text();
  }
  void key_wait() override {
    Recorder::key_wait();
    if (on_key) on_key();
  }

 private:
  int seen_of_size_ = 0;
};

// Runs `body` in mode 13h with the driver's and kernel's state as at load,
// `observer` listening; the current directory is `data_dir`, or the build's
// data folder. Returns the exit status (0 when `body` returns).
inline int run_in_mode_13h(machine::Observer& observer, const std::function<void()>& body,
                           const std::string& data_dir = "") {
  machine::Config config = test_config();
  if (!data_dir.empty()) config.data_dir = data_dir;
  return machine::run(config, observer, [&] {
    driver_load_state();
    set_mode_13h();
    body();
    return 0;
  });
}

// The same with a cleared back buffer (alloc_back_buffer), which every scene
// draws into.
inline int run_with_back_buffer(machine::Observer& observer, const std::function<void()>& body,
                                const std::string& data_dir = "") {
  return run_in_mode_13h(
      observer,
      [&] {
        alloc_back_buffer();
        body();
      },
      data_dir);
}

// The same as run_in_mode_13h after the start-up that demo_main does before the first scene
// (demo_init: seed, back_buffer, trig_table, target_palette, MAIN.FNT).
inline int run_after_start_up(machine::Observer& observer, const std::function<void()>& body,
                              const std::string& data_dir = "") {
  return run_in_mode_13h(
      observer,
      [&] {
        demo_init();
        body();
      },
      data_dir);
}

}  // namespace lp_test
