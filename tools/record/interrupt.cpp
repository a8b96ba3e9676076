// SPDX-License-Identifier: MIT
// Signal handlers without SA_RESTART, children by posix_spawn, waits by
// polling waitpid so the interrupt is seen within a few milliseconds.
#include "interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "ffmpeg_log.h"

extern char** environ;

namespace record {

namespace {

volatile std::sig_atomic_t caught = 0;

void on_interrupt(int) {
  caught = 1;
}

// Above the descriptors children are given (standard ones and a few more).
constexpr int FIRST_SOURCE_FD = 10;

// How often a wait looks at the child and at the interrupt.
constexpr std::chrono::milliseconds WAIT_STEP{5};

// Reaps `pid` if it has ended; true then, with `status` set.
bool ended(pid_t pid, int& status) {
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno == EINTR) continue;
    // Not ours any more (reaped elsewhere): nothing left to wait for.
    return got < 0;
  }
}

}  // namespace

void catch_interrupts() {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked write or wait returns
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool interrupted() {
  return caught != 0;
}

int spawn_program(const std::vector<std::string>& args, bool search,
                  const std::vector<std::pair<int, int>>& fds, pid_t& pid, FfmpegLog* log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  bool stdin_given = false, stdout_given = false;
  for (const auto& [ours, theirs] : fds) {
    stdin_given = stdin_given || theirs == STDIN_FILENO;
    stdout_given = stdout_given || theirs == STDOUT_FILENO;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdin_given)
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!stdout_given)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Standard error first: the log's descriptor may be one a dup2 below takes.
  if (log != nullptr) log->attach(actions);
  // From copies above every descriptor given, so no dup2 overwrites the
  // source of a later one.
  std::vector<int> sources;
  for (const auto& [ours, theirs] : fds) {
    sources.push_back(::fcntl(ours, F_DUPFD_CLOEXEC, FIRST_SOURCE_FD));
    posix_spawn_file_actions_adddup2(&actions, sources.back(), theirs);
  }
  // The child starts with the signals as they were before the recorder caught them.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  const int rc = search ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                        : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  for (const int fd : sources)
    if (fd >= 0) ::close(fd);
  if (rc != 0) pid = -1;
  return rc;
}

bool wait_program(pid_t pid, int& status) {
  while (!ended(pid, status)) {
    if (interrupted()) {
      end_programs({pid});
      return false;
    }
    std::this_thread::sleep_for(WAIT_STEP);
  }
  return true;
}

void end_programs(const std::vector<pid_t>& pids, std::chrono::milliseconds grace) {
  std::vector<pid_t> left;
  for (const pid_t pid : pids) {
    if (pid <= 0) continue;
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    left.push_back(pid);
  }
  const auto give_up = std::chrono::steady_clock::now() + grace;
  int status = 0;
  while (!left.empty()) {
    left.erase(std::remove_if(left.begin(), left.end(),
                              [&status](pid_t pid) { return ended(pid, status); }),
               left.end());
    if (left.empty()) return;
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(WAIT_STEP);
  }
  for (const pid_t pid : left) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace record
