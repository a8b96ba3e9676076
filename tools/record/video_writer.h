// SPDX-License-Identifier: MIT
// The video: the run's scanouts sampled at the video's frame rate (by
// default every scanout, at the VGA's refresh rate), piped as raw 320x200
// RGB frames into Debian's ffmpeg program, which enlarges them (nearest
// sampling) and encodes them.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ffmpeg_log.h"
#include "os/os.h"
#include "output_file.h"
#include "picture.h"  // SCREEN_W, SCREEN_H
#include "platform/machine.h"

namespace record {

// How long a program told to end has before it is killed: ffmpeg closes
// its file in well under this, a stuck one never does; a recorder of a part
// first ends its own ffmpeg.
constexpr std::chrono::milliseconds PROGRAM_GRACE{300};
constexpr std::chrono::milliseconds RECORDER_GRACE{2 * PROGRAM_GRACE + PROGRAM_GRACE / 2};

// The containers the video can be written in, chosen by the file's
// extension: .mkv is the exact one (lossless RGB), the others are for sharing.
enum class VideoFormat : uint8_t { mp4, webm, gif, mkv };

// The format for `path` from its extension (.mp4, .webm, .gif, .mkv); false
// when the extension is none of them.
bool video_format_for(const std::string& path, VideoFormat& format);

// ffmpeg's name of the container (its -f argument).
const char* muxer_name(VideoFormat format);

// Frames a second as the fraction num / den, in lowest terms.
struct FrameRate {
  uint64_t num = 0, den = 1;
};

// The rate `text` asks for (empty: the container's default, the VGA's
// refresh rate or 35 a second for .gif), as 60, 29.97 or 30000/1001. False
// with a one-line `error` when it is not a rate or `format` cannot hold it.
bool video_frame_rate(const std::string& text, VideoFormat format, FrameRate& rate,
                      std::string& error);

// The frames a second of emulated time that a video played at `rate`
// samples when it plays the show at speed `speed` (empty: 1x; 0.5, 1/8 or
// 4): rate / speed, so a slow-motion video holds each scanout for several
// frames and a time-lapse skips some. False with a one-line `error` when
// `speed` is not a speed from 0.001 to 1000.
bool sampling_rate(const std::string& speed, const FrameRate& rate, FrameRate& sample,
                   std::string& error);

// The emulated time of output frame `k`: frame k is k / rate seconds after
// power-on, so every video of a run, in parts or not, samples the same
// moments (at the VGA's rate exactly the retrace starts).
uint64_t frame_time_ns(const FrameRate& rate, uint64_t k);
// The first output frame at or after `time_ns`.
uint64_t first_frame_at(const FrameRate& rate, uint64_t time_ns);

// The ffmpeg command line (without the program name) that reads raw
// 320x200 RGB frames at `rate` from standard input and writes them enlarged
// to w x h in `format` to `out_path`.
std::vector<std::string> ffmpeg_arguments(VideoFormat format, int w, int h, FrameRate rate,
                                          const std::string& out_path);

// True when the ffmpeg and ffprobe programs are in one folder of the PATH;
// otherwise false with `error` naming the Debian package to install.
bool ffmpeg_available(std::string& error);

// The memory a part of a video takes at most: its recorder and its
// encoder of `format` at w x h running on `cores` cores (x264's threads,
// and with them its frames in flight, follow the cores).
uint64_t part_memory_bytes(VideoFormat format, int w, int h, int cores);

// The memory the video's encoders may take in `bytes`:
// LUMAPRAXIS_RECORD_MEMORY (a whole number of MiB) when set, else what the
// system has available, else 0 (not known). False with a one-line `error`
// when the variable holds anything but a whole number of MiB from 1 up.
bool available_memory_bytes(uint64_t& bytes, std::string& error);

// The name by which ffmpeg or ffprobe started with `files` opens files[i]:
// never parsed as a protocol or pattern.
std::string child_file(const std::vector<os::Handed>& files, size_t i);

// How long ffprobe may take to count the frames of a video of `bytes`
// bytes: reading it through once, at a slow disk's pace, and then some.
std::chrono::milliseconds probe_deadline(uint64_t bytes);

// True when the video in `temp` holds `frames` frames that ffprobe can
// read; otherwise false with `error` saying the video was not written
// (also when ffprobe does not answer within probe_deadline).
bool check_video(const TempFile& temp, uint64_t frames, std::string& error);

class VideoWriter final : public machine::Observer {
 public:
  VideoWriter() = default;
  ~VideoWriter() override;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Starts ffmpeg writing to a temporary file beside `path` (in the held
  // `folder` under `path`'s file name when it is given), played at
  // `rate`, the frames of `sample` (sampling_rate) whose times fall in
  // [from_ns, to_ns) (to_ns at most the end of the run); the writer is
  // given every scanout of the run and picks those in force then. Frame k
  // shows the screen at k / sample s: the
  // power-on screen (black) before the first scanout, the last picture
  // after the last one. False
  // with `error` set when ffmpeg cannot be started (not installed: the
  // message names the Debian package).
  bool open(const std::string& path, int folder, int w, int h, FrameRate rate, FrameRate sample,
            uint64_t from_ns, uint64_t to_ns, std::string& error);
  // Ends the input, waits for ffmpeg and, when it succeeded and the file
  // holds every frame sent, renames the temporary file to the real name;
  // otherwise removes it. False with `error` ("interrupted" after an
  // interrupt, which also ends ffmpeg).
  bool close(std::string& error);
  // Stops ffmpeg and removes the temporary file (after a failed run).
  void abandon();

  // Frames given to ffmpeg so far.
  uint64_t frames() const { return frames_; }
  // True once writing to ffmpeg failed (it ended early): the run can stop.
  bool failed() const { return failed_; }

  void scanout(const machine::Scanout& s) override;
  void end(uint64_t time_ns, int status) override;
  bool quit_requested() override { return failed_; }

 private:
  // Writes the picture in force as every output frame still to come that
  // is timed before `until_ns`.
  void write_frames_before(uint64_t until_ns);

  std::string path_;
  TempFile temp_;
  int w_ = 0, h_ = 0;
  FrameRate sample_;
  uint64_t to_ns_ = 0;
  uint64_t next_ = 0;  // the next output frame
  os::Child child_;
  int fd_ = -1;
  bool failed_ = false;
  uint64_t frames_ = 0;
  std::vector<uint8_t> frame_;  // the picture in force, widened
  // The last scanout when no frame fell in its retrace: widened only if a
  // later frame shows it (memory, then DAC).
  std::vector<uint8_t> held_;
  uint8_t held_mask_ = 0;
  uint32_t held_number_ = 0;
  uint64_t held_time_ = 0;
  FfmpegLog log_;
};

}  // namespace record
