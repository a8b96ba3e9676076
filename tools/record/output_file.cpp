// Output paths: checks with lstat/stat, temporary files with mkstemp in the
// destination's folder (so the rename stays on one file system), commit by
// rename.
#include "output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/data_files.h"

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

std::string create_temp_beside(const std::string& path, int* fd, std::string& error) {
  const fs::path dest(output_destination(path));
  std::string name =
      (dest.parent_path() / std::string(".").append(dest.filename().string()).append(".XXXXXX"))
          .string();
  const int f = ::mkostemp(name.data(), O_CLOEXEC);
  if (f < 0) {
    error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return std::string();
  }
  if (fd != nullptr) {
    *fd = f;
  } else {
    ::close(f);
  }
  return name;
}

bool commit_temp(const std::string& temp, const std::string& path, std::string& error) {
  const std::string dest = output_destination(path);
  struct stat st {};
  const mode_t mode = ::stat(dest.c_str(), &st) == 0 ? (st.st_mode & 07777) : new_file_mode();
  if (::chmod(temp.c_str(), mode) == 0 && ::rename(temp.c_str(), dest.c_str()) == 0) return true;
  error = "cannot write " + path + ": " + std::strerror(errno);
  ::unlink(temp.c_str());
  return false;
}

std::string create_work_folder_beside(const std::string& path, int& lock_fd, std::string& error) {
  const fs::path dest(output_destination(path));
  const fs::path folder = dest.parent_path().empty() ? fs::path(".") : dest.parent_path();
  const std::string stem = std::string(".").append(dest.filename().string()).append(".parts.");
  // A folder whose lock nobody holds was left by a run that did not end
  // by itself; the lock file appears only once it is held (see below).
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (e.path().filename().string().rfind(stem, 0) != 0 || !e.is_directory(ec)) continue;
    const int fd = ::open((e.path() / "lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) fs::remove_all(e.path(), ec);
    ::close(fd);
  }
  std::string name = (folder / (stem + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) {
    error = "cannot create a folder beside " + path + ": " + std::strerror(errno);
    return std::string();
  }
  // Locked under another name and then renamed, so "lock" is never seen unheld.
  const fs::path lock = fs::path(name) / "lock";
  const std::string unheld = lock.string() + ".new";
  lock_fd = ::open(unheld.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (lock_fd < 0 || ::flock(lock_fd, LOCK_EX) != 0 ||
      ::rename(unheld.c_str(), lock.c_str()) != 0) {
    error = "cannot lock " + name + ": " + std::strerror(errno);
    if (lock_fd >= 0) ::close(lock_fd);
    lock_fd = -1;
    fs::remove_all(name, ec);
    return std::string();
  }
  return name;
}

bool write_output(const std::string& path, const std::function<bool(std::FILE*)>& write,
                  std::string& error) {
  int fd = -1;
  const std::string temp = create_temp_beside(path, &fd, error);
  if (temp.empty()) return false;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) ::close(fd);
  errno = 0;
  const bool written = f != nullptr && write(f);
  if (f != nullptr && std::fclose(f) == 0 && written) return commit_temp(temp, path, error);
  error = "cannot write " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
  ::unlink(temp.c_str());
  return false;
}

}  // namespace record
