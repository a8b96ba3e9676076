// SPDX-License-Identifier: MIT
// Runs ffmpeg as a child process and feeds it the run's scanouts.
#include "video_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "app/options_table.h"
#include "platform/scanout_rgb.h"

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

// How long a write to ffmpeg waits for room before it looks at the interrupt again.
constexpr int WRITE_WAIT_MS = 50;

#ifdef _WIN32
constexpr const char* MISSING_FFMPEG =
    "cannot record video: ffmpeg.exe or ffprobe.exe was not found on the PATH or beside "
    "lumapraxis-record.exe; both come with ffmpeg (https://ffmpeg.org/download.html)";
#else
constexpr const char* MISSING_FFMPEG =
    "cannot record video: the ffmpeg or ffprobe program was not found; install the Debian "
    "package ffmpeg";
#endif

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
  return app::parse_fraction(text, RATE_PART_MAX, rate.num, rate.den);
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

bool sampling_rate(const std::string& speed, const FrameRate& rate, FrameRate& sample,
                   std::string& error) {
  FrameRate f{1, 1};
  if (!speed.empty() &&
      (!parse_rate(speed, f) || less(FrameRate{1000, 1}, f) || less(f, FrameRate{1, 1000}))) {
    error = "--speed needs a speed from 0.001 to 1000, as 0.5, 1/8 or 4: " + speed;
    return false;
  }
  // Both fractions are in lowest terms: crossed out, so is their quotient.
  const uint64_t g_num = std::gcd(rate.num, f.num), g_den = std::gcd(rate.den, f.den);
  sample = FrameRate{rate.num / g_num * (f.den / g_den), rate.den / g_den * (f.num / g_num)};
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
  // ffprobe, of the same Debian package, checks what ffmpeg wrote.
  if (os::program_on_path("ffmpeg") && os::program_on_path("ffprobe")) return true;
  error = MISSING_FFMPEG;
  return false;
}

VideoWriter::~VideoWriter() {
  abandon();
}

bool VideoWriter::open(const std::string& path, int folder, int w, int h, FrameRate rate,
                       FrameRate sample, uint64_t from_ns, uint64_t to_ns, std::string& error) {
  VideoFormat format{};
  if (!video_format_for(path, format)) {
    error = "--video needs a file ending in .mp4, .webm, .gif or .mkv: " + path;
    return false;
  }
  path_ = path;
  sample_ = sample;
  to_ns_ = to_ns;
  next_ = first_frame_at(sample, from_ns);
  const bool made =
      folder >= 0 ? create_temp_in(folder, os::u8path(path).filename().string(), path, temp_, error)
                  : create_temp(path, temp_, error);
  if (!made) return false;
  w_ = w;
  h_ = h;
  frame_.assign(static_cast<size_t>(SCREEN_W) * SCREEN_H * 3, 0);

  int read_end = -1, write_end = -1;
  if (!os::make_pipe(read_end, write_end, true)) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  os::ChildIo io;
  io.in = read_end;
  io.err = log_.attach();
  io.files = {handed(temp_)};
  std::vector<std::string> args = {"ffmpeg"};
  const std::vector<std::string> more =
      ffmpeg_arguments(format, w, h, rate, child_file(io.files, 0));
  args.insert(args.end(), more.begin(), more.end());
  const int rc = os::spawn(args, true, io, child_);
  os::close(read_end);
  if (rc != 0) {
    os::close(write_end);
    if (rc == ENOENT) {
      error = MISSING_FFMPEG;
    } else {
      error = std::string("cannot start ffmpeg: ") + std::strerror(rc);
    }
    return false;
  }
  fd_ = write_end;
  return true;
}

