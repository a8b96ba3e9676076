// Progress of a recording run on standard error: a bar that redraws itself
// on a terminal, one line per scene start otherwise.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace record {

class Progress final : public machine::Observer {
 public:
  // `total_ns`: the emulated time the run will reach (0: unknown); frames
  // are the scanouts in [from_ns, to_ns), those the video and the dump
  // take (shown only when `count_frames`); `bar`: redraw a bar (a terminal)
  // rather than print plain lines.
  Progress(uint64_t total_ns, uint64_t from_ns, uint64_t to_ns, bool count_frames, bool bar);

  // Instead of drawing, write the frame count as a decimal line to `fd`
  // now and then and at the end: a part of a video recorded in parallel
  // tells its parent this way.
  void report_to(int fd) {
    report_fd_ = fd;
    reporting_ = true;
  }
  // Redraws the bar with `frames` written and emulated time `time_ns` done
  // (the parent of parallel parts draws their sum); `last` ends the line.
  void draw(uint64_t time_ns, uint64_t frames, bool last);

  void scanout(const machine::Scanout& s) override;
  void scene(uint64_t time_ns, const char* name) override;
  void end(uint64_t time_ns, int status) override;

 private:
  void report();
  void line(uint64_t time_ns, const char* what);
  std::string frames_text(uint64_t frames, const char* what) const;

  uint64_t total_ns_, from_ns_, to_ns_;
  uint64_t frames_ = 0;
  bool count_frames_, bar_;
  int report_fd_ = -1;
  bool reporting_ = false;  // a part: never draws, even once its parent stopped listening
  std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace record
