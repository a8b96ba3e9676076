// The show program: the whole show on the emulated PC in a window, as a
// player. The show itself took no arguments; the options here are the
// player's (see --help).
#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/data_dir.h"
#include "driver/demo.h"
#include "hosts/window/window_host.h"
#include "lumapraxis/version.h"

namespace {

// As sysexits.h numbers them.
constexpr int EXIT_USAGE = 64;
constexpr int EXIT_NO_INPUT = 66;

constexpr const char* USAGE =
    "Usage: lumapraxis [OPTION]...\n"
    "Plays the show in a window, as a player.\n"
    "\n"
    "Options:\n"
    "  --start-time S    calendar seconds at power-on (the show's random choices\n"
    "                    follow from it); default: now, printed at launch\n"
    "  --from TIME       start at TIME: seconds (12.5), a scene (geography) or\n"
    "                    a time into one (geography+12.5)\n"
    "  --paused          start paused\n"
    "  --fullscreen      start fullscreen\n"
    "  --integer-scale   enlarge by the largest whole number that fits\n"
    "  --data DIR        the folder of the data files\n"
    "  --help            print this help and exit\n"
    "  --version         print the version and exit\n"
    "\n"
    "Keys:\n"
    "  Space, p          pause or resume\n"
    "  Left, Right       5 s back or forward\n"
    "  Up, Down          30 s forward or back\n"
    "  Page Up, Page Down  previous or next scene\n"
    "  , and .           one picture back or forward (pausing)\n"
    "  Home              from the start\n"
    "  o                 keep the time bar shown\n"
    "  i                 integer scale on or off\n"
    "  f, F11, Alt+Enter fullscreen; Escape leaves it\n"
    "  q                 quit\n"
    "\n"
    "Exit status: the show's own (0 after a normal end or a close), 2 without a\n"
    "display, 64 for a bad option, 66 when the data files cannot be found.\n";

int usage_error(const std::string& what) {
  std::fprintf(stderr, "lumapraxis: %s; see --help\n", what.c_str());
  return EXIT_USAGE;
}

// Plain decimal seconds ("12", "12.5") as nanoseconds; false for anything else.
bool parse_seconds(const std::string& text, uint64_t& ns) {
  if (text.empty() || text.size() > 12) return false;
  uint64_t whole = 0;
  uint64_t fraction = 0;
  uint64_t scale = 1000000000;
  bool point = false;
  bool digits = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      digits = true;
      if (!point) {
        whole = whole * 10 + static_cast<uint64_t>(c - '0');
      } else if (scale > 1) {
        scale /= 10;
        fraction += static_cast<uint64_t>(c - '0') * scale;
      }
    } else {
      return false;
    }
  }
  ns = whole * 1000000000 + fraction;
  return digits;
}

// TIME as --from takes it: seconds, a scene's name, or scene+seconds.
bool parse_time(const std::string& text, std::string& scene, uint64_t& offset_ns) {
  const size_t plus = text.find('+');
  const std::string head = text.substr(0, plus);
  if (!head.empty() && std::isalpha(static_cast<unsigned char>(head[0])) != 0) {
    for (const char c : head)
      if (std::isalpha(static_cast<unsigned char>(c)) == 0) return false;
    scene = head;
    offset_ns = 0;
    return plus == std::string::npos || parse_seconds(text.substr(plus + 1), offset_ns);
  }
  scene.clear();
  return plus == std::string::npos && parse_seconds(text, offset_ns);
}

}  // namespace

int main(int argc, char** argv) {
  enum : int { START_TIME = 256, FROM, PAUSED, FULLSCREEN, INTEGER_SCALE, DATA, HELP, VERSION };
  static const option OPTIONS[] = {
      {"start-time", required_argument, nullptr, START_TIME},
      {"from", required_argument, nullptr, FROM},
      {"paused", no_argument, nullptr, PAUSED},
      {"fullscreen", no_argument, nullptr, FULLSCREEN},
      {"integer-scale", no_argument, nullptr, INTEGER_SCALE},
      {"data", required_argument, nullptr, DATA},
      {"help", no_argument, nullptr, HELP},
      {"version", no_argument, nullptr, VERSION},
      {nullptr, 0, nullptr, 0},
  };
  WindowRun run;
  run.say_start_time = true;
  std::string data_dir;
  opterr = 0;  // the messages are ours, one line each
  for (;;) {
    const int previous = optind;
    const int c = getopt_long(argc, argv, ":", OPTIONS, nullptr);
    if (c == -1) break;
    const std::string arg = optarg != nullptr ? optarg : "";
    switch (c) {
      case START_TIME: {
        uint64_t ns = 0;
        if (!parse_seconds(arg, ns) || ns % 1000000000 != 0 || ns / 1000000000 > UINT32_MAX)
          return usage_error("--start-time: not a number of seconds: '" + arg + "'");
        run.start_time_given = true;
        run.start_time = static_cast<uint32_t>(ns / 1000000000);
        break;
      }
      case FROM:
        if (!parse_time(arg, run.from_scene, run.from_offset_ns))
          return usage_error("--from: not a time: '" + arg + "'");
        run.from_given = true;
        break;
      case PAUSED:
        run.paused = true;
        break;
      case FULLSCREEN:
        run.fullscreen = true;
        break;
      case INTEGER_SCALE:
        run.integer_scale = true;
        break;
      case DATA:
        data_dir = arg;
        break;
      case HELP:
        std::fputs(USAGE, stdout);
        std::printf("\nThe data files are looked for in:\n%s", app::data_dir_help());
        return 0;
      case VERSION:
        std::printf("lumapraxis %s\n", lumapraxis::version);
        return 0;
      case ':':
        return usage_error(std::string(argv[previous]) + " needs a value");
      default:
        return usage_error("unknown option '" + std::string(argv[previous]) + "'");
    }
  }
  if (optind < argc) return usage_error("unexpected argument '" + std::string(argv[optind]) + "'");

  const app::DataLookup data = app::find_data_dir(app::data_places(data_dir, argv[0]));
  if (data.dir.empty()) {
    std::fprintf(stderr, "lumapraxis: %s\n", app::data_dir_error(data).c_str());
    return EXIT_NO_INPUT;
  }
  run.data_dir = data.dir;
  return window_host_play(
      [] {
        demo_load();
        return demo_main();
      },
      run);
}
