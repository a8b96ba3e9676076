// SPDX-License-Identifier: MIT
// The Linux implementation of the OS unit (with posix.cpp): unnamed
// temporaries (O_TMPFILE) named at the commit through /proc/self/fd,
// folders held by O_PATH, children handed files as /proc/self/fd/N, pipes
// made wide, memory files (memfd), the CPU affinity, MemAvailable, and
// parts that end with their parent through PR_SET_PDEATHSIG.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "os/names.h"
#include "os/os.h"
#include "os/posix_parts.h"

namespace os {

namespace posix {

int folder_open_flags() {
  return O_PATH;
}

int unnamed_temp(int folder) {
  return ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

bool link_unnamed(int fd, int folder, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool plain_pipe(int fds[2]) {
  return ::pipe2(fds, O_CLOEXEC) == 0;
}

void widen_pipe(int fd) {
  // Room for a few frames, fewer switches between the recorder and ffmpeg.
  ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

std::string system_program_path() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string descriptor_name(int child_fd, bool folder, const std::string& path) {
  // The descriptor itself, wherever what it holds has gone meanwhile.
  (void)folder;
  (void)path;
  return "/proc/self/fd/" + std::to_string(child_fd);
}

}  // namespace posix

bool names::random_bytes(uint8_t* bytes, size_t n) {
  return ::getrandom(bytes, n, 0) == static_cast<ssize_t>(n);
}

int scratch_file() {
  return ::memfd_create("lumapraxis", MFD_CLOEXEC);
}

int usable_cores() {
  cpu_set_t allowed;
  const int cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                        ? CPU_COUNT(&allowed)
                        : static_cast<int>(std::thread::hardware_concurrency());
  return std::max(cores, 1);
}

uint64_t available_memory() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) return 0;
  char line[128];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
  std::fclose(f);
  return static_cast<uint64_t>(kib) << 10;
}

bool end_with_parent(int64_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // It may have ended before the call: then no signal comes.
  return ::getppid() == parent;
}

}  // namespace os
