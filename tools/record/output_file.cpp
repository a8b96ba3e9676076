// SPDX-License-Identifier: MIT
// Output paths: checked through std::filesystem and the OS unit's access
// checks; written as the OS unit's temporaries (os.h), with the recorder's
// messages.
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/data_files.h"

namespace record {

namespace {

namespace fs = std::filesystem;

constexpr int EXIT_USAGE = 64;
constexpr int EXIT_IO = 74;

// Two fields for identity because neither is enough alone. The key finds two names for a file that
// does not exist yet, where there is no inode to compare; `file` lets existing files be compared
// by inode, which finds hard links with different paths.
struct Checked {
  std::string key;  // the destination's absolute path, links resolved
  bool exists = false;
  fs::path file;  // what it names, when it exists
};

std::string folder_of(const std::string& path) {
  const fs::path parent = os::u8path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string why(int error) {
  return std::strerror(error);
}

// An older file is replaced only where its user could have written it in
// place, as cp would: not a read-only file or another's without write
// permission, nor, in a sticky folder (as /tmp), another user's file,
// which the final rename could not replace. 0 or 74 with `error` set.
int check_replaceable(const OutputPath& out, const std::string& folder, std::string& error) {
  // Runs only for a file that exists. Both questions are about the file itself; check_one has
  // asked about the folder before.
  const std::string named = out.option + " " + out.path;
  if (const int denied = os::write_access(os::u8path(out.path)); denied != 0) {
    error = named + ": the older file is read-only for this user (" + why(denied) +
            "); it is never replaced";
    return EXIT_IO;
  }
  if (os::others_file_in_sticky_folder(os::u8path(out.path), os::u8path(folder))) {
    error = named + ": another user's file in a sticky folder (as /tmp); it cannot be replaced";
    return EXIT_IO;
  }
  return 0;
}

// Checks one output; 0 or an exit status with `error` set.
int check_one(const OutputPath& out, Checked& c, std::string& error) {
  const std::string named = out.option + " " + out.path;
  std::error_code ec;
  // Looks at the link itself, not its target. A dangling link thus counts as existing and is
  // refused further down, instead of being taken for a new file.
  const fs::file_status link = fs::symlink_status(os::u8path(out.path), ec);
  if (ec || !fs::exists(link)) {
    // A missing name is the normal case of a new output and goes on. Other errors, such as a
    // folder that may not be searched, end the check.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      error = named + ": " + ec.message();
      return EXIT_IO;
    }
    const std::string folder = folder_of(out.path);
    if (!fs::is_directory(os::u8path(folder), ec)) {
      error = named + ": there is no folder " + folder;
      return EXIT_IO;
    }
    // The file is not there yet, so only its folder can be resolved; the name is added after.
    // "a.png" and "./a.png" get the same key this way.
    c.key = (fs::canonical(os::u8path(folder), ec) / os::u8path(out.path).filename()).string();
  } else {
    fs::file_status st = link;
    if (fs::is_symlink(link)) {
      // From here `st` describes the target, so the tests below judge what would really be
      // replaced.
      st = fs::status(os::u8path(out.path), ec);
      if (ec || !fs::exists(st)) {
        error = named + ": a symbolic link to nothing";
        return EXIT_IO;
      }
      if (!fs::is_regular_file(st)) {
        error = named + ": a symbolic link to something that is not a regular file";
        return EXIT_IO;
      }
    }
    if (fs::is_directory(st)) {
      error = named + ": a folder, not a file";
      return EXIT_IO;
    }
    if (!fs::is_regular_file(st)) {
      error = named + ": not a regular file (a device, FIFO or socket is never replaced)";
      return EXIT_IO;
    }
    c.exists = true;
    c.file = os::u8path(out.path);
    c.key = fs::canonical(os::u8path(out.path), ec).string();
  }
  // The folder that matters is the one of the link's target, since the temporary is made and
  // renamed there. For a link here to /videos/a.mkv, write access to /videos is asked for.
  const std::string folder = folder_of(output_destination(out.path));
  if (const int denied = os::write_access(os::u8path(folder)); denied != 0) {
    error = named + ": cannot write in folder " + folder + ": " + why(denied);
    return EXIT_IO;
  }
  return c.exists ? check_replaceable(out, folder, error) : 0;
}

// True when `a` and `b` are one file (the same device and inode, whatever
// names lead to it).
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // With an error code given, a failed comparison answers false instead of throwing, so a file
  // that has vanished counts as a different one.
  return fs::equivalent(a, b, ec);
}

}  // namespace

