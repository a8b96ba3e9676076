// SPDX-License-Identifier: MIT
// The headless host: runs the machine without pacing, optionally ending
// the program at an emulated time limit (the machine's stop time).
#include "hosts/headless/headless_host.h"

namespace headless {

int run(const Options& options, machine::Observer& observer, const std::function<int()>& program) {
  return machine::run(options.config, observer, program);
}

}  // namespace headless
