// SPDX-License-Identifier: MIT
// The plan pass and the times given on the command line resolved against it.
#include "show_plan.h"

#include "driver/demo.h"

namespace record {

int play_show() {
  demo_load();
  return demo_main();
}

ShowPlan plan_show(const headless::Options& run) {
  return player::make_timeline(run.config, play_show, {});
}

bool resolve_time(const player::TimeArg& arg, const ShowPlan& plan, uint64_t& time_ns,
                  std::string& error) {
  return player::resolve_moment(plan, arg.scene, arg.offset_ns, arg.text, time_ns, error);
}

}  // namespace record
