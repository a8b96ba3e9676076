// SPDX-License-Identifier: MIT
// The timeline of a run: scene markers with their emulated times, the exit
// status and the total emulated duration.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace record {

class Timeline final : public machine::Observer {
 public:
  void scene(uint64_t time_ns, const char* name) override;
  void end(uint64_t time_ns, int status) override;
  // Prints the timeline to `out`.
  void print(std::FILE* out) const;

 private:
  struct Mark {
    uint64_t time_ns;
    std::string name;
  };
  std::vector<Mark> marks_;
  bool ended_ = false;
  uint64_t end_ns_ = 0;
  int status_ = 0;
};

}  // namespace record
