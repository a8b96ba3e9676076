// SPDX-License-Identifier: MIT
// ffmpeg's messages kept in a memory file (memfd) unless --verbose.
#include "ffmpeg_log.h"

#include <sys/mman.h>
#include <unistd.h>

#include "app/options_table.h"

namespace record {

namespace {

bool verbose_ffmpeg = false;

// What is read back of a log: its end holds the line that tells the failure.
constexpr off_t TAIL_BYTES = 4096;

}  // namespace

void set_ffmpeg_verbose(bool verbose) {
  verbose_ffmpeg = verbose;
}

bool ffmpeg_verbose() {
  return verbose_ffmpeg;
}

FfmpegLog::~FfmpegLog() {
  if (fd_ >= 0) ::close(fd_);
}

void FfmpegLog::attach(posix_spawn_file_actions_t& actions) {
  if (verbose_ffmpeg) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::memfd_create("ffmpeg-messages", MFD_CLOEXEC);
  if (fd_ >= 0) posix_spawn_file_actions_adddup2(&actions, fd_, STDERR_FILENO);
}

std::string FfmpegLog::last_line() const {
  if (fd_ < 0) return "";
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  if (size <= 0) return "";
  const off_t from = size > TAIL_BYTES ? size - TAIL_BYTES : 0;
  std::string tail(static_cast<size_t>(size - from), '\0');
  const ssize_t n = ::pread(fd_, tail.data(), tail.size(), from);
  tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  const size_t start = tail.find_last_of("\r\n");
  const std::string line = start == std::string::npos ? tail : tail.substr(start + 1);
  return line.empty() ? "" : " (ffmpeg: " + app::printable(line) + ")";
}

}  // namespace record
