// SPDX-License-Identifier: MIT
// Runs the recorders of a video's parts and joins their files with ffmpeg.
#include "video_parts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "interrupt.h"
#include "output_file.h"
#include "platform/machine.h"
#include "show_plan.h"
#include "video_writer.h"

namespace record {

namespace {

// The descriptor a part writes its frame counts to, and the one it is given
// the parts' folder as.
constexpr int PART_PROGRESS_FD = 3;
constexpr int PART_FOLDER_FD = 4;
// The descriptors the joining ffmpeg is given the parts' folder and the
// video's file as.
constexpr int LIST_FOLDER_FD = 3;
constexpr int JOINED_FD = 4;

std::string extension_of(const std::string& path) {
  return std::filesystem::path(path).extension().string();
}

}  // namespace

std::vector<uint64_t> part_bounds(uint64_t from_ns, uint64_t to_ns, int parts) {
  std::vector<uint64_t> bounds = {from_ns};
  // The retrace at or after each even split point; retraces come every
  // 14.3 ms, so the parts stay within a frame of equal.
  uint64_t k = 0;
  for (int i = 1; i < parts; ++i) {
    const uint64_t split =
        from_ns + (to_ns - from_ns) / static_cast<uint64_t>(parts) * static_cast<uint64_t>(i);
    while (machine::retrace_start_ns(k) < split) ++k;
    if (machine::retrace_start_ns(k) > bounds.back() && machine::retrace_start_ns(k) < to_ns)
      bounds.push_back(machine::retrace_start_ns(k));
  }
  bounds.push_back(to_ns);
  return bounds;
}

bool VideoParts::start(const std::string& self, const std::vector<std::string>& common,
                       const std::string& path, const std::vector<uint64_t>& bounds,
                       std::string& error) {
  path_ = path;
  target_ = std::filesystem::path(output_destination(path)).filename().string();
  folder_ = create_work_folder_beside(path, parent_fd_, lock_fd_, error);
  if (folder_.empty()) return false;
  folder_fd_ = ::openat(parent_fd_, folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) {
    error = "cannot open " + folder_ + ": " + std::strerror(errno);
    return false;
  }
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    Part part;
    part.file = "part-" + std::to_string(i) + extension_of(path);
    std::vector<std::string> args = {self};
    args.insert(args.end(), common.begin(), common.end());
    // Times to the nanosecond: each part starts exactly at its retrace. The
    // part is named through the folder it was given, wherever that is now.
    args.insert(args.end(), {"--quiet", "--from", format_seconds(bounds[i], 9), "--to",
                             format_seconds(bounds[i + 1], 9), "--video",
                             "/proc/self/fd/" + std::to_string(PART_FOLDER_FD) + "/" + part.file,
                             "--progress-fd", std::to_string(PART_PROGRESS_FD)});
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return false;
    }
    const int rc = spawn_program(
        args, false, {{fds[1], PART_PROGRESS_FD}, {folder_fd_, PART_FOLDER_FD}}, part.pid);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      error = "cannot start " + self + ": " + std::strerror(rc);
      return false;
    }
    part.fd = fds[0];
    parts_.push_back(part);
  }
  return true;
}

