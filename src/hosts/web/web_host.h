// SPDX-License-Identifier: MIT
// The web host: the emulated PC compiled to WebAssembly, played by the
// player core (pause, seek, frame steps, the keys) with its pictures on the
// page's canvas and its clock following the browser's clock.
// Built only by the emscripten build.
#pragma once
#include <cstdint>
#include <functional>

// What the page asks for, from the parameters of its address (the page
// passes them to the program as arguments).
struct WebOptions {
  bool start_time_given = false;  // --start-time SECONDS: replay a run, as the recorder does
  uint32_t start_time = 0;        // calendar seconds at power-on when given
  const char* without = nullptr;  // --without NAME: the data file to leave out, or null
  int64_t fail_allocation = -1;   // --fail-allocation N: make allocation N fail, or -1
  bool timeline_only = false;     // --timeline: make the timeline and thumbnails only
};

// Reads `--start-time SECONDS`, `--without NAME`, `--fail-allocation N` and
// `--timeline`; false on anything else (the show then plays with the
// defaults).
bool web_parse_arguments(int argc, char** argv, WebOptions& options);

// Folder of the data files packaged with the page.
constexpr const char* WEB_DATA_DIR = "/data";

// Plays `program` in the page through the player core: waits until the page
// lets the show start, goes to the page's deep link, and plays until the
// show ends with a non-zero status (held until a key first); returns that
// status. A normal end stays on its last picture, where Play again or a seek
// starts the show anew. The timeline comes from the page meanwhile (made by
// a second instance of the program in a worker, the first picture does not
// wait for it).
// With `timeline_only` (that worker's instance) it runs the show once at
// full speed instead and tells the page the timeline and the thumbnails
// of the seek bar; returns 0.
int web_host_run(const WebOptions& options, const std::function<int()>& program);
