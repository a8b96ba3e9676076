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

bool resolve_time(const app::TimeArg& arg, const ShowPlan& plan, uint64_t& time_ns,
                  std::string& error) {
  if (!player::time_in_timeline(plan, arg.scene, arg.offset_ns, time_ns)) {
    error = "'" + arg.text + "' is not a time (no scene named '" + arg.scene +
            "'): " + app::TIME_FORMS + "; scenes:";
    for (const SceneStart& s : plan.scenes) error += " " + s.name;
    return false;
  }
  if (time_ns > plan.end_ns) {
    error = arg.text + " is outside the run (0 s to " + format_seconds(plan.end_ns, 3) + " s)";
    return false;
  }
  return true;
}

}  // namespace record
