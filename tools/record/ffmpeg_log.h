// SPDX-License-Identifier: MIT
// ffmpeg's own messages. The recorder speaks for itself in one line; the
// lines of the encoders it runs reach standard error only with --verbose.
// Otherwise each ffmpeg writes them into a file without a name of its own,
// and a failure quotes the last of them in the recorder's line.
#pragma once
#include <string>

namespace record {

// With `verbose` every ffmpeg started after it writes to standard error.
void set_ffmpeg_verbose(bool verbose);
// True once set_ffmpeg_verbose(true) was called.
bool ffmpeg_verbose();

// Where one ffmpeg's messages go.
class FfmpegLog {
 public:
  FfmpegLog() = default;
  ~FfmpegLog();
  FfmpegLog(const FfmpegLog&) = delete;
  FfmpegLog& operator=(const FfmpegLog&) = delete;

  // A fresh file for ffmpeg's standard error (os::ChildIo::err), or -1
  // with --verbose, or when none can be made: ffmpeg writes to ours then.
  int attach();
  // " (ffmpeg: LAST LINE)" of what it wrote, or "" when it wrote nothing kept.
  std::string last_line() const;

 private:
  int fd_ = -1;
};

}  // namespace record
