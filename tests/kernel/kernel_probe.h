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

#include <unistd.h>

#include "driver/demo.h"
#include "platform/machine.h"

namespace kernel_test {

// One scanout as the monitor saw it.
struct Shot {
  uint32_t number;
  std::array<uint8_t, 768> dac;
  uint8_t mask;
};

class Probe : public machine::Observer {
 public:
  std::string output;       // everything written to standard output
  uint32_t keys = 0;        // key waits
  bool recording = false;   // keep scanouts while set
  std::vector<Shot> shots;  // scanouts kept
  uint32_t fail_bytes = 0;  // allocations of this many bytes fail (0: none)
  int end_status = -1000;   // status given to end()

  void scanout(const machine::Scanout& s) override {
    if (!recording) {
      return;
    }
    Shot shot{s.number, {}, s.mask};
    std::copy(s.dac, s.dac + 768, shot.dac.begin());
    shots.push_back(shot);
  }
  void text(uint64_t, const char* bytes, size_t n) override { output.append(bytes, n); }
  void key_wait() override { ++keys; }
  bool fail_allocation(uint32_t, uint32_t bytes) override {
    return fail_bytes != 0 && bytes == fail_bytes;
  }
  void end(uint64_t, int status) override { end_status = status; }
};

// Runs `body` in mode 13h with the driver's and kernel's state as at load.
inline int run_in_mode_13h(Probe& probe, const std::function<void()>& body,
                           const std::string& data_dir = ".") {
  machine::Config config;
  config.data_dir = data_dir;
  return machine::run(config, probe, [&] {
    driver_load_state();
    set_mode_13h();
    body();
    return 0;
  });
}

// A fresh empty folder under the system's temporary folder.
inline std::filesystem::path scratch_dir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("lp_kernel_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kernel_test
