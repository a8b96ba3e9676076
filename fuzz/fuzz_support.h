// SPDX-License-Identifier: MIT
// Shared by the libFuzzer targets: a scratch folder that stands for the
// emulated PC's current directory, and a quiet listener that notes whether
// the program printed anything.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace fuzz {

// A fresh folder (in /dev/shm when there is one, for speed), made once per process.
const char* scratch_dir();
// Writes `size` bytes of `data` as file `name` of the scratch folder.
void write_scratch_file(const char* name, const uint8_t* data, size_t size);

// Listens to a run: counts the bytes written to standard output.
class Listener : public machine::Observer {
 public:
  size_t text_bytes = 0;
  void text(uint64_t time_ns, const char* bytes, size_t n) override {
    (void)time_ns;
    (void)bytes;
    text_bytes += n;
  }
};

}  // namespace fuzz
