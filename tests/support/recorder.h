// SPDX-License-Identifier: MIT
// Running the real recorder program from a test (test_record only, which
// knows where the build put it).
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/files.h"

namespace lp_test {

// True when the recorder under test is the portable POSIX build
// (-DLP_PORTABLE_POSIX=ON), which lacks what only Linux offers.
#ifdef LP_PORTABLE_POSIX
constexpr bool PORTABLE_POSIX = true;
#else
constexpr bool PORTABLE_POSIX = false;
#endif

// `path` in single quotes, as a shell word (test paths hold no quote).
inline std::string quoted(const std::filesystem::path& path) {
  return std::string("'").append(path.string()).append("'");
}

// Runs `before` (shell words: a variable set, a cd, or a whole command line
// when `args` is empty) and lumapraxis-record with `args`; returns the exit
// status and, in `out`, what was written on standard output and error.
inline int record_with(const std::string& before, const std::string& args,
                       std::string* out = nullptr) {
  static const std::filesystem::path out_file = scratch_dir("record_out") / "output.txt";
  const std::string program = args.empty() ? "" : std::string("'") + LP_RECORD_BIN + "' ";
  const std::string command =
      "(" + before + program + args + ") > '" + out_file.string() + "' 2>&1";
  const int raw = std::system(command.c_str());
  if (out != nullptr) {
    std::ifstream in(out_file);
    *out = std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(out_file);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Runs lumapraxis-record with `args` (shell words), through `runner` when
// given (a command that runs another, as "setpriv ... "); returns its exit
// status and, in `out`, what it wrote on standard output and error.
inline int record(const std::string& args, std::string* out = nullptr,
                  const std::string& runner = "") {
  return record_with(runner, args, out);
}

// Writes an executable shell script `text` at `path` (a fake program put
// first on the PATH).
inline void write_script(const std::filesystem::path& path, const std::string& text) {
  {
    std::ofstream out(path);
    out << "#!/bin/sh\n" << text;
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace lp_test
