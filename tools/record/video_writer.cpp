// Runs ffmpeg as a child process and feeds it the run's scanouts.
#include "video_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "output_file.h"
#include "platform/scanout_rgb.h"

extern char** environ;

namespace record {

namespace {

// The refresh rate of mode 13h as the exact fraction of dot clock and dots
// a frame, so the encoder's clock never drifts from the emulated one.
constexpr const char* REFRESH_RATE = "25175000/359200";
// GIF delays are whole hundredths of a second and players stretch the
// shortest ones, so a GIF keeps every second frame (35.04 a second).
constexpr const char* GIF_RATE = "25175000/718400";

constexpr const char* MISSING_FFMPEG =
    "cannot record video: the ffmpeg program was not found; install the Debian package ffmpeg";

bool ends_with(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

bool video_format_for(const std::string& path, VideoFormat& format) {
  if (ends_with(path, ".mp4")) {
    format = VideoFormat::mp4;
  } else if (ends_with(path, ".webm")) {
    format = VideoFormat::webm;
  } else if (ends_with(path, ".gif")) {
    format = VideoFormat::gif;
  } else {
    return false;
  }
  return true;
}

std::vector<std::string> ffmpeg_arguments(VideoFormat format, int w, int h,
                                          const std::string& out_path) {
  // The screen goes in at its own 320x200; ffmpeg enlarges it with nearest
  // sampling, which keeps every pixel a sharp block and costs far less than
  // piping ten times the bytes.
  std::vector<std::string> a = {"-hide_banner", "-loglevel",  "error",      "-nostdin", "-y",
                                "-f",           "rawvideo",   "-pix_fmt",   "rgb24",    "-s",
                                "320x200",      "-framerate", REFRESH_RATE, "-i",       "pipe:0"};
  const std::string scale =
      "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=neighbor";
  // Colour stored as BT.709 in TV range and tagged so, as players expect of video this size.
  const std::string to_yuv = scale + ":out_color_matrix=bt709:out_range=tv,format=yuv420p";
  auto add = [&a](std::initializer_list<const char*> more) {
    for (const char* m : more) a.emplace_back(m);
  };
  switch (format) {
    case VideoFormat::mp4:
      // H.264 in 4:2:0 with the index at the front: plays in browsers and
      // common players, and starts before it is fully downloaded.
      a.emplace_back("-vf");
      a.push_back(to_yuv);
      add({"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-colorspace", "bt709",
           "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", "-movflags",
           "+faststart", "-f", "mp4"});
      break;
    case VideoFormat::webm:
      a.emplace_back("-vf");
      a.push_back(to_yuv);
      add({"-c:v",  "libvpx-vp9", "-deadline",   "realtime",     "-cpu-used",
           "8",     "-row-mt",    "1",           "-b:v",         "0",
           "-crf",  "30",         "-colorspace", "bt709",        "-color_primaries",
           "bt709", "-color_trc", "bt709",       "-color_range", "tv",
           "-f",    "webm"});
      break;
    case VideoFormat::gif:
      // Each frame holds at most 256 colours (it came through the DAC), so a
      // palette made for each frame on its own shows it exactly.
      a.emplace_back("-vf");
      a.push_back(std::string("fps=") + GIF_RATE + "," + scale +
                  ",split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=0[p];"
                  "[b][p]paletteuse=new=1:dither=none");
      add({"-f", "gif"});
      break;
  }
  a.push_back(out_path);
  return a;
}

bool ffmpeg_available(std::string& error) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (::access((dir + "/ffmpeg").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  error = MISSING_FFMPEG;
  return false;
}

VideoWriter::~VideoWriter() {
  abandon();
}

bool VideoWriter::open(const std::string& path, int w, int h, std::string& error) {
  VideoFormat format{};
  if (!video_format_for(path, format)) {
    error = "--video needs a file ending in .mp4, .webm or .gif: " + path;
    return false;
  }
  path_ = path;
  partial_ = create_temp_beside(path, nullptr, error);
  if (partial_.empty()) return false;
  w_ = w;
  h_ = h;
  frame_.assign(static_cast<size_t>(SCREEN_W) * SCREEN_H * 3, 0);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  // Room for a few frames, fewer switches between the recorder and ffmpeg.
  ::fcntl(pipe_fds[1], F_SETPIPE_SZ, 1 << 20);

  const std::vector<std::string> args = ffmpeg_arguments(format, w, h, partial_);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("ffmpeg"));
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid_, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (rc != 0) {
    ::close(pipe_fds[1]);
    pid_ = -1;
    if (rc == ENOENT) {
      error = MISSING_FFMPEG;
    } else {
      error = std::string("cannot start ffmpeg: ") + std::strerror(rc);
    }
    return false;
  }
  fd_ = pipe_fds[1];
  return true;
}

void VideoWriter::scanout(const machine::Scanout& s) {
  if (fd_ < 0 || failed_) return;
  machine::scanout_to_rgb(s, frame_.data());
  const uint8_t* p = frame_.data();
  size_t left = frame_.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // ffmpeg ended before its input did; close() reports how.
      failed_ = true;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ++frames_;
}

bool VideoWriter::close(std::string& error) {
  if (pid_ < 0) return false;
  ::close(fd_);
  fd_ = -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  std::error_code ec;
  const bool ffmpeg_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (ffmpeg_ok && !failed_ && frames_ > 0) {
    const bool kept = commit_temp(partial_, path_, error);
    partial_.clear();
    return kept;
  } else if (frames_ == 0 && !failed_) {
    error = "no frames to write into " + path_ + " (nothing was shown in the range)";
  } else if (WIFEXITED(status)) {
    error =
        "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status)) + "); no video written";
  } else {
    error = "ffmpeg was stopped by a signal; no video written";
  }
  std::filesystem::remove(partial_, ec);
  return false;
}

void VideoWriter::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (!partial_.empty()) {
    std::error_code ec;
    std::filesystem::remove(partial_, ec);
  }
}

}  // namespace record
