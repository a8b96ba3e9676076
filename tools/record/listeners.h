// SPDX-License-Identifier: MIT
// Several listeners on one run: the recorder's outputs each listen on their own.
#pragma once
#include <vector>

#include "platform/machine.h"

namespace record {

// Passes every event to each listener in turn; the program quits when any
// of them asks, and an allocation fails when any of them says so.
class Listeners final : public machine::Observer {
 public:
  void add(machine::Observer& listener) { listeners_.push_back(&listener); }

  void scanout(const machine::Scanout& s) override;
  void scene(uint64_t time_ns, const char* name) override;
  void text(uint64_t time_ns, const char* bytes, size_t n) override;
  void key_wait() override;
  void pace(uint64_t time_ns) override;
  bool quit_requested() override;
  bool fail_allocation(uint32_t index, uint32_t bytes) override;
  void end(uint64_t time_ns, int status) override;

 private:
  std::vector<machine::Observer*> listeners_;
};

}  // namespace record
