// The plan the moments named on the command line ("95.5",
// "geography+12.5") are resolved against: the scene starts and the length of
// a run, known from a quick headless pass before the recording run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/time_arg.h"
#include "hosts/headless/headless_host.h"

namespace record {

struct SceneStart {
  uint64_t time_ns;
  std::string name;
};

// What a pass of the show told: where each scene starts, the first picture
// and the end.
struct ShowPlan {
  std::vector<SceneStart> scenes;
  uint64_t first_scanout_ns = 0;
  bool any_scanout = false;
  uint64_t end_ns = 0;
};

// The program of every run: loads the show's state and plays it.
int play_show();

// Runs the show headless once with nothing recorded and returns its plan.
ShowPlan plan_show(const headless::Options& run);

// The emulated time of `arg` in `plan` (scene names in any case); false
// with `error` set when the scene is unknown or the moment lies after the end of the run, or, when
// `need_picture`, before its first picture.
bool resolve_time(const app::TimeArg& arg, const ShowPlan& plan, uint64_t& time_ns,
                  std::string& error, bool need_picture = true);

// The scene playing at `time_ns` (the last one started at or before it;
// "start" before the first) and the seconds since it started.
void scene_at(const ShowPlan& plan, uint64_t time_ns, std::string& scene, uint64_t& since_ns);

// Seconds with `decimals` digits after the point, rounded down ("12.500").
std::string format_seconds(uint64_t ns, int decimals);

}  // namespace record
