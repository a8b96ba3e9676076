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
  machine::Config config;
  // End the program (status 0, as when a window is closed) when emulated
  // time reaches this many nanoseconds, as Config::stop_at_ns; 0 means no limit.
  uint64_t stop_at_ns = 0;
};

// Runs `program` on the machine headless, `observer` listening. Returns the
// exit status.
int run(const Options& options, machine::Observer& observer, const std::function<int()>& program);

}  // namespace headless
