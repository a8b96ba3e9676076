// SPDX-License-Identifier: MIT
// The show program: the whole show on the emulated PC in a window, as a
// player. The show itself took no arguments; the options here are the
// player's (see --help).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/data_dir.h"
#include "app/data_files.h"
#include "app/options_table.h"
#include "driver/demo.h"
#include "hosts/player/keys.h"
#include "hosts/window/fatal_message.h"
#include "hosts/window/window_host.h"
#include "lumapraxis/version.h"
#include "os/os.h"
#include "timeline/time_arg.h"

namespace {

// As sysexits.h numbers them.
constexpr int EXIT_USAGE = 64;
constexpr int EXIT_NO_INPUT = 66;
constexpr const char* PROGRAM = "lumapraxis";

// What the command line asks for.
struct Options {
  WindowRun run;
  std::string data_dir;
  bool help = false;
  bool version = false;
};

// Takes the TIME of --from or --to: a scene's name and the time into it.
bool set_time(const char* v, player::TimeArg& arg, bool& given) {
  std::string why;
  return given = player::parse_time_arg(v, arg, why);
}

// Every option, in the order --help lists them.
constexpr app::Option<Options> OPTIONS[] = {
    {{"start-time", 0, "SECONDS",
      "calendar seconds at power-on, 0 to 4294967295 (the\n"
      "show's random choices follow from it); default:\n"
      "now, printed at launch",
      "needs a whole number of seconds (0..4294967295)"},
     [](Options& o, const char* v) {
       return o.run.start_time_given = app::parse_whole(v, UINT32_MAX, o.run.start_time);
     }},
    {{"from", 0, "TIME", "start at TIME, at most the end of the show",
      "needs a time: seconds as 95.5, or a scene and seconds as geography+12.5"},
     [](Options& o, const char* v) { return set_time(v, o.run.from, o.run.from_given); }},
    {{"to", 0, "TIME", "with --loop: where the loop ends (default: the end)",
      "needs a time: seconds as 95.5, or a scene and seconds as geography+12.5", false, "loop"},
     [](Options& o, const char* v) { return set_time(v, o.run.to, o.run.to_given); }},
    {{"loop", 0, nullptr,
      "play from --from to --to over and over (default: the\n"
      "whole show), printing the recorder's command for it",
      ""},
     [](Options& o, const char*) { return o.run.loop = true; }},
    {{"paused", 0, nullptr, "start paused", ""},
     [](Options& o, const char*) { return o.run.paused = true; }},
    {{"fullscreen", 0, nullptr, "start fullscreen", ""},
     [](Options& o, const char*) { return o.run.fullscreen = true; }},
    {{"integer-scale", 0, nullptr, "enlarge by the largest whole number that fits", ""},
     [](Options& o, const char*) { return o.run.integer_scale = true; }},
    {{"data", 0, "DIR",
      "the folder of MAIN.FNT and data.001..006, played\n"
      "as given (default: looked for, see below)",
      "needs a folder"},
     [](Options& o, const char* v) {
       o.data_dir = v;
       return !o.data_dir.empty();
     }},
    {{"speed", 0, "F",
      "play at F times the show's pace, as 0.5, 1/8 or 2\n"
      "(1/16 to 4; [ ] { } Backspace change it)",
      "needs a speed from 1/16 to 4, as 0.5, 1/8 or 2"},
     [](Options& o, const char* v) {
       uint64_t num = 0, den = 1;
       if (!app::parse_fraction(v, 1000000, num, den) || num * 16 < den || num > 4 * den)
         return false;
       o.run.speed = static_cast<double>(num) / static_cast<double>(den);
       return true;
     }},
    {{"screenshot-dir", 0, "DIR",
      "write the screenshots (s) into DIR (default: the\ncurrent folder)", "needs a folder"},
     [](Options& o, const char* v) {
       o.run.screenshot_dir = v;
       return *v != '\0';
     }},
    {{"version", 0, nullptr, "print the version and exit", ""},
     [](Options& o, const char*) { return o.version = true; }},
    {{"help", 'h', nullptr, "print this help and exit", ""},
     [](Options& o, const char*) { return o.help = true; }},
};

// The key list of --help, from the player's one key table.
std::string key_list() {
  std::string text;
  for (const player::KeyHelp& k : player::key_help())
    text += app::help_line(std::string("  ") + k.keys, k.what);
  return text;
}

// The mouse paragraph of --help, from the player's mouse table, wrapped
// at 78 columns.
std::string mouse_paragraph() {
  std::string words = "Mouse:";
  for (const player::KeyHelp& m : player::mouse_help())
    words += std::string(" ") + m.keys + ": " + m.what + ";";
  words.back() = '.';
  std::string text, line;
  size_t at = 0;
  while (at < words.size()) {
    size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > 78) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  return text + line + "\n";
}

std::string usage_text() {
  return std::string(
             "Usage: lumapraxis [options]\n"
             "Plays the show on the emulated PC in a window, as a player.\n"
             "\n") +
         app::option_help(OPTIONS) +
         "\n"
         "TIME is emulated seconds from power-on (95.5) or seconds after a scene's\n"
         "start (geography+12.5; geography alone is its start).\n"
         "\n"
         "Keys:\n" +
         key_list() + "\n" + mouse_paragraph() + "\n" + app::data_dir_help() +
         "\n"
         "Exit status: the show's own (0 after a normal end, 1 or 255 after a fatal\n"
         "error, whose last picture stays on the screen until a key or a close),\n"
         "0 when the window is closed while the show plays, 2 without a display, 64\n"
         "for a mistake on the command line (told before a display is looked for),\n"
         "66 when the data files cannot be found.\n";
}

}  // namespace

int main(int argc, char** argv) {
  os::use_parent_console();
  Options options;
  options.run.say_start_time = true;
  std::string error;
  if (!app::parse_options(argc, argv, OPTIONS, options, error)) {
    app::print_usage_error(PROGRAM, error);
    return EXIT_USAGE;
  }
  if (options.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", PROGRAM, lumapraxis::version);
    return 0;
  }
  // A folder given by --data is played as given, as the recorder plays it:
  // the show then says itself what it could not open, and the window holds
  // that message on the screen.
  const app::DataLookup data = app::find_data_dir(app::data_places(options.data_dir, argv[0]));
  if (data.dir.empty() && options.data_dir.empty()) {
    window::say_fatal(app::data_dir_error(data));
    return EXIT_NO_INPUT;
  }
  options.run.data_dir = data.dir.empty() ? options.data_dir : data.dir;
  // Said before the show plays, which reads a damaged font without a word.
  for (const std::string& fault : app::data_file_faults(options.run.data_dir))
    std::fprintf(stderr, "%s: warning: in the data folder %s, %s\n", PROGRAM,
                 app::printable(options.run.data_dir).c_str(), fault.c_str());
  return window_host_play(
      [] {
        demo_load();
        return demo_main();
      },
      options.run);
}
