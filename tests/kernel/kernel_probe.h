// SPDX-License-Identifier: MIT
// Runs kernel code on a freshly powered emulated PC and listens to what it
// shows: standard output, key waits, scanouts, the exit status.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/files.h"
#include "support/headless.h"
#include "support/probe.h"

namespace kernel_test {

// One scanout as the monitor saw it.
struct Shot {
  uint32_t number;
  std::array<uint8_t, 768> dac;
  uint8_t mask;
};

// The test probe, also keeping the DAC of every scanout while `recording`
// is set.
class Probe : public lp_test::Probe {
 public:
  bool recording = false;   // keep scanouts while set
  std::vector<Shot> shots;  // scanouts kept

  Probe() {
    on_scanout = [this](const machine::Scanout& s) {
      if (recording) {
        Shot shot{s.number, {}, s.mask};
        std::copy(s.dac, s.dac + 768, shot.dac.begin());
        shots.push_back(shot);
      }
    };
  }
};

// Runs `body` in mode 13h with the driver's and kernel's state as at load
// (support/probe.h).
using lp_test::run_in_mode_13h;

// Scratch folders and whole files (support/files.h).
using lp_test::read_file;
using lp_test::scratch_dir;
using lp_test::write_file;

}  // namespace kernel_test
