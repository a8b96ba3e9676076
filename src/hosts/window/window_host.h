// SPDX-License-Identifier: MIT
// The window host: the emulated PC in an SDL2 window, played by the player
// core (pause, seeks, frame steps, the on-screen display), its clock
// following the host clock.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "timeline/time_arg.h"

// How a window run starts: the window program's options.
struct WindowRun {
  std::string data_dir = ".";     // the DOS files' folder
  bool start_time_given = false;  // else the host's calendar at launch
  uint32_t start_time = 0;        // calendar seconds at power-on
  player::TimeArg from;           // --from: where to start ...
  bool from_given = false;        // ... when given
  player::TimeArg to;             // --to: the loop's end ...
  bool to_given = false;          // ... when given
  bool loop = false;              // --loop: from --from (or power-on) to --to (or the end)
  bool paused = false;
  double speed = 1.0;          // --speed F: emulated seconds a real second
  std::string screenshot_dir;  // --screenshot-dir DIR: where `s` writes ("": the current folder)
  bool fullscreen = false;
  bool integer_scale = false;
  bool say_start_time = false;  // print the start time and the recorder's command once
};

// Plays `program` in a 960x720 window as `run` says; returns its exit
// status (after holding a failed ending on the screen until a key or a
// close), 0 when the window is closed while the show plays, 2 when no
// display can be opened, 64 (before a display is looked for) when --from
// names a scene the show does not play or a moment after its end, and
// when --to does so or a --loop's --to is not after its --from.
int window_host_play(const std::function<int()>& program, const WindowRun& run);

// Runs `program` in the window, its DOS files read from `data_dir`, on the
// start time of window_host_test_setup when one is set (the tests' entry).
int window_host_run(const std::function<int()>& program, const std::string& data_dir = ".");