void VideoWriter::scanout(const machine::Scanout& s) {
  if (fd_ < 0 || failed_) return;
  // Output frames timed before this scanout show the screen as it stood:
  // the power-on screen (black) before the first picture, else the last
  // picture sent (the VGA was out of mode 13h meanwhile).
  write_frames_before(std::min(s.time_ns, to_ns_));
  // This picture is on the screen up to the next retrace: every output
  // frame timed in between shows it whole.
  const uint64_t until = std::min(machine::retrace_start_ns(uint64_t{s.number} + 1), to_ns_);
  if (frame_time_ns(sample_, next_) < until) {
    held_.clear();
    machine::scanout_to_rgb(s, frame_.data());
    write_frames_before(until);
  } else {
    held_.assign(s.memory, s.memory + FRAME_BYTES);
    held_.insert(held_.end(), s.dac, s.dac + DAC_BYTES);
    held_mask_ = s.mask;
    held_number_ = s.number;
    held_time_ = s.time_ns;
  }
}

void VideoWriter::end(uint64_t time_ns, int status) {
  (void)status;
  // The last picture stays on the screen up to the end of the run.
  if (fd_ >= 0 && !failed_) write_frames_before(std::min(time_ns, to_ns_));
}

void VideoWriter::write_frames_before(uint64_t until_ns) {
  if (frame_time_ns(sample_, next_) >= until_ns) return;
  if (!held_.empty()) {
    // A scanout not widened when it came (no frame fell in its retrace).
    const machine::Scanout view{held_number_, held_time_, held_.data(), held_.data() + FRAME_BYTES,
                                held_mask_};
    machine::scanout_to_rgb(view, frame_.data());
    held_.clear();
  }
  for (; frame_time_ns(sample_, next_) < until_ns && !failed_; ++next_) {
    const uint8_t* p = frame_.data();
    size_t left = frame_.size();
    while (left > 0) {
      if (os::interrupted()) return;
      const long n = os::write_pipe(fd_, p, left, WRITE_WAIT_MS);
      if (n < 0) {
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
  if (child_.pid < 0) return false;
  os::close(fd_);
  os::Exit exit;
  const bool waited = os::wait(child_, exit, PROGRAM_GRACE) == os::Waited::ended;
  if (!waited) {
    error = "interrupted";
  } else if (exit.signal == 0 && exit.code != 0) {
    error = "ffmpeg failed (exit status " + std::to_string(exit.code) + ")" + log_.last_line() +
            "; no video written";
  } else if (exit.signal != 0) {
    error = "ffmpeg was stopped by a signal" + log_.last_line() + "; no video written";
  } else if (frames_ == 0 && !failed_) {
    error = "no frames to write into " + path_ + " (nothing was shown in the range)";
  } else if (failed_) {
    // It ended by itself while frames were still coming.
    error = "ffmpeg stopped taking frames after " + std::to_string(frames_) + " of them and ended" +
            log_.last_line() + "; no video written";
  } else if (check_video(temp_, frames_, error)) {
    return commit_temp(temp_, error);
  }
  discard_temp(temp_);
  return false;
}

void VideoWriter::abandon() {
  os::close(fd_);
  os::end_programs({&child_}, PROGRAM_GRACE);
  discard_temp(temp_);
}

uint64_t part_memory_bytes(VideoFormat format, int w, int h, int cores) {
  // Peak RSS of Debian's ffmpeg 5.1 measured at 960x720, 3840x2160 and
  // 7680x4320 on 2, 8 and 15 cores (7680x4320 on 15: .mp4 8.7 GB, .mkv
  // 5.5 GB, .webm 3.9 GB, .gif 0.8 GB), as a fixed part and bytes a pixel
  // plus bytes a pixel for each core, rounded up by about a tenth.
  struct Cost {
    uint64_t fixed_mib, per_pixel, per_pixel_core;
  };
  constexpr Cost MP4 = {200, 70, 14}, MKV = {200, 10, 12}, WEBM = {250, 115, 1}, GIF = {200, 20, 0};
  // The recorder of a part: the emulated PC, its pictures and the pipe.
  constexpr uint64_t RECORDER_MIB = 100;
  const Cost& c = format == VideoFormat::mp4    ? MP4
                  : format == VideoFormat::mkv  ? MKV
                  : format == VideoFormat::webm ? WEBM
                                                : GIF;
  const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  const uint64_t n = static_cast<uint64_t>(std::max(cores, 1));
  return (RECORDER_MIB + c.fixed_mib) * (uint64_t{1} << 20) +
         pixels * (c.per_pixel + c.per_pixel_core * n);
}

bool available_memory_bytes(uint64_t& bytes, std::string& error) {
  const char* mib = std::getenv("LUMAPRAXIS_RECORD_MEMORY");
  if (mib == nullptr || *mib == 0) {
    bytes = os::available_memory();
    return true;
  }
  // Bytes must fit 64 bits: at most 2^44 - 1 MiB.
  constexpr uint64_t MAX_MIB = (uint64_t{1} << 44) - 1;
  uint64_t value = 0;
  const char* c = mib;
  for (; *c >= '0' && *c <= '9' && value <= MAX_MIB; ++c)
    value = value * 10 + static_cast<uint64_t>(*c - '0');
  if (*c != 0 || value == 0 || value > MAX_MIB) {
    error = "LUMAPRAXIS_RECORD_MEMORY needs a whole number of MiB from 1 to " +
            std::to_string(MAX_MIB) + ": " + mib;
    return false;
  }
  bytes = value << 20;
  return true;
}

std::string child_file(const std::vector<os::Handed>& files, size_t i) {
  // ffmpeg parses a name as a protocol, a pattern or a query: "file:" and a
  // name of our own making it never does, whatever the output is called.
  return "file:" + os::child_path(files, i);
}

std::chrono::milliseconds probe_deadline(uint64_t bytes) {
  // Counting packets reads the file once: 5 s, and a second for every 8 MiB.
  constexpr uint64_t BYTES_A_SECOND = uint64_t{8} << 20;
  return std::chrono::milliseconds(5000 + bytes / (BYTES_A_SECOND / 1000));
}

bool check_video(const TempFile& temp, uint64_t frames, std::string& error) {
  // ffmpeg says it succeeded even when its last writes failed (a full disk):
  // only a file that holds every frame sent counts as written.
  int out = os::scratch_file();
  if (out < 0) {
    error = std::string("cannot check the video: ") + std::strerror(errno);
    return false;
  }
  os::ChildIo io;
  io.out = out;
  FfmpegLog log;
  io.err = log.attach();
  io.files = {handed(temp)};
  const std::vector<std::string> args = {"ffprobe",
                                         "-v",
                                         "error",
                                         "-count_packets",
                                         "-select_streams",
                                         "v:0",
                                         "-show_entries",
                                         "stream=nb_read_packets",
                                         "-of",
                                         "csv=p=0",
                                         child_file(io.files, 0)};
  const int64_t size = os::file_size(temp.fd);
  const auto wait = probe_deadline(size > 0 ? static_cast<uint64_t>(size) : 0);
  os::Child child;
  os::Exit exit;
  const int rc = os::spawn(args, true, io, child);
  const os::Waited waited =
      rc == 0 ? os::wait(child, exit, PROGRAM_GRACE, std::chrono::steady_clock::now() + wait)
              : os::Waited::ended;
  char said[64] = {};
  const long n = os::read_at(out, said, sizeof said - 1, 0);
  os::close(out);
  if (rc != 0) {
    error = rc == ENOENT ? std::string(MISSING_FFMPEG)
                         : std::string("cannot start ffprobe: ") + std::strerror(rc);
    return false;
  }
  if (waited == os::Waited::interrupted) {
    error = "interrupted";
    return false;
  }
  if (waited == os::Waited::late) {
    error = "ffprobe did not answer within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
            " s while checking the video; not written: " + temp.path;
    return false;
  }
  char* end = nullptr;
  const unsigned long long found = n > 0 ? std::strtoull(said, &end, 10) : 0;
  if (exit.signal == 0 && exit.code == 0 && n > 0 && found == frames) return true;
  error = "ffmpeg did not write the whole video (" +
          (n > 0 && end != said ? std::to_string(found) : std::string("none")) + " of " +
          std::to_string(frames) + " frames readable; is the disk full?)" + log.last_line() +
          "; not written: " + temp.path;
  return false;
}

}  // namespace record
