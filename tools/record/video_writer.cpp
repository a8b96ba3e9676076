// Runs ffmpeg as a child process and feeds it the run's scanouts.
#include "video_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "output_file.h"
#include "platform/scanout_rgb.h"

extern char** environ;

namespace record {

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr uint64_t NS_PER_S = 1000000000;

// The refresh rate of mode 13h as the exact fraction of dot clock and dots
// a frame, so the encoder's clock never drifts from the emulated one.
constexpr uint64_t RATE_GCD = std::gcd(machine::DOT_CLOCK_HZ, machine::DOTS_PER_FRAME);
constexpr FrameRate REFRESH_RATE = {machine::DOT_CLOCK_HZ / RATE_GCD,
                                    machine::DOTS_PER_FRAME / RATE_GCD};
// GIF delays are whole hundredths of a second and players stretch the
// shortest ones, so a GIF keeps every second frame (35.04 a second).
constexpr FrameRate GIF_RATE = {REFRESH_RATE.num, REFRESH_RATE.den * 2};
// GIF: at least 2 hundredths of a second a frame (players slow down shorter
// delays), at most 500 s (a delay holds 655.35). Matroska and WebM count time
// in milliseconds.
constexpr FrameRate GIF_MAX = {50, 1}, GIF_MIN = {1, 500}, VIDEO_MAX = {1000, 1};
// Larger parts of a fraction are a mistake, and keep the arithmetic in range.
constexpr uint64_t RATE_PART_MAX = 1000000000;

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

// Reads "60", "29.97" or "30000/1001" as a fraction in lowest terms.
bool parse_rate(const std::string& text, FrameRate& rate) {
  uint64_t num = 0, den = 1;
  size_t i = 0;
  auto digits = [&](uint64_t& value, uint64_t* scale) {
    const size_t start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + static_cast<uint64_t>(text[i] - '0');
      if (scale != nullptr) *scale *= 10;
      if (value > RATE_PART_MAX || (scale != nullptr && *scale > RATE_PART_MAX)) return false;
    }
    return i > start;
  };
  if (!digits(num, nullptr)) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits(num, &den)) return false;
  } else if (i < text.size() && text[i] == '/') {
    ++i;
    den = 0;
    if (!digits(den, nullptr)) return false;
  }
  if (i != text.size() || num == 0 || den == 0) return false;
  const uint64_t g = std::gcd(num, den);
  rate = FrameRate{num / g, den / g};
  return true;
}

bool less(const FrameRate& a, const FrameRate& b) {
  return static_cast<u128>(a.num) * b.den < static_cast<u128>(b.num) * a.den;
}

}  // namespace

bool video_frame_rate(const std::string& text, VideoFormat format, FrameRate& rate,
                      std::string& error) {
  const bool gif = format == VideoFormat::gif;
  if (text.empty()) {
    rate = gif ? GIF_RATE : REFRESH_RATE;
    return true;
  }
  if (!parse_rate(text, rate)) {
    error = "--fps needs frames a second above 0, as 60, 29.97 or 30000/1001: " + text;
    return false;
  }
  if (gif && (less(GIF_MAX, rate) || less(rate, GIF_MIN))) {
    error =
        "--fps for .gif must be from 0.002 to 50 (delays are whole hundredths of a "
        "second, at least 2 as players show them): " +
        text;
    return false;
  }
  if (!gif && less(VIDEO_MAX, rate)) {
    error =
        "--fps for .mp4, .webm and .mkv must be at most 1000 (Matroska and WebM count time "
        "in milliseconds): " +
        text;
    return false;
  }
  return true;
}

uint64_t frame_time_ns(const FrameRate& rate, uint64_t k) {
  return static_cast<uint64_t>(static_cast<u128>(k) * rate.den * NS_PER_S / rate.num);
}

uint64_t first_frame_at(const FrameRate& rate, uint64_t time_ns) {
  const u128 per = static_cast<u128>(rate.den) * NS_PER_S;
  return static_cast<uint64_t>((static_cast<u128>(time_ns) * rate.num + per - 1) / per);
}

