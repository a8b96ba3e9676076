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

// `path` in single quotes, as a shell word (test paths hold no quote).
inline std::string quoted(const std::filesystem::path& path) {
  return std::string("'").append(path.string()).append("'");
}

// Runs lumapraxis-record with `args` (shell words), through `runner` when
// given (a command that runs another, as "setpriv ... "); returns its exit
// status and, in `out`, what it wrote on standard output and error.
inline int record(const std::string& args, std::string* out = nullptr,
                  const std::string& runner = "") {
  static const std::filesystem::path out_file = scratch_dir("record_out") / "output.txt";
  const std::string command =
      runner + "'" + LP_RECORD_BIN + "' " + args + " > '" + out_file.string() + "' 2>&1";
  const int raw = std::system(command.c_str());
  if (out != nullptr) {
    std::ifstream in(out_file);
    *out = std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(out_file);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace lp_test