bool VideoParts::finish(const std::function<void(uint64_t frames)>& progress, std::string& error) {
  for (;;) {
    // One a part, in order; poll passes over a part that ended (descriptor -1).
    std::vector<pollfd> polls;
    bool running = false;
    for (const Part& part : parts_) {
      polls.push_back(pollfd{part.fd, POLLIN, 0});
      running = running || part.fd >= 0;
    }
    if (!running) break;
    if (interrupted()) {
      abandon();
      error = "interrupted";
      return false;
    }
    if (::poll(polls.data(), polls.size(), 100) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < parts_.size(); ++i) {
      Part& part = parts_[i];
      if (polls[i].revents == 0) continue;
      char buf[256];
      const ssize_t n = ::read(part.fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // A part that closed its end has ended: one that failed ends them all.
        ::close(part.fd);
        part.fd = -1;
        const bool waited = wait_program(part.pid, part.status);
        part.pid = -1;
        if (!waited) continue;  // interrupted: seen at the top
        if (!WIFEXITED(part.status) || WEXITSTATUS(part.status) != 0) {
          // Told whole: a part killed outright, or whose show failed, said nothing itself.
          const std::string how =
              WIFEXITED(part.status)
                  ? "ended with exit status " + std::to_string(WEXITSTATUS(part.status))
                  : "was killed by signal " + std::to_string(WTERMSIG(part.status)) + " (" +
                        ::strsignal(WTERMSIG(part.status)) + ")";
          error = "part " + std::to_string(i + 1) + " of " + std::to_string(parts_.size()) +
                  " of the video " + how + "; no video written";
          abandon();
          return false;
        }
        continue;
      }
      part.pending.append(buf, static_cast<size_t>(n));
      for (size_t end = part.pending.find('\n'); end != std::string::npos;
           end = part.pending.find('\n')) {
        part.frames = std::strtoull(part.pending.substr(0, end).c_str(), nullptr, 10);
        part.pending.erase(0, end + 1);
      }
    }
    uint64_t frames = 0;
    for (const Part& part : parts_) frames += part.frames;
    progress(frames);
  }
  return join(error);
}

bool VideoParts::join(std::string& error) {
  // The parts as they are: the same encoder settings made them all. The
  // list names them as the concat demuxer reads a name (quoted; no quote
  // is in a name of our own making), beside the list.
  std::string list;
  uint64_t frames = 0;
  for (const Part& part : parts_) {
    list += "file '" + part.file + "'\n";
    frames += part.frames;
  }
  const int list_fd =
      ::openat(folder_fd_, "parts.txt", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  const bool listed = list_fd >= 0 && ::write(list_fd, list.data(), list.size()) ==
                                          static_cast<ssize_t>(list.size());
  if (list_fd >= 0) ::close(list_fd);
  TempFile joined;
  if (!listed) {
    error = std::string("cannot write the list of the video's parts: ") + std::strerror(errno);
    abandon();
    return false;
  }
  if (!create_temp_in(parent_fd_, target_, path_, joined, error)) {
    abandon();
    return false;
  }
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel",
      "error",  "-nostdin",     "-y",
      "-f",     "concat",       "-safe",
      "0",      "-i",           child_file(LIST_FOLDER_FD) + "/parts.txt",
      "-c",     "copy"};
  VideoFormat format{};
  video_format_for(path_, format);
  if (format == VideoFormat::mp4) args.insert(args.end(), {"-movflags", "+faststart"});
  args.insert(args.end(), {"-f", muxer_name(format), child_file(JOINED_FD)});
  pid_t pid = -1;
  int status = 0;
  FfmpegLog log;
  const int rc =
      spawn_program(args, true, {{folder_fd_, LIST_FOLDER_FD}, {joined.fd, JOINED_FD}}, pid, &log);
  const bool waited = rc == 0 && wait_program(pid, status);
  bool whole = false;
  if (rc == 0 && !waited) {
    error = "interrupted";
  } else if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "ffmpeg could not join the parts of the video" + log.last_line() + "; no video written";
  } else {
    whole = check_video(joined.fd, frames, path_, error);
  }
  // The last moment an interrupt leaves the older file in place.
  if (whole && interrupted()) {
    whole = false;
    error = "interrupted";
  }
  if (!whole || !commit_temp(joined, error)) {
    discard_temp(joined);
    abandon();
    return false;
  }
  remove_work_folder(parent_fd_, folder_);
  folder_.clear();
  abandon();
  return true;
}

void VideoParts::abandon() {
  std::vector<pid_t> running;
  for (Part& part : parts_) {
    if (part.fd >= 0) {
      ::close(part.fd);
      part.fd = -1;
    }
    running.push_back(part.pid);
  }
  end_programs(running, RECORDER_GRACE);
  parts_.clear();
  if (!folder_.empty() && parent_fd_ >= 0) remove_work_folder(parent_fd_, folder_);
  folder_.clear();
  for (int* fd : {&lock_fd_, &folder_fd_, &parent_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace record
