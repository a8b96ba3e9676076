// SPDX-License-Identifier: MIT
// The POSIX side of the OS unit, shared by the Linux and the portable
// implementation: signal handlers without SA_RESTART, children by
// posix_spawn and waits by polling waitpid (an interrupt is seen within a
// few milliseconds), temporaries made in a held folder with the *at calls
// and locked with flock. Where Linux offers more (unnamed files, O_PATH,
// pipe sizes) posix_parts.h asks the implementation built.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "os/names.h"
#include "os/os.h"
#include "os/posix_parts.h"

extern char** environ;

namespace os {

namespace {

volatile std::sig_atomic_t caught = 0;
volatile std::sig_atomic_t hangup_caught = 0;
// What SIGHUP did before watch_hangup.
struct sigaction hangup_before {};

void on_interrupt(int) {
  caught = 1;
}

void on_hangup(int) {
  hangup_caught = 1;
}

// The descriptor a child finds its first handed file as; the others follow.
constexpr int FIRST_HANDED_FD = 3;
// Above the descriptors children are given (standard ones and a few more),
// so no dup2 in a spawn overwrites the source of a later one.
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

Exit exit_of(int status) {
  Exit e;
  if (WIFEXITED(status)) {
    e.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    e.signal = WTERMSIG(status);
  }
  return e;
}

// The permissions a file made now would have.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// True when `fd` is locked by nobody (LOCK_EX taken, kept until it is closed).
bool unheld(int fd) {
  return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Removes the folder `name` in `parent` with the files it holds (the lock,
// the list, the parts and their temporaries).
void remove_folder(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* d = ::fdopendir(fd)) {
      while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          ::unlinkat(::dirfd(d), e->d_name, 0);
      }
      ::closedir(d);
    } else {
      ::close(fd);
    }
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// The first program `name` in the folders of the PATH (an empty one is the
// current folder; no PATH: /usr/bin and /bin, as the shell takes it); empty
// when none has it.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string file = (end > start ? dirs.substr(start, end - start) : ".") + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return file;
    start = end + 1;
  }
  return std::string();
}

bool is_folder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// --- Interrupts ---

void catch_interrupts() {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked write or wait returns
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  // A dead ffmpeg shows as a failed write.
  ::signal(SIGPIPE, SIG_IGN);
}

bool interrupted() {
  return caught != 0;
}

void watch_hangup() {
  hangup_caught = 0;
  struct sigaction sa {};
  sa.sa_handler = on_hangup;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGHUP, &sa, &hangup_before);
}

bool hung_up() {
  return hangup_caught != 0;
}

void stop_watching_hangup() {
  ::sigaction(SIGHUP, &hangup_before, nullptr);
}

// --- The program and the machine ---

bool stderr_is_terminal() {
  return ::isatty(STDERR_FILENO) != 0;
}

