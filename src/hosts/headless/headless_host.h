// SPDX-License-Identifier: MIT
// The headless host: the emulated PC with nothing attached but a listener.
// Emulated time runs as fast as the host computes it and nothing sleeps, so
// a run is deterministic and replays frame for frame.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/machine.h"

namespace headless {

// How a headless run is set up beyond the machine's own configuration.
struct Options {
  machine::Config config;  // its stop_at_ns ends the run at an emulated time
};

// Runs `program` on the machine headless, `observer` listening. Returns the
// exit status.
int run(const Options& options, machine::Observer& observer, const std::function<int()>& program);

}  // namespace headless
