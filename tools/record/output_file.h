// SPDX-License-Identifier: MIT
// The files a recording writes (dump, shots, contact sheet, video), all
// treated alike: checked before the show plays, written under a unique
// temporary name beside their destination and renamed over it only when
// complete, so a failure never leaves a partial file under the real name,
// never replaces a device, FIFO or folder, and never touches an input.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace record {

// One output as the command line named it.
struct OutputPath {
  std::string option;  // "--dump", "--shot", ...
  std::string path;
};

// Checks every output of a run before it plays: each must name a new file
// in a folder that exists, or a regular file, a symbolic link being followed
// to one; none may be one of the show's data files in `data_dir` (same
// device and inode) or name the same file as another. Returns 0, or an exit
// status with one line in `error`: 64 for two outputs naming one file, 74
// for an output that cannot be written.
int check_outputs(const std::vector<OutputPath>& outputs, const std::string& data_dir,
                  std::string& error);

// Where the bytes for `path` land: the final target of a symbolic link, or `path`.
std::string output_destination(const std::string& path);

// Creates a new empty file under a unique hidden name in the folder of
// `path`'s destination; returns its name and, when `fd` is given, keeps it
// open there. Empty with `error` set when it cannot.
std::string create_temp_beside(const std::string& path, int* fd, std::string& error);

// Renames the finished temporary file `temp` over `path`'s destination,
// giving it the permissions of the file it replaces (of a new file when
// there is none); on failure removes `temp` and sets `error`.
bool commit_temp(const std::string& temp, const std::string& path, std::string& error);

// Creates a new folder with a unique hidden name beside `path`'s
// destination, for the pieces of an output made in several steps, and locks
// it for this run: `lock_fd` holds the lock until it is closed or the run
// ends, however it ends. First removes the folders of earlier runs for the
// same path that nobody holds any more (a run that was killed). Empty with
// `error` set when it cannot.
std::string create_work_folder_beside(const std::string& path, int& lock_fd, std::string& error);

// Writes `path` through a temporary file: `write` fills the open stream;
// renamed into place when it and the close succeed, removed otherwise.
bool write_output(const std::string& path, const std::function<bool(std::FILE*)>& write,
                  std::string& error);

}  // namespace record