// Each output is checked alone, then against the data files, then against the outputs before it.
// The first mistake ends the run of checks, so `error` holds one line. Data files that do not
// exist are left out, as there is nothing to compare with.
int check_outputs(const std::vector<OutputPath>& outputs, const std::string& data_dir,
                  std::string& error) {
  std::vector<fs::path> inputs;
  for (const std::string& input : app::data_file_paths(data_dir)) {
    std::error_code ec;
    if (fs::exists(os::u8path(input), ec)) inputs.push_back(os::u8path(input));
  }
  std::vector<Checked> checked;
  for (const OutputPath& out : outputs) {
    Checked c;
    if (const int status = check_one(out, c, error); status != 0) return status;
    for (const fs::path& input : inputs) {
      if (c.exists && same_file(c.file, input)) {
        error =
            out.option + " " + out.path + ": one of the show's data files; it is never replaced";
        return EXIT_IO;
      }
    }
    for (size_t k = 0; k < checked.size(); ++k) {
      const Checked& o = checked[k];
      if (o.key == c.key || (o.exists && c.exists && same_file(o.file, c.file))) {
        // `outputs[k]` belongs to `checked[k]` because exactly one entry is pushed for each
        // output, in order. Skipping an output in this loop would make the message name the wrong
        // one.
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
  if (!fs::is_symlink(os::u8path(path), ec)) return path;
  const fs::path target = fs::canonical(os::u8path(path), ec);
  return ec ? path : target.string();
}

// A bare name such as "a.mkv" has no parent path, so "." is opened. The caller owns the returned
// descriptor and must close it.
int open_folder_of(const std::string& path, std::string& target, std::string& error) {
  const fs::path dest = os::u8path(output_destination(path));
  target = dest.filename().string();
  const std::string folder = dest.parent_path().empty() ? "." : dest.parent_path().string();
  const int fd = os::open_folder(os::u8path(folder));
  if (fd < 0) error = "cannot open the folder of " + path + ": " + why(errno);
  return fd;
}

bool create_temp_in(int folder, const std::string& target, const std::string& path, TempFile& temp,
                    std::string& error) {
  temp.path = path;
  if (os::create_temp(folder, target, temp)) return true;
  error = "cannot create a file beside " + path + ": " + why(errno);
  return false;
}

// Leftovers are swept before the new file is made, so the sweep cannot meet this run's own. The
// folder is closed whether or not the file was made; create_temp_in has set `error` by then.
bool create_temp(const std::string& path, TempFile& temp, std::string& error) {
  std::string target;
  int folder = open_folder_of(path, target, error);
  if (folder < 0) return false;
  os::sweep_leftovers(folder, target);
  const bool made = create_temp_in(folder, target, path, temp, error);
  os::close(folder);
  return made;
}

os::Handed handed(const TempFile& temp) {
  // The name it is reached by where a child cannot be given the open file itself.
  const fs::path folder = os::u8path(output_destination(temp.path)).parent_path();
  return os::Handed{temp.fd, temp.name.empty() ? fs::path() : folder / os::u8path(temp.name)};
}

bool commit_temp(TempFile& temp, std::string& error) {
  if (os::commit_temp(temp)) return true;
  error = "cannot write " + temp.path + ": " + why(errno);
  return false;
}

void discard_temp(TempFile& temp) {
  os::discard_temp(temp);
}

bool create_work_folder_beside(const std::string& path, os::WorkFolder& work, std::string& error) {
  std::string target;
  int parent = open_folder_of(path, target, error);
  if (parent < 0) return false;
  os::sweep_leftovers(parent, target);
  const bool made = os::create_work_folder(parent, target, work);
  // The message is built before the close, which could change errno.
  if (!made) error = "cannot create a folder beside " + path + ": " + why(errno);
  os::close(parent);
  return made;
}

bool write_output(TempFile& temp, const std::function<bool(std::FILE*)>& write,
                  std::string& error) {
  // The stream gets a duplicate, because fclose closes its descriptor and commit_temp still needs
  // `temp.fd`.
  std::FILE* f = os::open_stream(os::duplicate(temp.fd), "wb");
  // Cleared so that a failure of `write` that sets no errno is not reported with a stale reason.
  errno = 0;
  const bool written = f != nullptr && write(f);
  // The order counts: fclose runs even after a failed write, so the stream is always released, and
  // its own result counts because buffered bytes may reach the file only then. The interrupt is
  // asked about last, just before the rename.
  if (f != nullptr && std::fclose(f) == 0 && written && !os::interrupted())
    return commit_temp(temp, error);
  error = "cannot write " + temp.path + (errno != 0 ? std::string(": ") + why(errno) : "");
  discard_temp(temp);
  return false;
}

}  // namespace record
