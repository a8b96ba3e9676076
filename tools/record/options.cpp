// Command-line parsing of the recorder.
#include "options.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace record {

namespace {

bool parse_seconds(const char* text, uint32_t& value) {
  if (text == nullptr || *text == '\0' || *text == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > UINT32_MAX) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// Seconds with an optional fraction, as nanoseconds; more than zero.
bool parse_stop_time(const char* text, uint64_t& ns) {
  if (text == nullptr || *text == '\0' || *text == '-') return false;
  errno = 0;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !(seconds > 0) || seconds > 1e9) return false;
  ns = static_cast<uint64_t>(seconds * 1e9);
  return ns > 0;
}

}  // namespace

const char* usage_text() {
  return "Usage: lumapraxis-record [options]\n"
         "Plays the whole show headless on the emulated PC, as fast as the host\n"
         "computes, and writes what it showed.\n"
         "\n"
         "  --dump FILE          write a raw dump (gzip) of every distinct frame,\n"
         "                       the scene markers, the text output and the end\n"
         "  --timeline           print each scene marker with its emulated time,\n"
         "                       the exit status and the total emulated duration\n"
         "                       (the default when no output is chosen)\n"
         "  --start-time SECONDS calendar seconds at power-on (default 820454400,\n"
         "                       1996-01-01); the same value replays the same run\n"
         "  --data DIR           folder holding MAIN.FNT and data.001..006\n"
         "                       (default: the folder of this program)\n"
         "  --stop-at SECONDS    end the show at this emulated time, as when the\n"
         "                       window is closed (exit status 0)\n"
         "  --stop-at SECONDS    end the show at this emulated time, as when the\n"
         "                       window is closed (exit status 0)\n"
         "  --help               print this text\n"
         "\n"
         "Exit status: the show's own exit status; 64 for a mistake on the command\n"
         "line, 74 when the dump cannot be written.\n";
}

bool parse_options(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      options.help = true;
    } else if (std::strcmp(arg, "--timeline") == 0) {
      options.timeline = true;
    } else if (std::strcmp(arg, "--dump") == 0) {
      if (value == nullptr || *value == '\0') {
        error = "--dump needs a file name";
        return false;
      }
      options.dump_path = value;
      ++i;
    } else if (std::strcmp(arg, "--data") == 0) {
      if (value == nullptr || *value == '\0') {
        error = "--data needs a folder";
        return false;
      }
      options.data_dir = value;
      ++i;
    } else if (std::strcmp(arg, "--start-time") == 0) {
      if (!parse_seconds(value, options.start_time)) {
        error = "--start-time needs a whole number of seconds (0..4294967295)";
        return false;
      }
      options.start_time_given = true;
      ++i;
    } else if (std::strcmp(arg, "--stop-at") == 0) {
      if (!parse_stop_time(value, options.stop_at_ns)) {
        error = "--stop-at needs a time in seconds greater than 0";
        return false;
      }
      ++i;
    } else {
      error = std::string("unknown option: ") + arg;
      return false;
    }
  }
  return true;
}

std::string executable_folder(const char* argv0) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && self.has_parent_path()) return self.parent_path().string();
  if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr) {
    const std::filesystem::path p(argv0);
    if (p.has_parent_path()) return p.parent_path().string();
  }
  return ".";
}

}  // namespace record
