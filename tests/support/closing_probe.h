// Helpers for the City and Finale tests: the test probe, a run in mode 13h
// with a back buffer, and a scratch folder for fixture files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "graphics/screen.h"
#include "platform/machine.h"
#include "support/files.h"
#include "support/probe.h"

namespace closing_test {

using Probe = lp_test::Probe;

// Runs `body` in mode 13h with a cleared back buffer and the driver's and
// kernel's state as at load.
inline int run_with_back_buffer(Probe& probe, const std::function<void()>& body,
                                const std::string& data_dir = LP_DATA_DIR) {
  return lp_test::run_in_mode_13h(
      probe,
      [&] {
        alloc_back_buffer();
        body();
      },
      data_dir);
}

// Scratch folders for fixture files (support/files.h).
using lp_test::scratch_dir;

}  // namespace closing_test
