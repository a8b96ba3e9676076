// SPDX-License-Identifier: MIT
// Collects and prints the timeline of a run.
#include "timeline.h"

#include <cinttypes>

namespace record {

namespace {

// Emulated time as seconds with microseconds.
void print_time(std::FILE* out, uint64_t time_ns) {
  const uint64_t us = time_ns / machine::NS_PER_US;
  std::fprintf(out, "%4" PRIu64 ".%06" PRIu64 " s", us / 1000000, us % 1000000);
}

}  // namespace

void Timeline::scene(uint64_t time_ns, const char* name) {
  marks_.push_back(Mark{time_ns, name});
}

void Timeline::end(uint64_t time_ns, int status) {
  ended_ = true;
  end_ns_ = time_ns;
  status_ = status;
}

void Timeline::print(std::FILE* out) const {
  for (const Mark& m : marks_) {
    print_time(out, m.time_ns);
    std::fprintf(out, "  %s\n", m.name.c_str());
  }
  if (!ended_) return;
  print_time(out, end_ns_);
  std::fprintf(out, "  end, exit status %d\n", status_);
  std::fprintf(out, "duration ");
  print_time(out, end_ns_);
  std::fprintf(out, "\n");
}

}  // namespace record