const char* muxer_name(VideoFormat format) {
  switch (format) {
    case VideoFormat::mp4:
      return "mp4";
    case VideoFormat::webm:
      return "webm";
    case VideoFormat::gif:
      return "gif";
    case VideoFormat::mkv:
      return "matroska";
  }
  return "";
}

bool video_format_for(const std::string& path, VideoFormat& format) {
  if (ends_with(path, ".mp4")) {
    format = VideoFormat::mp4;
  } else if (ends_with(path, ".webm")) {
    format = VideoFormat::webm;
  } else if (ends_with(path, ".gif")) {
    format = VideoFormat::gif;
  } else if (ends_with(path, ".mkv")) {
    format = VideoFormat::mkv;
  } else {
    return false;
  }
  return true;
}

std::vector<std::string> ffmpeg_arguments(VideoFormat format, int w, int h, FrameRate rate,
                                          const std::string& out_path) {
  // The screen goes in at its own 320x200; ffmpeg enlarges it with nearest
  // sampling, which keeps every pixel a sharp block and costs far less than
  // piping ten times the bytes.
  std::vector<std::string> a = {"-hide_banner",
                                "-loglevel",
                                "error",
                                "-nostdin",
                                "-y",
                                "-f",
                                "rawvideo",
                                "-pix_fmt",
                                "rgb24",
                                "-s",
                                "320x200",
                                "-framerate",
                                std::to_string(rate.num) + "/" + std::to_string(rate.den),
                                "-i",
                                "pipe:0"};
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
      a.push_back(scale +
                  ",split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=0[p];"
                  "[b][p]paletteuse=new=1:dither=none");
      add({"-f", "gif"});
      break;
    case VideoFormat::mkv:
      // H.264 in its lossless RGB form: the enlarged RGB frames go in and
      // come out of any decoder bit for bit. The fastest preset with the
      // arithmetic coder and 4x4 intra blocks costs about the CPU of the
      // .mp4 for about the size of -preset veryfast (measured in docs/recorder.md).
      a.emplace_back("-vf");
      a.push_back(scale);
      add({"-c:v", "libx264rgb", "-preset", "ultrafast", "-x264-params", "cabac=1:partitions=i4x4",
           "-qp", "0", "-f", "matroska"});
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

bool VideoWriter::open(const std::string& path, int w, int h, FrameRate rate, uint64_t from_ns,
                       uint64_t to_ns, std::string& error) {
  VideoFormat format{};
  if (!video_format_for(path, format)) {
    error = "--video needs a file ending in .mp4, .webm, .gif or .mkv: " + path;
    return false;
  }
  path_ = path;
  rate_ = rate;
  to_ns_ = to_ns;
  next_ = first_frame_at(rate, from_ns);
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

  const std::vector<std::string> args = ffmpeg_arguments(format, w, h, rate, partial_);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("ffmpeg"));
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  log_.attach(actions);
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
  // Output frames timed before this scanout fell where no picture was sent
  // (the VGA was out of mode 13h), or before the range.
  while (frame_time_ns(rate_, next_) < s.time_ns) ++next_;
  // This picture is on the screen up to the next retrace: every output
  // frame timed in between shows it whole.
  const uint64_t until = std::min(machine::retrace_start_ns(uint64_t{s.number} + 1), to_ns_);
  bool widened = false;
  for (; frame_time_ns(rate_, next_) < until; ++next_) {
    if (!widened) machine::scanout_to_rgb(s, frame_.data());
    widened = true;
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
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    // It ended by itself while frames were still coming.
    error = "ffmpeg stopped taking frames after " + std::to_string(frames_) + " of them and ended" +
            log_.last_line() + "; no video written";
  } else if (WIFEXITED(status)) {
    error = "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")" +
            log_.last_line() + "; no video written";
  } else {
    error = "ffmpeg was stopped by a signal" + log_.last_line() + "; no video written";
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
