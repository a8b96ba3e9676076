// SPDX-License-Identifier: MIT
// Output paths: checks with lstat/stat; temporary files made with O_TMPFILE
// (or O_EXCL) in the destination's folder, so the rename stays on one file
// system, locked with flock; commit by linkat and renameat in the held folder.
#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "app/data_files.h"
#include "interrupt.h"

namespace record {

namespace {

namespace fs = std::filesystem;

constexpr int EXIT_USAGE = 64;
constexpr int EXIT_IO = 74;

struct Checked {
  std::string key;  // the destination's absolute path, links resolved
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

std::string folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// An older file is replaced only where its user could have written it in
// place, as cp would: not a read-only file or another's without write
// permission, nor, in a sticky folder (as /tmp), another user's file,
// which the final rename could not replace. 0 or 74 with `error` set.
int check_replaceable(const OutputPath& out, const std::string& folder, const struct stat& file,
                      std::string& error) {
  const std::string named = out.option + " " + out.path;
  if (::access(out.path.c_str(), W_OK) != 0) {
    error = named + ": the older file is read-only for this user (" + std::strerror(errno) +
            "); it is never replaced";
    return EXIT_IO;
  }
  struct stat dir {};
  const uid_t me = ::geteuid();
  if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && me != 0 &&
      file.st_uid != me && dir.st_uid != me) {
    error = named + ": another user's file in a sticky folder (as /tmp); it cannot be replaced";
    return EXIT_IO;
  }
  return 0;
}

// Checks one output; 0 or an exit status with `error` set.
int check_one(const OutputPath& out, Checked& c, std::string& error) {
  const std::string named = out.option + " " + out.path;
  struct stat st {};
  if (::lstat(out.path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = named + ": " + std::strerror(errno);
      return EXIT_IO;
    }
    const std::string folder = folder_of(out.path);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
      error = named + ": there is no folder " + folder;
      return EXIT_IO;
    }
    std::error_code ec;
    c.key = (fs::canonical(folder, ec) / fs::path(out.path).filename()).string();
  } else {
    if (S_ISLNK(st.st_mode)) {
      if (::stat(out.path.c_str(), &st) != 0) {
        error = named + ": a symbolic link to nothing";
        return EXIT_IO;
      }
      if (!S_ISREG(st.st_mode)) {
        error = named + ": a symbolic link to something that is not a regular file";
        return EXIT_IO;
      }
    }
    if (S_ISDIR(st.st_mode)) {
      error = named + ": a folder, not a file";
      return EXIT_IO;
    }
    if (!S_ISREG(st.st_mode)) {
      error = named + ": not a regular file (a device, FIFO or socket is never replaced)";
      return EXIT_IO;
    }
    c.exists = true;
    c.dev = st.st_dev;
    c.ino = st.st_ino;
    std::error_code ec;
    c.key = fs::canonical(out.path, ec).string();
  }
  const std::string folder = folder_of(output_destination(out.path));
  if (::access(folder.c_str(), W_OK) != 0) {
    error = named + ": cannot write in folder " + folder + ": " + std::strerror(errno);
    return EXIT_IO;
  }
  return c.exists ? check_replaceable(out, folder, st, error) : 0;
}

// The permissions a file made now would have.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Hidden names beside a destination: "." and as much of its name as leaves
// room for the longest ending added (".parts-" and six characters), cut at
// a character's start, so any name that fits fits them; then ".tmp-" for a
// file or ".parts-" for a folder of parts, and six random letters or digits.
constexpr size_t NAME_MAX_BYTES = 255;
constexpr const char* TEMP = ".tmp-";
constexpr const char* PARTS = ".parts-";
constexpr size_t RANDOM_CHARS = 6;

std::string hidden_stem(const std::string& target) {
  size_t keep = std::min(target.size(), NAME_MAX_BYTES - 1 - std::strlen(PARTS) - RANDOM_CHARS);
  while (keep > 0 && keep < target.size() && (static_cast<uint8_t>(target[keep]) & 0xC0) == 0x80)
    --keep;
  return std::string(".").append(target, 0, keep);
}

// The stem, `ending` (TEMP or PARTS) and random letters and digits.
std::string hidden_name(const std::string& target, const char* ending) {
  static constexpr char LETTERS[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint8_t bytes[RANDOM_CHARS] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const uint64_t t =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (size_t i = 0; i < RANDOM_CHARS; ++i) bytes[i] = static_cast<uint8_t>(t >> (8 * i));
  }
  std::string name = hidden_stem(target) + ending;
  for (const uint8_t b : bytes) name += LETTERS[b % (sizeof LETTERS - 1)];
  return name;
}

// Makes something under a fresh hidden name for `target` (`make` true when
// it did), trying again while the name is taken; the name it took, or empty
// with errno telling why.
std::string make_hidden(const std::string& target, const char* ending,
                        const std::function<bool(const std::string& name)>& make) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = hidden_name(target, ending);
    if (make(name)) return name;
    if (errno != EEXIST) break;
  }
  return std::string();
}

