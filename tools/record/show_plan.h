// SPDX-License-Identifier: MIT
// The plan the moments named on the command line ("95.5",
// "geography+12.5") are resolved against: the show's timeline (the scene
// starts, the first picture and the length of a run, timeline/timeline.h),
// known from a quick headless pass before the recording run.
#pragma once
#include <cstdint>
#include <string>

#include "hosts/headless/headless_host.h"
#include "timeline/time_arg.h"
#include "timeline/timeline.h"

namespace record {

using ShowPlan = player::Timeline;
using SceneStart = player::SceneStart;
using player::format_seconds;
using player::scene_at;

// The program of every run: loads the show's state and plays it.
int play_show();

// Runs the show headless once with nothing recorded and returns its plan.
ShowPlan plan_show(const headless::Options& run);

// The emulated time of `arg` in `plan` (scene names in any case); false
// with `error` set when the scene is unknown or the moment lies after the
// end of the run.
bool resolve_time(const player::TimeArg& arg, const ShowPlan& plan, uint64_t& time_ns,
                  std::string& error);

}  // namespace record
