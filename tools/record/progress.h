// SPDX-License-Identifier: MIT
// Progress of a recording run on standard error: a bar that redraws itself
// on a terminal, one line per scene start otherwise.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/machine.h"

namespace record {

class Progress final : public machine::Observer {
 public:
  // `total_ns`: the emulated time the run will reach (0: unknown);
  // `written`: how much the run has written so far (null: nothing counted),
  // `written_as` what that is ("frames written", "pictures kept"); `bar`:
  // redraw a bar (a terminal) rather than print plain lines.
  Progress(uint64_t total_ns, std::function<uint64_t()> written, const char* written_as, bool bar);

  // Instead of drawing, write the count of what was written as a decimal
  // line to `fd` now and then and at the end: a part of a video recorded in
  // parallel tells its parent this way.
  void report_to(int fd) {
    report_fd_ = fd;
    reporting_ = true;
  }
  // Redraws the bar with `written` so far and emulated time `time_ns` done
  // (the parent of parallel parts draws their sum); `last` ends the line.
  void draw(uint64_t time_ns, uint64_t written, bool last);
  // One plain line: emulated time, what happened there and what was written.
  void print_line(uint64_t time_ns, const char* what, uint64_t written);

  void scanout(const machine::Scanout& s) override;
  void scene(uint64_t time_ns, const char* name) override;
  void end(uint64_t time_ns, int status) override;

 private:
  void report();
  uint64_t written() const { return written_ ? written_() : 0; }

  uint64_t total_ns_;
  std::function<uint64_t()> written_;
  const char* written_as_;
  bool bar_;
  int report_fd_ = -1;
  bool reporting_ = false;  // a part: never draws, even once its parent stopped listening
  std::chrono::steady_clock::time_point start_, last_draw_;
};

// Ends the line of a bar drawn without its end, so that a message written
// next (an interrupt, a failure) starts on a line of its own.
void end_bar_line();

// The bar's line for `columns` terminal columns (at most columns - 1
// characters, so the terminal never wraps it): emulated seconds done (never
// more than `total_s`) of the total, what was written, the speed and the
// time left; `written_as` empty leaves the count out.
std::string progress_bar_line(double done_s, double total_s, uint64_t written,
                              const std::string& written_as, double wall_s, int columns);

}  // namespace record
