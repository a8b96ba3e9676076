// SPDX-License-Identifier: MIT
// ffmpeg's messages kept in a scratch file (os.h) unless --verbose.
#include "ffmpeg_log.h"

#include "app/options_table.h"
#include "os/os.h"

namespace record {

namespace {

bool verbose_ffmpeg = false;

// What is read back of a log: its end holds the line that tells the failure.
constexpr int64_t TAIL_BYTES = 4096;

}  // namespace

void set_ffmpeg_verbose(bool verbose) {
  verbose_ffmpeg = verbose;
}

bool ffmpeg_verbose() {
  return verbose_ffmpeg;
}

FfmpegLog::~FfmpegLog() {
  os::close(fd_);
}

int FfmpegLog::attach() {
  os::close(fd_);
  if (!verbose_ffmpeg) fd_ = os::scratch_file();
  return fd_;
}

std::string FfmpegLog::last_line() const {
  if (fd_ < 0) return "";
  const int64_t size = os::file_size(fd_);
  if (size <= 0) return "";
  const int64_t from = size > TAIL_BYTES ? size - TAIL_BYTES : 0;
  std::string tail(static_cast<size_t>(size - from), '\0');
  const long n = os::read_at(fd_, tail.data(), tail.size(), static_cast<uint64_t>(from));
  tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  const size_t start = tail.find_last_of("\r\n");
  const std::string line = start == std::string::npos ? tail : tail.substr(start + 1);
  return line.empty() ? "" : " (ffmpeg: " + app::printable(line) + ")";
}

}  // namespace record
