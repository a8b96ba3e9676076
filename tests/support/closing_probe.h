// Helpers for the City and Finale tests: a listener that keeps what the
// emulated PC showed and said, a run in mode 13h with a back buffer, and
// fixture PCX files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// Writes a 320x200 256-colour PCX file (version 5, run-length encoded,
// palette of 8-bit components at the end).
inline void write_pcx(const std::filesystem::path& path, const std::vector<uint8_t>& pixels,
                      const std::vector<uint8_t>& palette8) {
  std::vector<uint8_t> out(128, 0);
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version
  out[2] = 1;   // run-length encoding
  out[3] = 8;   // bits per pixel
  const auto put16 = [&](size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(8, 319);
  put16(10, 199);
  put16(12, 320);
  put16(14, 200);
  out[65] = 1;     // planes
  put16(66, 320);  // bytes per line
  for (int y = 0; y < 200; ++y) {
    const uint8_t* row = &pixels[static_cast<size_t>(y) * 320];
    int x = 0;
    while (x < 320) {
      int run = 1;
      while (x + run < 320 && run < 63 && row[x + run] == row[x]) {
        ++run;
      }
      if (run > 1 || (row[x] & 0xC0) == 0xC0) {
        out.push_back(static_cast<uint8_t>(0xC0 | run));
      }
      out.push_back(row[x]);
      x += run;
    }
  }
  out.push_back(12);
  out.insert(out.end(), palette8.begin(), palette8.end());
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

}  // namespace closing_test
