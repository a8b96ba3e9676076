// SPDX-License-Identifier: MIT
// The recorder's options, one table for the parser and for --help.
#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/data_dir.h"
#include "app/options_table.h"
#include "os/os.h"

namespace record {

namespace {

// A whole number from `low` to `high`, digits only.
template <class T>
bool set_whole(const char* text, uint64_t low, uint64_t high, T& out) {
  // The upper bound goes to parse_whole and the lower one is checked here. `out` is written only
  // after both tests, so a refused text leaves the option at its former value or default. The cast
  // loses nothing as long as each caller's `high` fits in T: 7680 in an int, UINT32_MAX in the
  // uint32_t start time.
  uint64_t v = 0;
  if (!app::parse_whole(text, high, v) || v < low) return false;
  out = static_cast<T>(v);
  return true;
}

// A descriptor the parent that started this part handed down (os.h).
bool set_inherited(const char* text, int& fd) {
  long number = 0;
  // 0 is below the range and is refused before the OS unit is asked. Fields of this kind start at
  // -1 in Options, which stands for no descriptor.
  if (!set_whole(text, 1, 1000, number)) return false;
  // A negative result means the number could not be taken over. Unlike set_whole, this stores the
  // result even then, so on failure `fd` holds that negative number.
  fd = os::inherited_descriptor(number);
  return fd >= 0;
}

// Seconds with an optional fraction, more than zero, as nanoseconds.
bool set_duration(const char* text, uint64_t min_ns, uint64_t& ns) {
  uint64_t v = 0;
  // The lower limit depends on the option. --stop-at passes 1, which refuses 0 because a
  // stop_at_ns of 0 means the show is never ended early; --sheet-every passes 1000000, which is
  // 0.001 s. On failure `ns` keeps its default.
  if (!player::parse_seconds(text, v) || v < min_ns) return false;
  ns = v;
  return true;
}

// Splits at the first x of either case: "960x720" gives "960" and "720". The width is copied into
// its own string because set_whole reads up to the terminating null, while the height already ends
// there. A second x, as in "1x2x3", stays in the height and is refused, since only digits are
// accepted.
bool set_size(Options& o, const char* text) {
  const char* x = std::strpbrk(text, "xX");
  if (x == nullptr) return false;
  const std::string w(text, static_cast<size_t>(x - text));
  // The width is stored before the height is looked at, so "800x0" returns false with the width
  // already 800. The limits are those named in the help text and in the option's mistake message;
  // change them together.
  if (!set_whole(w.c_str(), 1, 7680, o.width) || !set_whole(x + 1, 1, 4320, o.height)) return false;
  // The flag is needed besides the numbers because the default is already 960x720: someone who
  // asks for exactly that size for a shot, whose own default is 320x200, could not be told from
  // someone who gave no size.
  o.size_given = true;
  return true;
}

bool set_shot(Options& o, const char* text) {
  const std::string v = text;
  const size_t eq = v.find('=');
  Options::Shot shot;
  std::string why;
  if (eq != std::string::npos) shot.path = v.substr(eq + 1);
  // "95.5=" is refused although its time is good: an empty path in a Shot means the default name,
  // so a forgotten file name would otherwise pass unnoticed as a request for that default.
  if (!player::parse_time_arg(v.substr(0, eq), shot.time, why) ||
      (eq != std::string::npos && shot.path.empty()))
    return false;
  // Each accepted use of the option appends one shot, which keeps them in the order of the command
  // line. Nothing is appended for a refused text, and equal times are not merged here.
  o.shots.push_back(shot);
  return true;
}

// Takes any text but an empty one, because an empty string in Options means the option was not
// given. --fps and --speed use it too: their text is stored as typed, and its form is not checked
// at this point. `out` is overwritten even when the answer is false.
bool set_path(std::string& out, const char* text) {
  out = text;
  return !out.empty();
}

// `given` follows the parse, so it is true only beside a time that was understood; a failed parse
// also turns it back to false. Code that reads `from` or `to` has to look at the flag first, since
// the TimeArg alone does not tell whether the option was used.
bool set_time(player::TimeArg& arg, bool& given, const char* text) {
  std::string why;
  given = player::parse_time_arg(text, arg, why);
  return given;
}

// Shared by --from and --to, whose values go through the same parser.
constexpr const char* TIME_MISTAKE =
    "needs a time: seconds as 95.5, or a scene and seconds as geography+12.5";

// Every option of the recorder, in the order --help lists them.
constexpr app::Option<Options> OPTIONS[] = {
    {{"dump", 0, "FILE",
      "write a raw dump (gzip) of every distinct frame,\n"
      "the scene markers, the text output and the end",
      "needs a file name", true},
     [](Options& o, const char* v) { return set_path(o.dump_path, v); }},
    {{"timeline", 0, nullptr,
      "print each scene marker with its emulated time,\n"
      "the exit status and the total emulated duration\n"
      "(the default when no output is chosen); always\n"
      "of the whole run, whatever --to says",
      ""},
     [](Options& o, const char*) { return o.timeline = true; }},
    {{"start-time", 0, "SECONDS",
      "calendar seconds at power-on, 0 to 4294967295\n"
      "(default 820454400, 1996-01-01); the same value\n"
      "replays the same run",
      "needs a whole number of seconds (0..4294967295)"},
     [](Options& o, const char* v) {
       // The flag takes the result of the parse and is returned as well. It is needed because 0 is
       // a permitted start time and also the field's initial value, so start_time alone cannot
       // show whether the default named in the help applies.
       return o.start_time_given = set_whole(v, 0, UINT32_MAX, o.start_time);
     }},
    {{"data", 0, "DIR",
      "folder holding MAIN.FNT and data.001..006, played\n"
      "as given (default: looked for, see below)",
      "needs a folder"},
     [](Options& o, const char* v) { return set_path(o.data_dir, v); }},
    {{"stop-at", 0, "SECONDS",
      "end the show at this emulated time, as when the\n"
      "window is closed (exit status 0)",
      "needs a time in seconds greater than 0, as 95.5"},
     [](Options& o, const char* v) { return set_duration(v, 1, o.stop_at_ns); }},
    {{"video", 0, "FILE",
      "a video of every scanout at the VGA's refresh rate\n"
      "(70.086 Hz), encoded by ffmpeg; the container by the\n"
      "extension: .mkv is exact (lossless RGB H.264, every\n"
      "frame the picture itself, for study and editing;\n"
      "whole show: about 4x the size and about the CPU\n"
      "time of the .mp4); .mp4 (H.264) and .webm (VP9) are\n"
      "lossy, for sharing, as is .gif (exact colours, 35 Hz)",
      "needs a file name (.mkv, .mp4, .webm or .gif)", true},
     [](Options& o, const char* v) { return set_path(o.video_path, v); }},
    {{"fps", 0, "N",
      "the video's frame rate (60, 29.97, 30000/1001); frame\n"
      "k shows the picture on the screen k/N s after power-on;\n"
      "0.002 to 50 for .gif, at most 1000 for the others",
      "needs frames a second, as 60", false, "video"},
     [](Options& o, const char* v) { return set_path(o.fps, v); }},
    {{"speed", 0, "F",
      "the video plays the show at F times its pace (0.5:\n"
      "slow motion, 4: time-lapse); frame k is the picture\n"
      "on the screen at k * F / fps seconds",
      "needs a speed, as 0.5, 1/8 or 4", false, "video"},
     [](Options& o, const char* v) { return set_path(o.speed, v); }},
    {{"size", 0, "WxH",
      "size of the video (default 960x720) and of the shots\n"
      "(default 320x200), nearest-neighbour scaled; at\n"
      "most 7680x4320",
      "needs WIDTHxHEIGHT, e.g. 960x720 (at most 7680x4320)", false, "video shot"},
     set_size},
    {{"shot", 0, "TIME[=FILE]",
      "a PNG of the screen as shown at TIME (repeatable);\n"
      "at a scene's start or before the first picture,\n"
      "the scene's first picture, as on the contact sheet;\n"
      "default name PREFIX<scene>-<seconds into it>.png",
      "needs TIME or TIME=FILE, TIME as 95.5 or geography+12.5"},
     set_shot},
    {{"shot-prefix", 0, "PREFIX",
      "start of the default shot names (default shot-;\n"
      "may hold a folder that exists: pictures/shot-)",
      "needs a prefix", false, "shot"},
     [](Options& o, const char* v) {
       // Unlike set_path this accepts an empty text: a shot's default name then simply begins with
       // the scene.
       o.shot_prefix = v;
       return true;
     }},
    {{"contact-sheet", 0, "FILE",
      "one PNG of the run: a labelled thumbnail at every\n"
      "scene start and every --sheet-every seconds",
      "needs a file name", true},
     [](Options& o, const char* v) { return set_path(o.sheet_path, v); }},
    {{"sheet-every", 0, "SECONDS",
      "spacing of the regular thumbnails (default 5;\n"
      "at least 0.001)",
      "needs a time in seconds of at least 0.001", false, "contact-sheet"},
     [](Options& o, const char* v) { return set_duration(v, 1000000, o.sheet_every_ns); }},
    {{"sheet-columns", 0, "N", "thumbnails in a row (default 8; 1 to 1000)",
      "needs a number from 1 to 1000", false, "contact-sheet"},
     [](Options& o, const char* v) { return set_whole(v, 1, 1000, o.sheet_columns); }},
    {{"from", 0, "TIME", "write video, dump and contact sheet from TIME on", TIME_MISTAKE},
     [](Options& o, const char* v) { return set_time(o.from, o.from_given, v); }},
    {{"to", 0, "TIME",
      "... up to TIME, where the run then ends (the show\n"
      "is always played from power-on)",
      TIME_MISTAKE},
     [](Options& o, const char* v) { return set_time(o.to, o.to_given, v); }},
    {{"jobs", 0, "N",
      "encode a long .mp4, .webm or .mkv video in N parts\n"
      "at once, joined at the end (default: half the cores\n"
      "it may use, as its CPU affinity counts them, at\n"
      "most 4, and no more than the memory holds; parts\n"
      "are at least 10 s of the show); 1 to 64",
      "needs a number from 1 to 64", false, "video"},
     [](Options& o, const char* v) { return set_whole(v, 1, 64, o.jobs); }},
    // A part of a video in parts tells its parent the frames it wrote.
    {{"progress-fd", 0, "FD", nullptr, "needs the number of an open file descriptor", false,
      "video"},
     [](Options& o, const char* v) { return set_inherited(v, o.progress_fd); }},
    // ... and makes its video in the parts' folder it was handed.
    {{"part-folder", 0, "FD", nullptr, "needs the number of an open folder", false, "video"},
     [](Options& o, const char* v) { return set_inherited(v, o.part_folder); }},
    {{"quiet", 'q', nullptr, "no progress on standard error", ""},
     [](Options& o, const char*) { return o.quiet = true; }},
    {{"verbose", 0, nullptr,
      "ffmpeg's own messages on standard error too (by\n"
      "default a failure quotes only its last line)",
      "", false, "video"},
     [](Options& o, const char*) { return o.verbose = true; }},
    {{"help", 'h', nullptr, "print this help and exit", ""},
     [](Options& o, const char*) { return o.help = true; }},
    {{"version", 0, nullptr, "print the program's name and version and exit", ""},
     [](Options& o, const char*) { return o.version = true; }},
};

}  // namespace

// The option list and the lines about what an option needs are built from OPTIONS, so a changed
// entry shows up here by itself. The prose around them is written by hand: scene names, exit
// statuses and the rules for outputs must be kept in step with the code, for example 64 and 74
// with EXIT_USAGE and EXIT_IO in output_file.cpp.
std::string usage_text() {
  return "Usage: lumapraxis-record [options]\n"
         "Plays the whole show headless on the emulated PC, as fast as the host\n"
         "computes, and writes what it showed.\n"
         "\n" +
         app::option_help(OPTIONS) + "\n" + app::needs_help(OPTIONS) +
         "\n"
         "Options take their value as --to intro+1 or --to=intro+1; -- ends them.\n"
         "TIME is emulated seconds from power-on (95.5) or seconds after a scene's\n"
         "start (geography+12.5; geography alone is its start). Scenes, in any\n"
         "case: intro, chemistry, geography, astronomy, math, city, finale, credits.\n"
         "Shot names and sheet labels write a moment as the shortest decimal (at\n"
         "most 3 decimals) that shows the same picture: geography+12.519 as\n"
         "geography+12.52.\n"
         "\n" +
         std::string(app::data_dir_help()) +
         "\n"
         "Outputs are checked before the show plays: each must be a new file or a\n"
         "regular file (a symbolic link to one is followed) in a folder that exists,\n"
         "none may be named twice or be one of the data files; as cp would, an older\n"
         "file is replaced only where it could be written in place (not read-only,\n"
         "nor another user's in a sticky folder such as /tmp). Each is written under\n"
         "a temporary name beside it and renamed when complete, so a failed or\n"
         "interrupted run never leaves a partial file under the real name.\n"
         "\n"
         "What the show writes goes to standard error, each line led by \"show: \";\n"
         "data files missing from the data folder are named before it plays.\n"
         "\n"
         "Exit status: the show's own (0 after a normal end, 1 or 255 after a fatal\n"
         "error); 64 for a mistake on the command line (or in\n"
         "LUMAPRAXIS_RECORD_MEMORY), 66 when the data files cannot be found, 69\n"
         "when ffmpeg or ffprobe is missing, 74 when an output cannot be written\n"
         "(also a video not whole on disk or that ffprobe did not answer about, or\n"
         "one whose encoder needs more memory than is available), 130 when\n"
         "interrupted (Ctrl+C, SIGTERM or SIGHUP).\n";
}

// The table's handlers write straight into `options` while the arguments are read. After a false
// return it may therefore hold the values of the arguments before the mistake, and only `error` is
// of use.
bool parse_options(int argc, char** argv, Options& options, std::string& error) {
  return app::parse_options(argc, argv, OPTIONS, options, error);
}

}  // namespace record
