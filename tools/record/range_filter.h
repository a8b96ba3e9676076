// SPDX-License-Identifier: MIT
// Passes on only what happens in a range of emulated time, for outputs that
// cover part of a run (--from, --to); the run itself still starts at power-on.
#pragma once
#include <cstdint>

#include "platform/machine.h"

namespace record {

class RangeFilter final : public machine::Observer {
 public:
  // Scanouts, scene markers and text at times in [from_ns, to_ns) reach
  // `inner`; the end of the run always does.
  RangeFilter(machine::Observer& inner, uint64_t from_ns, uint64_t to_ns)
      : inner_(inner), from_ns_(from_ns), to_ns_(to_ns) {}

  void scanout(const machine::Scanout& s) override {
    if (in(s.time_ns)) inner_.scanout(s);
  }
  void scene(uint64_t time_ns, const char* name) override {
    if (in(time_ns)) inner_.scene(time_ns, name);
  }
  void text(uint64_t time_ns, const char* bytes, size_t n) override {
    if (in(time_ns)) inner_.text(time_ns, bytes, n);
  }
  bool quit_requested() override { return inner_.quit_requested(); }
  void end(uint64_t time_ns, int status) override { inner_.end(time_ns, status); }

 private:
  bool in(uint64_t t) const { return t >= from_ns_ && t < to_ns_; }
  machine::Observer& inner_;
  uint64_t from_ns_, to_ns_;
};

}  // namespace record
