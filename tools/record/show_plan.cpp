// The plan pass and the times given on the command line resolved against it.
#include "show_plan.h"

#include <strings.h>

#include "driver/demo.h"

namespace record {

namespace {

class PlanListener final : public machine::Observer {
 public:
  explicit PlanListener(ShowPlan& plan) : plan_(plan) {}
  void scanout(const machine::Scanout& s) override {
    if (plan_.any_scanout) return;
    plan_.any_scanout = true;
    plan_.first_scanout_ns = s.time_ns;
  }
  void scene(uint64_t time_ns, const char* name) override {
    plan_.scenes.push_back(SceneStart{time_ns, name});
  }
  void end(uint64_t time_ns, int status) override {
    (void)status;
    plan_.end_ns = time_ns;
  }

 private:
  ShowPlan& plan_;
};

}  // namespace

int play_show() {
  demo_load();
  return demo_main();
}

ShowPlan plan_show(const headless::Options& run) {
  ShowPlan plan;
  PlanListener listener(plan);
  headless::run(run, listener, play_show);
  return plan;
}

bool resolve_time(const app::TimeArg& arg, const ShowPlan& plan, uint64_t& time_ns,
                  std::string& error, bool need_picture) {
  time_ns = arg.offset_ns;
  if (!arg.scene.empty()) {
    const SceneStart* start = nullptr;
    for (const SceneStart& s : plan.scenes) {
      if (strcasecmp(s.name.c_str(), arg.scene.c_str()) == 0) {
        start = &s;
        break;
      }
    }
    if (start == nullptr) {
      error = "'" + arg.text + "' is not a time (no scene named '" + arg.scene +
              "'): " + app::TIME_FORMS + "; scenes:";
      for (const SceneStart& s : plan.scenes) error += " " + s.name;
      return false;
    }
    time_ns += start->time_ns;
  }
  if (time_ns > plan.end_ns ||
      (need_picture && (!plan.any_scanout || time_ns < plan.first_scanout_ns))) {
    const uint64_t first = need_picture ? plan.first_scanout_ns : 0;
    error = arg.text +
            (need_picture ? " is outside the pictures of the run (" : " is outside the run (") +
            format_seconds(first, 3) + " s to " + format_seconds(plan.end_ns, 3) + " s)";
    return false;
  }
  return true;
}

void scene_at(const ShowPlan& plan, uint64_t time_ns, std::string& scene, uint64_t& since_ns) {
  scene = "start";
  since_ns = time_ns;
  for (const SceneStart& s : plan.scenes) {
    if (s.time_ns > time_ns) break;
    scene = s.name;
    since_ns = time_ns - s.time_ns;
  }
}

std::string format_seconds(uint64_t ns, int decimals) {
  uint64_t unit = 1000000000;
  for (int i = 0; i < decimals; ++i) unit /= 10;
  const uint64_t units = ns / unit;
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string out = std::to_string(units / scale);
  if (decimals > 0) {
    std::string frac = std::to_string(units % scale);
    out += "." + std::string(static_cast<size_t>(decimals) - frac.size(), '0') + frac;
  }
  return out;
}

}  // namespace record
