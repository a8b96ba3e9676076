// The video: every scanout of a run, piped as raw 320x200 RGB frames into
// Debian's ffmpeg program, which enlarges them (nearest sampling) and
// encodes them at the VGA's refresh rate.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"  // SCREEN_W, SCREEN_H
#include "platform/machine.h"

namespace record {

// The containers the video can be written in, chosen by the file's extension.
enum class VideoFormat : uint8_t { mp4, webm, gif };

// The format for `path` from its extension (.mp4, .webm, .gif); false when
// the extension is none of them.
bool video_format_for(const std::string& path, VideoFormat& format);

// The ffmpeg command line (without the program name) that reads raw
// 320x200 RGB frames from standard input and writes them enlarged to w x h
// in `format` to `out_path`.
std::vector<std::string> ffmpeg_arguments(VideoFormat format, int w, int h,
                                          const std::string& out_path);

// True when the ffmpeg program is on the PATH; otherwise false with `error`
// naming the Debian package to install.
bool ffmpeg_available(std::string& error);

class VideoWriter final : public machine::Observer {
 public:
  VideoWriter() = default;
  ~VideoWriter() override;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Starts ffmpeg writing to a temporary file beside `path`. False with
  // `error` set when ffmpeg cannot be started (not installed: the message
  // names the Debian package).
  bool open(const std::string& path, int w, int h, std::string& error);
  // Ends the input, waits for ffmpeg and, when it succeeded, renames the
  // temporary file to the real name; otherwise removes it. False with `error`.
  bool close(std::string& error);
  // Stops ffmpeg and removes the temporary file (after a failed run).
  void abandon();

  // Frames given to ffmpeg so far.
  uint64_t frames() const { return frames_; }
  // True once writing to ffmpeg failed (it ended early): the run can stop.
  bool failed() const { return failed_; }

  void scanout(const machine::Scanout& s) override;
  bool quit_requested() override { return failed_; }

 private:
  std::string path_, partial_;
  int w_ = 0, h_ = 0;
  pid_t pid_ = -1;
  int fd_ = -1;
  bool failed_ = false;
  uint64_t frames_ = 0;
  std::vector<uint8_t> frame_;
};

}  // namespace record
