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

#include "os/os.h"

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

// A file being written for an output, in its destination's folder, held
// for the run (os.h: written whole or not at all).
struct TempFile : os::TempFile {
  std::string path;  // the output as the command line named it
};

// Opens the folder of `path`'s destination and sets `target` to the
// destination's name there; -1 with `error` set when it cannot.
int open_folder_of(const std::string& path, std::string& target, std::string& error);

// Creates the file for `path`'s destination, first removing what dead runs
// left for it (files and folders of parts). False with `error` set.
bool create_temp(const std::string& path, TempFile& temp, std::string& error);
// The same in a folder already held (`folder` is duplicated, not taken).
bool create_temp_in(int folder, const std::string& target, const std::string& path, TempFile& temp,
                    std::string& error);

// The file handed to a child (ffmpeg, ffprobe) that writes or reads it.
os::Handed handed(const TempFile& temp);

// Flushes the file to the disk and renames it over its destination, giving
// it the permissions of the file it replaces (of a new file when there is
// none); on any failure removes it and sets `error`. Closes it either way.
bool commit_temp(TempFile& temp, std::string& error);
// Removes the file and closes it.
void discard_temp(TempFile& temp);

// Creates a new folder with a unique hidden name beside `path`'s
// destination, for the pieces of an output made in several steps, and
// locks it for this run; first removes what dead runs left for the same
// path. False with `error` set when it cannot.
bool create_work_folder_beside(const std::string& path, os::WorkFolder& work, std::string& error);

// Writes `path` through a temporary file held in its destination's folder
// since `temp` was made for it (create_temp): `write` fills the open
// stream; renamed into place when it and the close succeed, removed
// otherwise (also when an interrupt came meanwhile).
bool write_output(TempFile& temp, const std::function<bool(std::FILE*)>& write, std::string& error);

}  // namespace record