// True when `name` is a hidden name made by hidden_name for `target`.
bool is_hidden_name(const std::string& name, const std::string& target, const char* ending) {
  const std::string start = hidden_stem(target) + ending;
  return name.size() == start.size() + RANDOM_CHARS && name.compare(0, start.size(), start) == 0;
}

// True when `fd` is locked by nobody (LOCK_EX taken, kept until it is closed).
bool unheld(int fd) {
  return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Removes what runs for `target` in `folder` left when they were killed:
// temporary files and folders of parts whose lock nobody holds. A file
// without permissions is still being made (create_temp_in) and is passed over.
void remove_dead_leftovers(int folder, const std::string& target) {
  const int list = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = list >= 0 ? ::fdopendir(list) : nullptr;
  if (d == nullptr) {
    if (list >= 0) ::close(list);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    struct stat st {};
    if (is_hidden_name(name, target, TEMP)) {
      const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0 &&
          unheld(fd))
        ::unlinkat(folder, name.c_str(), 0);
      if (fd >= 0) ::close(fd);
    } else if (is_hidden_name(name, target, PARTS)) {
      // The lock file appears only once it is held (see create_work_folder_beside).
      const int fd = ::openat(folder, (name + "/lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (unheld(fd)) remove_work_folder(folder, name);
      if (fd >= 0) ::close(fd);
    }
  }
  ::closedir(d);
}

}  // namespace

int check_outputs(const std::vector<OutputPath>& outputs, const std::string& data_dir,
                  std::string& error) {
  // The data files by device and inode, whatever names lead to them.
  std::vector<std::pair<dev_t, ino_t>> inputs;
  for (const std::string& input : app::data_file_paths(data_dir)) {
    struct stat st {};
    if (::stat(input.c_str(), &st) == 0) inputs.emplace_back(st.st_dev, st.st_ino);
  }
  std::vector<Checked> checked;
  for (const OutputPath& out : outputs) {
    Checked c;
    if (const int status = check_one(out, c, error); status != 0) return status;
    for (const auto& [dev, ino] : inputs) {
      if (c.exists && c.dev == dev && c.ino == ino) {
        error =
            out.option + " " + out.path + ": one of the show's data files; it is never replaced";
        return EXIT_IO;
      }
    }
    for (size_t k = 0; k < checked.size(); ++k) {
      const Checked& o = checked[k];
      if (o.key == c.key || (o.exists && c.exists && o.dev == c.dev && o.ino == c.ino)) {
        error = outputs[k].option + " " + outputs[k].path + " and " + out.option + " " + out.path +
                " name the same file";
        return EXIT_USAGE;
      }
    }
    checked.push_back(c);
  }
  return 0;
}

std::string output_destination(const std::string& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  const fs::path target = fs::canonical(path, ec);
  return ec ? path : target.string();
}

int open_folder_of(const std::string& path, std::string& target, std::string& error) {
  const fs::path dest(output_destination(path));
  target = dest.filename().string();
  const std::string folder = dest.parent_path().empty() ? "." : dest.parent_path().string();
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) error = "cannot open the folder of " + path + ": " + std::strerror(errno);
  return fd;
}

