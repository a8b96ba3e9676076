// SPDX-License-Identifier: MIT
// What the show says: its text output goes to the recorder's standard
// error as it is written, each line led by "show: ", so a failing data
// file is seen at once and not only in the dump's text records.
#pragma once
#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace record {

class ShowText final : public machine::Observer {
 public:
  // `echo`: write the lines to standard error (a part of a video leaves that to its parent).
  explicit ShowText(bool echo) : echo_(echo) {}

  void text(uint64_t time_ns, const char* bytes, size_t n) override;
  void end(uint64_t time_ns, int status) override;

  // The last line the show wrote that holds more than spaces, or "".
  const std::string& last_line() const { return last_; }
  // When the run ended, emulated.
  uint64_t end_ns() const { return end_ns_; }

 private:
  void finish_line();

  bool echo_;
  std::string line_;  // the line being written
  std::string last_;
  uint64_t end_ns_ = 0;
};

}  // namespace record
