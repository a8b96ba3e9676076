// SPDX-License-Identifier: MIT
// A long video recorded in parts at once. The encoder is the slow side of a
// recording (one H.264 encoder keeps only a few cores busy), so
// several recorders each play the show from power-on and encode one stretch
// of it, and ffmpeg then joins the parts without encoding them again. Every
// scanout lands in exactly one part, so the video holds the same frames as
// one written in one piece.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/os.h"

namespace record {

// The boundaries of `parts` stretches of [from_ns, to_ns): parts + 1 times,
// the inner ones at retrace starts, so no scanout falls on two parts.
std::vector<uint64_t> part_bounds(uint64_t from_ns, uint64_t to_ns, int parts);

class VideoParts {
 public:
  VideoParts() = default;
  ~VideoParts() { abandon(); }
  VideoParts(const VideoParts&) = delete;
  VideoParts& operator=(const VideoParts&) = delete;

  // Starts one recorder (`self`, with `common` arguments such as --data and
  // --start-time) for each stretch between `bounds`, writing its part into a
  // hidden folder beside `path`. False with `error` set when one cannot start.
  bool start(const std::string& self, const std::vector<std::string>& common,
             const std::string& path, const std::vector<uint64_t>& bounds, std::string& error);
  // Waits for the parts, calling `progress` with the frames written by all
  // of them as they tell; then joins them into `path` (under a temporary
  // name, renamed at the end when it holds every frame). An interrupt
  // abandons the video up to the rename. False with `error` set on any
  // failure ("interrupted" after an interrupt); nothing is left behind then.
  bool finish(const std::function<void(uint64_t frames)>& progress, std::string& error);
  // Stops the parts still running and removes everything written.
  void abandon();

 private:
  struct Part {
    os::Child child;
    int fd = -1;  // the part's frame counts, one decimal line at a time
    uint64_t frames = 0;
    std::string pending;  // an incomplete line
    std::string file;     // its name in the folder
  };
  // Joins the finished parts into the video.
  bool join(std::string& error);
  std::string path_, target_;  // target_: the destination's name in work_.parent
  os::WorkFolder work_;        // the parts' folder, unique to the run (output_file.h)
  std::vector<Part> parts_;
};

}  // namespace record
