// SPDX-License-Identifier: MIT
// The window host: the emulated PC in an SDL2 window, played by the player
// core (pause, seeks, frame steps, the on-screen display), its clock
// following the host clock.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// How a window run starts: the window program's options.
struct WindowRun {
  std::string data_dir = ".";     // the DOS files' folder
  bool start_time_given = false;  // else the host's calendar at launch
  uint32_t start_time = 0;        // calendar seconds at power-on
  std::string from_scene;         // --from: a scene's name ("" for power-on) ...
  uint64_t from_offset_ns = 0;    // ... and the time into it
  std::string from_text;          // ... as written, for messages
  bool from_given = false;
  bool paused = false;
  bool fullscreen = false;
  bool integer_scale = false;
  bool say_start_time = false;  // print the start time and the recorder's command once
};

// Plays `program` in a 960x720 window as `run` says; returns its exit
// status (after holding a failed ending on the screen until a key or a
// close), 0 when the window is closed while the show plays, 2 when no
// display can be opened, 64 (before a display is looked for) when --from
// names a scene the show does not play or a moment after its end.
int window_host_play(const std::function<int()>& program, const WindowRun& run);

// Runs `program` in the window, its DOS files read from `data_dir`, on the
// start time of window_host_test_setup when one is set (the tests' entry).
int window_host_run(const std::function<int()>& program, const std::string& data_dir = ".");
