// Command line of the recorder.
#pragma once
#include <cstdint>
#include <string>

namespace record {

struct Options {
  std::string dump_path;  // --dump FILE: raw dump; empty: none
  bool timeline = false;  // --timeline: print the scene markers and the end
  bool start_time_given = false;
  uint32_t start_time = 0;  // --start-time SECONDS: calendar seconds at power-on
  std::string data_dir;     // --data DIR: folder of MAIN.FNT and data.001..006
  uint64_t stop_at_ns = 0;  // --stop-at SECONDS: end the show there (as a closed window); 0: never
  bool help = false;        // --help
};

// Parses the arguments; on a mistake writes a message to `error` and returns false.
bool parse_options(int argc, char** argv, Options& options, std::string& error);
// The text printed by --help.
const char* usage_text();
// The folder holding the running executable (where the build puts the data files), or ".".
std::string executable_folder(const char* argv0);

}  // namespace record
