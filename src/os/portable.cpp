// SPDX-License-Identifier: MIT
// The portable POSIX implementation of the OS unit (with posix.cpp), for
// macOS and the BSDs, and built on Linux with -DLP_PORTABLE_POSIX=ON so it
// is tested here: no Linux-only call. Temporaries always have hidden names,
// children open handed files as /dev/fd/N and folders by their names, the
// random letters come from /dev/urandom, the cores and memory from sysconf,
// and a part notices its parent's end by watching its parent's process id.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "os/names.h"
#include "os/os.h"
#include "os/posix_parts.h"

namespace os {

namespace posix {

int folder_open_flags() {
  return O_RDONLY;
}

int unnamed_temp(int) {
  errno = EOPNOTSUPP;
  return -1;
}

bool link_unnamed(int, int, const std::string&) {
  errno = EOPNOTSUPP;
  return false;
}

bool plain_pipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  return true;
}

void widen_pipe(int) {}

std::string system_program_path() {
  return std::string();
}

std::string descriptor_name(int child_fd, bool folder, const std::string& path) {
  // /dev/fd/N opens the descriptor's file; a name below it reaches into a
  // folder on Linux alone, so a folder is named as it was reached.
  return folder ? path : "/dev/fd/" + std::to_string(child_fd);
}

}  // namespace posix

bool names::random_bytes(uint8_t* bytes, size_t n) {
  std::FILE* f = std::fopen("/dev/urandom", "rb");
  if (f == nullptr) return false;
  const bool ok = std::fread(bytes, 1, n, f) == n;
  std::fclose(f);
  return ok;
}

int scratch_file() {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return -1;
  const int fd = duplicate(::fileno(f));
  std::fclose(f);
  return fd;
}

int usable_cores() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<int>(std::clamp(online, 1L, 4096L));
}

uint64_t available_memory() {
#ifdef _SC_AVPHYS_PAGES
  const long pages = ::sysconf(_SC_AVPHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
#endif
  return 0;
}

bool end_with_parent(int64_t parent) {
  if (::getppid() != parent) return false;
  // A process whose parent ends is given to another: its parent's id changes.
  std::thread([parent] {
    while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(::getpid(), SIGTERM);
  }).detach();
  return true;
}

}  // namespace os
