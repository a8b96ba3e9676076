// SPDX-License-Identifier: MIT
// How many cores this process may run on.
#pragma once

namespace app {

// The cores of the process's CPU affinity (as taskset sets it), not every
// one online; at least 1.
int usable_cores();

}  // namespace app