bool create_temp_in(int folder, const std::string& target, const std::string& path, TempFile& temp,
                    std::string& error) {
  discard_temp(temp);
  temp.folder = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  temp.target = target;
  temp.path = path;
  // Unnamed where the file system allows it, else under a hidden name made
  // with no permissions, which a later run passes over (see
  // remove_dead_leftovers) until it is locked and given its own.
  temp.fd = ::openat(temp.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (temp.fd < 0) {
    temp.name = make_hidden(target, TEMP, [&temp](const std::string& name) {
      temp.fd = ::openat(temp.folder, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0);
      return temp.fd >= 0;
    });
  }
  if (temp.folder < 0 || temp.fd < 0 || ::flock(temp.fd, LOCK_EX) != 0 ||
      (!temp.name.empty() && ::fchmod(temp.fd, 0600) != 0)) {
    error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    discard_temp(temp);
    return false;
  }
  return true;
}

bool create_temp(const std::string& path, TempFile& temp, std::string& error) {
  std::string target;
  const int folder = open_folder_of(path, target, error);
  if (folder < 0) return false;
  remove_dead_leftovers(folder, target);
  const bool made = create_temp_in(folder, target, path, temp, error);
  ::close(folder);
  return made;
}

bool commit_temp(TempFile& temp, std::string& error) {
  if (temp.fd < 0) {
    error = "cannot write " + temp.path;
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
    const std::string self = "/proc/self/fd/" + std::to_string(temp.fd);
    temp.name = make_hidden(temp.target, TEMP, [&temp, &self](const std::string& name) {
      return ::linkat(AT_FDCWD, self.c_str(), temp.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    ok = !temp.name.empty();
  }
  ok = ok && ::renameat(temp.folder, temp.name.c_str(), temp.folder, temp.target.c_str()) == 0;
  if (ok) {
    temp.name.clear();
  } else {
    error = "cannot write " + temp.path + ": " + std::strerror(errno);
  }
  discard_temp(temp);
  return ok;
}

void discard_temp(TempFile& temp) {
  if (!temp.name.empty() && temp.folder >= 0) ::unlinkat(temp.folder, temp.name.c_str(), 0);
  temp.name.clear();
  for (int* fd : {&temp.fd, &temp.folder}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

std::string create_work_folder_beside(const std::string& path, int& parent, int& lock_fd,
                                      std::string& error) {
  std::string target;
  parent = open_folder_of(path, target, error);
  if (parent < 0) return std::string();
  remove_dead_leftovers(parent, target);
  std::string name = make_hidden(target, PARTS, [parent](const std::string& folder) {
    return ::mkdirat(parent, folder.c_str(), 0700) == 0;
  });
  if (name.empty()) {
    error = "cannot create a folder beside " + path + ": " + std::strerror(errno);
    ::close(parent);
    parent = -1;
    return std::string();
  }
  // Locked under another name and then renamed, so "lock" is never seen unheld.
  const std::string lock = name + "/lock", unheld = name + "/lock.new";
  lock_fd = ::openat(parent, unheld.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (lock_fd < 0 || ::flock(lock_fd, LOCK_EX) != 0 ||
      ::renameat(parent, unheld.c_str(), parent, lock.c_str()) != 0) {
    error = "cannot lock " + name + ": " + std::strerror(errno);
    if (lock_fd >= 0) ::close(lock_fd);
    lock_fd = -1;
    remove_work_folder(parent, name);
    ::close(parent);
    parent = -1;
    return std::string();
  }
  return name;
}

void remove_work_folder(int parent, const std::string& name) {
  // The folder holds files only (the lock, the list, the parts and their temporaries).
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

bool write_output(const std::string& path, const std::function<bool(std::FILE*)>& write,
                  std::string& error) {
  TempFile temp;
  if (!create_temp(path, temp, error)) return false;
  const int fd = ::fcntl(temp.fd, F_DUPFD_CLOEXEC, 0);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (f == nullptr && fd >= 0) ::close(fd);
  errno = 0;
  const bool written = f != nullptr && write(f);
  if (f != nullptr && std::fclose(f) == 0 && written && !interrupted())
    return commit_temp(temp, error);
  error = "cannot write " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
  discard_temp(temp);
  return false;
}

}  // namespace record
