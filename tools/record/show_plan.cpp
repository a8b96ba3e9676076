// Times given on the command line and the plan pass they resolve against.
#include "show_plan.h"

#include <cerrno>
#include <cstdlib>

#include "driver/demo.h"

namespace record {

namespace {

bool parse_offset(const std::string& text, uint64_t& ns) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !(seconds >= 0) || seconds > 1e9) return false;
  // Rounded to the nearest nanosecond, so "12.5" is 12500000000 exactly.
  ns = static_cast<uint64_t>(seconds * 1e9 + 0.5);
  return true;
}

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

bool parse_time_arg(const std::string& text, TimeArg& arg) {
  arg = TimeArg{};
  arg.text = text;
  if (text.empty()) return false;
  const char first = text[0];
  if ((first >= '0' && first <= '9') || first == '.') return parse_offset(text, arg.offset_ns);
  const size_t plus = text.find('+');
  arg.scene = text.substr(0, plus);
  for (char c : arg.scene)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  if (plus == std::string::npos) return true;
  return parse_offset(text.substr(plus + 1), arg.offset_ns);
}

bool resolve_time(const TimeArg& arg, const ShowPlan& plan, uint64_t& time_ns, std::string& error,
                  bool need_picture) {
  time_ns = arg.offset_ns;
  if (!arg.scene.empty()) {
    const SceneStart* start = nullptr;
    for (const SceneStart& s : plan.scenes) {
      if (s.name == arg.scene) {
        start = &s;
        break;
      }
    }
    if (start == nullptr) {
      error = "no scene named '" + arg.scene + "' in " + arg.text + " (scenes:";
      for (const SceneStart& s : plan.scenes) error += " " + s.name;
      error += ")";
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