int stderr_columns() {
  winsize ws{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

bool stderr_is_attached() {
  return ::fcntl(STDERR_FILENO, F_GETFD) != -1;
}

// A POSIX program keeps the terminal it was started from.
void use_parent_console() {}

// Screenshots stay in the current folder, which says why when it cannot be written.
std::filesystem::path pictures_folder() {
  return {};
}

// --- Descriptors ---

void close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int duplicate(int fd) {
  return fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
}

std::FILE* open_stream(int fd, const char* mode) {
  std::FILE* f = fd >= 0 ? ::fdopen(fd, mode) : nullptr;
  if (f == nullptr) close(fd);
  return f;
}

long read(int fd, void* bytes, size_t n) {
  return ::read(fd, bytes, n);
}

long read_at(int fd, void* bytes, size_t n, uint64_t offset) {
  return ::pread(fd, bytes, n, static_cast<off_t>(offset));
}

int64_t file_size(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool write_all(int fd, const void* bytes, size_t n) {
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

bool make_pipe(int& read_end, int& write_end, bool feed) {
  int fds[2];
  if (!posix::plain_pipe(fds)) return false;
  read_end = fds[0];
  write_end = fds[1];
  if (feed) {
    posix::widen_pipe(write_end);
    // Written with poll, so an interrupt is seen even while the reader takes nothing.
    ::fcntl(write_end, F_SETFL, O_NONBLOCK);
  }
  return true;
}

long write_pipe(int fd, const void* bytes, size_t n, int wait_ms) {
  const ssize_t done = ::write(fd, bytes, n);
  if (done > 0) return done;
  if (done < 0 && (errno == EINTR || errno == EAGAIN)) {
    pollfd out = {fd, POLLOUT, 0};
    ::poll(&out, 1, wait_ms);
    return 0;
  }
  return -1;
}

bool wait_readable(const std::vector<int>& fds, int wait_ms, std::vector<bool>& ready) {
  // poll passes over a descriptor of -1.
  std::vector<pollfd> polls;
  for (const int fd : fds) polls.push_back(pollfd{fd, POLLIN, 0});
  ready.assign(fds.size(), false);
  const int got = ::poll(polls.data(), polls.size(), wait_ms);
  if (got < 0) return errno == EINTR;
  for (size_t i = 0; i < polls.size(); ++i) ready[i] = polls[i].revents != 0;
  return true;
}

// --- Programs run by this one ---

std::string child_path(const std::vector<Handed>& files, size_t i) {
  return posix::descriptor_name(FIRST_HANDED_FD + static_cast<int>(i), is_folder(files[i].fd),
                                files[i].path.string());
}

long child_descriptor(size_t i) {
  return FIRST_HANDED_FD + static_cast<long>(i);
}

int inherited_descriptor(long number) {
  if (number < 0 || number > INT32_MAX) return -1;
  const int fd = static_cast<int>(number);
  return ::fcntl(fd, F_GETFD) != -1 ? fd : -1;
}

int spawn(const std::vector<std::string>& args, bool search, const ChildIo& io, Child& child) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (io.in < 0) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (io.out < 0)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // From copies above every descriptor given, so no dup2 overwrites the
  // source of a later one.
  std::vector<std::pair<int, int>> given;
  if (io.in >= 0) given.emplace_back(io.in, STDIN_FILENO);
  if (io.out >= 0) given.emplace_back(io.out, STDOUT_FILENO);
  if (io.err >= 0) given.emplace_back(io.err, STDERR_FILENO);
  for (size_t i = 0; i < io.files.size(); ++i)
    given.emplace_back(io.files[i].fd, FIRST_HANDED_FD + static_cast<int>(i));
  std::vector<int> sources;
  const int above = std::max(FIRST_SOURCE_FD, FIRST_HANDED_FD + static_cast<int>(io.files.size()));
  for (const auto& [ours, theirs] : given) {
    sources.push_back(::fcntl(ours, F_DUPFD_CLOEXEC, above));
    posix_spawn_file_actions_adddup2(&actions, sources.back(), theirs);
  }
  // The child starts with the signals as they were before the program caught them.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = search ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                        : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  for (const int fd : sources)
    if (fd >= 0) ::close(fd);
  child.pid = rc == 0 ? pid : -1;
  return rc;
}

bool program_on_path(const std::string& name) {
  return !on_path(name).empty();
}

std::filesystem::path program_path(const char* argv0) {
  std::error_code ec;
  const std::string told = posix::system_program_path();
  if (!told.empty()) return told;
  if (argv0 == nullptr || *argv0 == 0) return {};
  // Started by its name alone, it is the first of that name on the PATH.
  const std::string file = std::strchr(argv0, '/') != nullptr ? argv0 : on_path(argv0);
  return file.empty() ? std::filesystem::path() : std::filesystem::absolute(file, ec);
}

Waited wait(Child& child, Exit& exit, std::chrono::milliseconds grace,
            std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (!ended(static_cast<pid_t>(child.pid), status)) {
    const bool late = std::chrono::steady_clock::now() >= deadline;
    if (interrupted() || late) {
      end_programs({&child}, grace);
      return late && !interrupted() ? Waited::late : Waited::interrupted;
    }
    std::this_thread::sleep_for(WAIT_STEP);
  }
  exit = exit_of(status);
  child = Child{};
  return Waited::ended;
}

void end_programs(const std::vector<Child*>& children, std::chrono::milliseconds grace) {
  std::vector<Child*> left;
  for (Child* c : children) {
    if (c->pid <= 0) continue;
    ::kill(static_cast<pid_t>(c->pid), SIGTERM);
    ::kill(static_cast<pid_t>(c->pid), SIGCONT);
    left.push_back(c);
  }
  const auto give_up = std::chrono::steady_clock::now() + grace;
  int status = 0;
  while (!left.empty()) {
    left.erase(std::remove_if(left.begin(), left.end(),
                              [&status](Child* c) {
                                if (!ended(static_cast<pid_t>(c->pid), status)) return false;
                                *c = Child{};
                                return true;
                              }),
               left.end());
    if (left.empty()) return;
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(WAIT_STEP);
  }
  for (Child* c : left) {
    ::kill(static_cast<pid_t>(c->pid), SIGKILL);
    while (::waitpid(static_cast<pid_t>(c->pid), &status, 0) < 0 && errno == EINTR) {
    }
    *c = Child{};
  }
}

std::string signal_name(int signal) {
  const char* name = ::strsignal(signal);
  return name != nullptr ? name : "signal " + std::to_string(signal);
}

int64_t parent_process() {
  return ::getppid();
}

// --- Outputs written whole or not at all ---

int open_folder(const std::filesystem::path& folder) {
  return ::open(folder.c_str(), posix::folder_open_flags() | O_DIRECTORY | O_CLOEXEC);
}

int open_folder_in(int parent, const std::string& name) {
  return ::openat(parent, name.c_str(), posix::folder_open_flags() | O_DIRECTORY | O_CLOEXEC);
}

bool create_temp(int folder, const std::string& target, TempFile& temp) {
  discard_temp(temp);
  temp.folder = duplicate(folder);
  temp.target = target;
  // Unnamed where the file system allows it, else under a hidden name made
  // with no permissions, which a later run passes over (see sweep_leftovers)
  // until it is locked and given its own.
  if (temp.folder >= 0) temp.fd = posix::unnamed_temp(temp.folder);
  if (temp.folder >= 0 && temp.fd < 0) {
    temp.name = names::make_hidden(target, names::TEMP, [&temp](const std::string& name) {
      temp.fd = ::openat(temp.folder, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0);
      return temp.fd >= 0;
    });
  }
  if (temp.folder < 0 || temp.fd < 0 || ::flock(temp.fd, LOCK_EX) != 0 ||
      (!temp.name.empty() && ::fchmod(temp.fd, 0600) != 0)) {
    return names::failing([&temp] { discard_temp(temp); });
  }
  return true;
}

bool commit_temp(TempFile& temp) {
  if (temp.fd < 0) {
    errno = EBADF;
    return false;
  }
  struct stat st {};
  const mode_t mode = ::fstatat(temp.folder, temp.target.c_str(), &st, 0) == 0
                          ? (st.st_mode & 07777)
                          : new_file_mode();
  // fsync reports what the disk refused after the writes themselves went through.
  bool ok = ::fsync(temp.fd) == 0 && ::fchmod(temp.fd, mode) == 0;
  if (ok && temp.name.empty()) {
    // An unnamed file gets a hidden name first: rename cannot take an unnamed file.
    temp.name = names::make_hidden(temp.target, names::TEMP, [&temp](const std::string& name) {
      return posix::link_unnamed(temp.fd, temp.folder, name);
    });
    ok = !temp.name.empty();
  }
  ok = ok && ::renameat(temp.folder, temp.name.c_str(), temp.folder, temp.target.c_str()) == 0;
  const int why = errno;
  if (ok) temp.name.clear();
  discard_temp(temp);
  errno = why;
  return ok;
}

void discard_temp(TempFile& temp) {
  if (!temp.name.empty() && temp.folder >= 0) ::unlinkat(temp.folder, temp.name.c_str(), 0);
  temp.name.clear();
  close(temp.fd);
  close(temp.folder);
}

void sweep_leftovers(int folder, const std::string& target) {
  const int list = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = list >= 0 ? ::fdopendir(list) : nullptr;
  if (d == nullptr) {
    if (list >= 0) ::close(list);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    struct stat st {};
    if (names::is_hidden_name(name, target, names::TEMP)) {
      // A file without permissions is still being made (create_temp) and is passed over.
      int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      const bool dead = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                        (st.st_mode & 07777) != 0 && unheld(fd);
      if (dead) ::unlinkat(folder, name.c_str(), 0);
      close(fd);
    } else if (names::is_hidden_name(name, target, names::PARTS)) {
      // The lock file appears only once it is held (see create_work_folder).
      // It is closed before the folder goes: a file system that keeps an
      // open file's name until it is closed (FUSE, NFS) keeps the folder too.
      int fd = ::openat(folder, (name + "/lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      const bool dead = unheld(fd);
      close(fd);
      if (dead) remove_folder(folder, name);
    }
  }
  ::closedir(d);
}

bool create_work_folder(int parent, const std::string& target, WorkFolder& work) {
  const bool named = names::name_work_folder(
      parent, target, work,
      [](int in, const std::string& name) { return ::mkdirat(in, name.c_str(), 0700) == 0; });
  if (!named) return false;
  // Locked under another name and then renamed, so "lock" is never seen unheld.
  const std::string lock = work.name + "/lock", unheld_lock = work.name + "/lock.new";
  work.lock =
      ::openat(work.parent, unheld_lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (work.lock < 0 || ::flock(work.lock, LOCK_EX) != 0 ||
      ::renameat(work.parent, unheld_lock.c_str(), work.parent, lock.c_str()) != 0 ||
      (work.folder = open_folder_in(work.parent, work.name)) < 0) {
    return names::failing([&work] { remove_work_folder(work); });
  }
  return true;
}

void remove_work_folder(WorkFolder& work) {
  // The lock goes first: a file system that keeps an open file's name until
  // it is closed (FUSE, NFS) would keep it, and with it the folder.
  close(work.lock);
  close(work.folder);
  if (!work.name.empty() && work.parent >= 0) remove_folder(work.parent, work.name);
  work.name.clear();
  close(work.parent);
}

int open_in(int folder, const std::string& name) {
  return ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

// --- Checks before an output is written ---

int write_access(const std::filesystem::path& path) {
  return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

bool others_file_in_sticky_folder(const std::filesystem::path& file,
                                  const std::filesystem::path& folder) {
  struct stat dir {};
  struct stat st {};
  const uid_t me = ::geteuid();
  return ::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && me != 0 &&
         ::stat(file.c_str(), &st) == 0 && st.st_uid != me && dir.st_uid != me;
}

}  // namespace os
