// Helpers for the City and Finale tests: a listener that keeps what the
// emulated PC showed and said, a run in mode 13h with a back buffer, and a
// scratch folder for fixture files.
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

namespace closing_test {

class Probe : public machine::Observer {
 public:
  std::string output;      // everything written to standard output
  uint32_t keys = 0;       // key waits
  int end_status = -1000;  // status given to end()
  // Allocation number `fail_nth` (0-based) among those of `fail_bytes` bytes
  // fails; counting starts when `arm_failure` is set.
  bool arm_failure = false;
  uint32_t fail_bytes = 0;
  int fail_nth = -1;
  int seen_of_size = 0;
  // Called at every scanout, at every text output and at every key wait.
  std::function<void(const machine::Scanout&)> on_scanout;
  std::function<void()> on_text;
  std::function<void()> on_key;

  void scanout(const machine::Scanout& s) override {
    if (on_scanout) {
      on_scanout(s);
    }
  }
  void text(uint64_t, const char* bytes, size_t n) override {
    output.append(bytes, n);
    if (on_text) {
      on_text();
    }
  }
  void key_wait() override {
    ++keys;
    if (on_key) {
      on_key();
    }
  }
  bool fail_allocation(uint32_t, uint32_t bytes) override {
    if (!arm_failure || bytes != fail_bytes) {
      return false;
    }
    return seen_of_size++ == fail_nth;
  }
  void end(uint64_t, int status) override { end_status = status; }
};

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
