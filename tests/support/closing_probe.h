// Helpers for the City and Finale tests: the test probe, a run in mode 13h
// with a back buffer, and a scratch folder for fixture files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/demo.h"
#include "platform/machine.h"
#include "support/probe.h"

namespace closing_test {

using Probe = lp_test::Probe;

// Runs `body` in mode 13h with a cleared back buffer and the driver's and
// kernel's state as at load.
inline int run_with_back_buffer(Probe& probe, const std::function<void()>& body,
                                const std::string& data_dir = LP_DATA_DIR) {
  machine::Config config;
  config.data_dir = data_dir;
  return machine::run(config, probe, [&] {
    driver_load_state();
    set_mode_13h();
    alloc_back_buffer();
    body();
    return 0;
  });
}

// A fresh empty folder under the system's temporary folder.
inline std::filesystem::path scratch_dir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("lp_closing_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace closing_test
