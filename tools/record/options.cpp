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

bool parse_size(const char* text, int& w, int& h) {
  if (text == nullptr) return false;
  unsigned long a = 0, b = 0;
  char* end = nullptr;
  errno = 0;
  a = std::strtoul(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* second = end + 1;
  b = std::strtoul(second, &end, 10);
  if (errno != 0 || end == second || *end != '\0') return false;
  if (a < 1 || b < 1 || a > 7680 || b > 4320) return false;
  w = static_cast<int>(a);
  h = static_cast<int>(b);
  return true;
}

bool parse_positive_int(const char* text, int& value) {
  if (text == nullptr || *text < '1' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > 1000) return false;
  value = static_cast<int>(v);
  return true;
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
         "  --video FILE         a video of every scanout at the VGA's refresh rate\n"
         "                       (70.086 Hz), encoded by ffmpeg; the container by the\n"
         "                       extension: .mkv is exact (lossless RGB H.264, every\n"
         "                       frame the picture itself, for study and editing;\n"
         "                       whole show: about 4x the size and 1.1x the CPU\n"
         "                       time of the .mp4); .mp4 (H.264) and .webm (VP9) are\n"
         "                       lossy, for sharing, as is .gif (exact colours, 35 Hz)\n"
         "  --fps N              the video's frame rate (60, 29.97, 30000/1001); each\n"
         "                       frame shows the picture on the screen at its time\n"
         "  --size WxH           size of the video (default 960x720) and of the shots\n"
         "                       (default 320x200), nearest-neighbour scaled\n"
         "  --shot TIME[=FILE]   a PNG of the screen as shown at TIME (repeatable);\n"
         "                       default name PREFIX<scene>-<seconds into it>.png\n"
         "  --shot-prefix PREFIX start of the default shot names (default shot-;\n"
         "                       may hold a folder: pictures/shot-)\n"
         "  --contact-sheet FILE one PNG of the run: a labelled thumbnail at every\n"
         "                       scene start and every --sheet-every seconds\n"
         "  --sheet-every SECONDS  spacing of the regular thumbnails (default 5)\n"
         "  --sheet-columns N    thumbnails in a row (default 8)\n"
         "  --from TIME          write video, dump and contact sheet from TIME on\n"
         "  --to TIME            ... up to TIME, where the run then ends (the show\n"
         "                       is always played from power-on)\n"
         "  --jobs N             encode a long .mp4, .webm or .mkv video in N parts\n"
         "                       at once, joined at the end (default: half the cores,\n"
         "                       at most 4; parts are at least 10 s of the show)\n"
         "  --quiet              no progress on standard error\n"
         "  --help               print this text\n"
         "\n"
         "TIME is emulated seconds from power-on (95.5) or seconds after a scene's\n"
         "start (geography+12.5; geography alone is its start). Scenes: intro,\n"
         "chemistry, geography, astronomy, math, city, finale, credits.\n"
         "\n"
         "Exit status: the show's own exit status; 64 for a mistake on the command\n"
         "line, 69 when ffmpeg is missing, 74 when an output cannot be written.\n";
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
    } else if (std::strcmp(arg, "--video") == 0) {
      if (value == nullptr || *value == '\0') {
        error = "--video needs a file name (.mkv, .mp4, .webm or .gif)";
        return false;
      }
      options.video_path = value;
      ++i;
    } else if (std::strcmp(arg, "--fps") == 0) {
      if (value == nullptr || *value == '\0') {
        error = "--fps needs frames a second, as 60";
        return false;
      }
      options.fps = value;
      ++i;
    } else if (std::strcmp(arg, "--size") == 0) {
      if (!parse_size(value, options.width, options.height)) {
        error = "--size needs WIDTHxHEIGHT, e.g. 960x720 (at most 7680x4320)";
        return false;
      }
      options.size_given = true;
      ++i;
    } else if (std::strcmp(arg, "--shot") == 0) {
      const std::string v = value != nullptr ? value : "";
      const size_t eq = v.find('=');
      Options::Shot shot;
      if (eq != std::string::npos) shot.path = v.substr(eq + 1);
      if (!parse_time_arg(v.substr(0, eq), shot.time) ||
          (eq != std::string::npos && shot.path.empty())) {
        error = "--shot needs TIME or TIME=FILE, TIME as 95.5 or geography+12.5";
        return false;
      }
      options.shots.push_back(shot);
      ++i;
    } else if (std::strcmp(arg, "--shot-prefix") == 0) {
      if (value == nullptr) {
        error = "--shot-prefix needs a prefix";
        return false;
      }
      options.shot_prefix = value;
      ++i;
    } else if (std::strcmp(arg, "--contact-sheet") == 0) {
      if (value == nullptr || *value == '\0') {
        error = "--contact-sheet needs a file name";
        return false;
      }
      options.sheet_path = value;
      ++i;
    } else if (std::strcmp(arg, "--sheet-every") == 0) {
      if (!parse_stop_time(value, options.sheet_every_ns) || options.sheet_every_ns < 1000000) {
        error = "--sheet-every needs a time in seconds of at least 0.001";
        return false;
      }
      ++i;
    } else if (std::strcmp(arg, "--sheet-columns") == 0) {
      if (!parse_positive_int(value, options.sheet_columns)) {
        error = "--sheet-columns needs a number from 1 to 1000";
        return false;
      }
      ++i;
    } else if (std::strcmp(arg, "--from") == 0 || std::strcmp(arg, "--to") == 0) {
      const bool from = arg[2] == 'f';
      if (!parse_time_arg(value != nullptr ? value : "", from ? options.from : options.to)) {
        error = std::string(arg) + " needs a time, as 95.5 or geography+12.5";
        return false;
      }
      (from ? options.from_given : options.to_given) = true;
      ++i;
    } else if (std::strcmp(arg, "--jobs") == 0) {
      if (!parse_positive_int(value, options.jobs) || options.jobs > 64) {
        error = "--jobs needs a number from 1 to 64";
        return false;
      }
      ++i;
    } else if (std::strcmp(arg, "--progress-fd") == 0) {
      if (!parse_positive_int(value, options.progress_fd)) {
        error = "--progress-fd needs a file descriptor number";
        return false;
      }
      ++i;
    } else if (std::strcmp(arg, "--quiet") == 0 || std::strcmp(arg, "-q") == 0) {
      options.quiet = true;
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
