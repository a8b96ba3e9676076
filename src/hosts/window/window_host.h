// The window host: the emulated PC in an SDL2 window, its clock following
// the host clock.
#pragma once
#include <functional>
#include <string>

// Runs `program` in a 960x720 window, its DOS files read from `data_dir`;
// returns its exit status, 0 when the window is closed, or 2 when no display
// can be opened.
int window_host_run(const std::function<int()>& program, const std::string& data_dir = ".");
