// SPDX-License-Identifier: MIT
// The process's CPU affinity, counted.
#include "app/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace app {

int usable_cores() {
  cpu_set_t allowed;
  const int cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                        ? CPU_COUNT(&allowed)
                        : static_cast<int>(std::thread::hardware_concurrency());
  return std::max(cores, 1);
}

}  // namespace app
