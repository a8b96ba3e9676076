// SPDX-License-Identifier: MIT
// The show's text, cut into lines: blank lines (the show leads its error
// messages with one) are left out, carriage returns dropped.
#include "show_text.h"

#include <cstdio>

namespace record {

void ShowText::text(uint64_t, const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\n') {
      finish_line();
    } else if (bytes[i] != '\r') {
      line_ += bytes[i];
    }
  }
}

void ShowText::end(uint64_t time_ns, int) {
  finish_line();
  end_ns_ = time_ns;
}

void ShowText::finish_line() {
  if (line_.find_first_not_of(' ') != std::string::npos) {
    if (echo_) std::fprintf(stderr, "show: %s\n", line_.c_str());
    last_ = line_;
  }
  line_.clear();
}

}  // namespace record
