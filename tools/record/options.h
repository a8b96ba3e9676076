// SPDX-License-Identifier: MIT
// Command line of the recorder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "timeline/time_arg.h"

namespace record {

struct Options {
  std::string dump_path;  // --dump FILE: raw dump; empty: none
  bool timeline = false;  // --timeline: print the scene markers and the end
  bool start_time_given = false;
  uint32_t start_time = 0;  // --start-time SECONDS: calendar seconds at power-on
  std::string data_dir;     // --data DIR: folder of MAIN.FNT and data.001..006
  uint64_t stop_at_ns = 0;  // --stop-at SECONDS: end the show there (as a closed window); 0: never
  bool help = false;        // --help
  bool version = false;     // --version

  std::string video_path;   // --video FILE (.mp4, .webm, .gif, .mkv); empty: none
  std::string fps;          // --fps N: the video's frame rate; empty: the container's default
  std::string speed;        // --speed F: the video plays the show at F times its pace; empty: 1x
  bool size_given = false;  // --size WxH: video and shot size
  int width = 960, height = 720;
  struct Shot {
    player::TimeArg time;
    std::string path;  // from TIME=FILE; empty: the default name
  };
  std::vector<Shot> shots;               // --shot TIME[=FILE], repeatable
  std::string shot_prefix = "shot-";     // --shot-prefix PREFIX
  std::string sheet_path;                // --contact-sheet FILE.png
  uint64_t sheet_every_ns = 5000000000;  // --sheet-every SECONDS
  int sheet_columns = 8;                 // --sheet-columns N
  bool from_given = false, to_given = false;
  player::TimeArg from, to;  // --from TIME, --to TIME
  bool quiet = false;        // --quiet
  bool verbose = false;      // --verbose: ffmpeg's own messages too
  int jobs = 0;              // --jobs N: video parts encoded at once; 0: chosen by the cores
  int progress_fd = -1;      // --progress-fd FD: a part of a video telling its parent
  int part_folder = -1;      // --part-folder FD: the held folder a part's video is made in
};

// Parses the arguments; on a mistake writes one line to `error` and returns false.
bool parse_options(int argc, char** argv, Options& options, std::string& error);
// The text printed by --help.
std::string usage_text();

}  // namespace record
