// Runs the recorders of a video's parts and joins their files with ffmpeg.
#include "video_parts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "output_file.h"
#include "platform/machine.h"
#include "show_plan.h"
#include "video_writer.h"

extern char** environ;

namespace record {

namespace {

// The descriptor a part writes its frame counts to.
constexpr int PART_PROGRESS_FD = 3;

std::string extension_of(const std::string& path) {
  return std::filesystem::path(path).extension().string();
}

// Spawns `argv` (searched on the PATH when `search`), standard output to
// /dev/null, `child_fd` (when not -1) as PART_PROGRESS_FD and standard
// error to `log` when given.
int spawn(const std::vector<std::string>& args, bool search, int child_fd, pid_t& pid,
          FfmpegLog* log = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (child_fd >= 0) posix_spawn_file_actions_adddup2(&actions, child_fd, PART_PROGRESS_FD);
  if (log != nullptr) log->attach(actions);
  const int rc = search ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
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
  folder_ = create_work_folder_beside(path, lock_fd_, error);
  if (folder_.empty()) return false;
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    Part part;
    part.file =
        (std::filesystem::path(folder_) / ("part-" + std::to_string(i) + extension_of(path)))
            .string();
    std::vector<std::string> args = {self};
    args.insert(args.end(), common.begin(), common.end());
    // Times to the nanosecond: each part starts exactly at its retrace.
    args.insert(args.end(), {"--quiet", "--from", format_seconds(bounds[i], 9), "--to",
                             format_seconds(bounds[i + 1], 9), "--video", part.file,
                             "--progress-fd", std::to_string(PART_PROGRESS_FD)});
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return false;
    }
    const int rc = spawn(args, false, fds[1], part.pid);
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

bool VideoParts::finish(const std::function<void(uint64_t frames)>& progress,
                        const std::function<bool()>& stop, std::string& error) {
  for (;;) {
    std::vector<pollfd> polls;
    for (const Part& part : parts_)
      if (part.fd >= 0) polls.push_back(pollfd{part.fd, POLLIN, 0});
    if (polls.empty()) break;
    if (stop()) {
      abandon();
      error = "interrupted";
      return false;
    }
    if (::poll(polls.data(), polls.size(), 100) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < parts_.size(); ++i) {
      Part& part = parts_[i];
      if (part.fd < 0) continue;
      char buf[256];
      const ssize_t n = ::read(part.fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // A part that closed its end has ended: one that failed ends them all.
        ::close(part.fd);
        part.fd = -1;
        part.status = wait_for(part.pid);
        part.pid = -1;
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
  // Join the parts as they are: the same encoder settings made them all.
  const std::string list = (std::filesystem::path(folder_) / "parts.txt").string();
  {
    std::ofstream out(list);
    for (const Part& part : parts_)
      out << "file '" << std::filesystem::path(part.file).filename().string() << "'\n";
  }
  const std::string partial = create_temp_beside(path_, nullptr, error);
  if (partial.empty()) {
    abandon();
    return false;
  }
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                   "-y",     "-f",           "concat",    "-safe", "0",
                                   "-i",     list,           "-c",        "copy"};
  VideoFormat format{};
  video_format_for(path_, format);
  if (format == VideoFormat::mp4) args.insert(args.end(), {"-movflags", "+faststart"});
  args.insert(args.end(), {"-f", muxer_name(format), partial});
  pid_t pid = -1;
  FfmpegLog log;
  const int rc = spawn(args, true, -1, pid, &log);
  const int status = rc == 0 ? wait_for(pid) : 0;
  std::error_code ec;
  if (rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (commit_temp(partial, path_, error)) {
      std::filesystem::remove_all(folder_, ec);
      return true;
    }
    abandon();
    return false;
  }
  std::filesystem::remove(partial, ec);
  abandon();
  error = "ffmpeg could not join the parts of the video" + log.last_line() + "; no video written";
  return false;
}

void VideoParts::abandon() {
  for (Part& part : parts_) {
    if (part.fd >= 0) {
      ::close(part.fd);
      part.fd = -1;
    }
    if (part.pid > 0) {
      ::kill(part.pid, SIGTERM);
      wait_for(part.pid);
      part.pid = -1;
    }
  }
  parts_.clear();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace record
