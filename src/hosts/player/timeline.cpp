// SPDX-License-Identifier: MIT
// The timeline run and the names and numbers derived from it.
#include "hosts/player/timeline.h"

#include <cctype>
#include <cstdio>

#include "app/time_arg.h"

namespace player {

namespace {

// Hears the scene markers, the first picture and the end.
class TimelineObserver final : public machine::Observer {
 public:
  // Keeps references, not copies, so the timeline and the allocation callback must outlive the
  // observer; tap may be null.
  TimelineObserver(Timeline& timeline, const std::function<bool(uint32_t, uint32_t)>& fail,
                   machine::Observer* tap)
      : timeline_(timeline), fail_(fail), tap_(tap) {}
  void scanout(const machine::Scanout& s) override {
    if (tap_ != nullptr) tap_->scanout(s);
    // The tap has already been given this scanout, so the early return keeps only the first one in
    // the timeline without hiding later ones from the tap.
    if (timeline_.any_scanout) return;
    timeline_.any_scanout = true;
    timeline_.first_scanout = s.number;
    timeline_.first_scanout_ns = s.time_ns;
  }
  void scene(uint64_t time_ns, const char* name) override {
    if (tap_ != nullptr) tap_->scene(time_ns, name);
    timeline_.scenes.push_back(SceneStart{time_ns, name});
  }
  bool fail_allocation(uint32_t index, uint32_t bytes) override {
    // An empty std::function throws when called, so it is tested first; with none given, no
    // allocation is made to fail.
    return fail_ && fail_(index, bytes);
  }
  void end(uint64_t time_ns, int status) override {
    timeline_.end_ns = time_ns;
    timeline_.status = status;
  }

 private:
  Timeline& timeline_;
  const std::function<bool(uint32_t, uint32_t)>& fail_;
  machine::Observer* tap_;
};

}  // namespace

Timeline make_timeline(const machine::Config& config, const std::function<int()>& program,
                       const std::function<bool(uint32_t, uint32_t)>& fail_allocation,
                       machine::Observer* tap) {
  Timeline timeline;
  // The caller's configuration is const and stays as it was; only this copy has its echo turned
  // off.
  machine::Config quiet = config;
  quiet.echo_stdout = false;
  TimelineObserver observer(timeline, fail_allocation, tap);
  machine::run(quiet, observer, program);
  return timeline;
}

// Gives the last scene that starts at or before the time, or -1 ahead of the first. With starts at
// 2 s and 5 s, 1 s gives -1 and 5 s gives 1. The loop stops at the first later start, so scenes
// must be in time order.
int scene_index_at(const Timeline& timeline, uint64_t time_ns) {
  int index = -1;
  for (size_t i = 0; i < timeline.scenes.size() && timeline.scenes[i].time_ns <= time_ns; ++i)
    index = static_cast<int>(i);
  return index;
}

std::string scene_at(const Timeline& timeline, uint64_t time_ns, uint64_t& since_ns) {
  const int i = scene_index_at(timeline, time_ns);
  if (i < 0) {
    since_ns = time_ns;
    return "start";
  }
  const SceneStart& s = timeline.scenes[static_cast<size_t>(i)];
  // Cannot wrap below zero, since the scene found starts no later than time_ns.
  since_ns = time_ns - s.time_ns;
  return s.name;
}

// Cuts off rather than rounds: 1999999999 ns with 3 decimals makes unit 1000000, units 1999 and
// the text "1.999". decimals must be 0 to 9, as a tenth would bring unit to 0 and divide by it.
std::string format_seconds(uint64_t ns, int decimals) {
  uint64_t unit = 1000000000;
  for (int d = 0; d < decimals; ++d) unit /= 10;
  const uint64_t units = ns / unit;
  uint64_t scale = 1;
  for (int d = 0; d < decimals; ++d) scale *= 10;
  char text[48];
  if (decimals == 0) {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(units));
  } else {
    // The fraction is padded with zeros to its full width, so 2005 thousandths read "2.005" and
    // not "2.5".
    std::snprintf(text, sizeof text, "%llu.%0*llu", static_cast<unsigned long long>(units / scale),
                  decimals, static_cast<unsigned long long>(units % scale));
  }
  return text;
}

std::string format_clock(uint64_t ns) {
  // Tenths are cut off too, and minutes run on past 59: 754380000000 ns is 7543 tenths, shown as
  // "12:34.3".
  const uint64_t tenths = ns / 100000000;
  char text[40];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60),
                static_cast<unsigned long long>(tenths % 10));
  return text;
}

std::string shot_name(const Timeline& timeline, uint64_t time_ns, const std::string& prefix) {
  uint64_t since = 0;
  const std::string scene = scene_at(timeline, time_ns, since);
  return prefix + scene + "-" + format_seconds(since, 3) + ".png";
}

// Without a scene the offset counts from time zero. Otherwise the first scene of that name, in any
// case, is taken; the offset may reach beyond that scene, and time_ns is left alone when none
// matches.
bool time_in_timeline(const Timeline& timeline, const std::string& scene, uint64_t offset_ns,
                      uint64_t& time_ns) {
  if (scene.empty()) {
    time_ns = offset_ns;
    return true;
  }
  for (const SceneStart& s : timeline.scenes) {
    // Equal lengths let the loop below index both names by one counter.
    if (s.name.size() != scene.size()) continue;
    bool same = true;
    for (size_t i = 0; i < scene.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(s.name[i])) ==
             std::tolower(static_cast<unsigned char>(scene[i]));
    if (!same) continue;
    time_ns = s.time_ns + offset_ns;
    return true;
  }
  return false;
}

bool resolve_moment(const Timeline& timeline, const std::string& scene, uint64_t offset_ns,
                    const std::string& text, uint64_t& time_ns, std::string& error) {
  if (!time_in_timeline(timeline, scene, offset_ns, time_ns)) {
    error = "'" + text + "' is not a time (no scene named '" + scene + "'): " + app::TIME_FORMS +
            "; scenes:";
    for (const SceneStart& s : timeline.scenes) error += " " + s.name;
    return false;
  }
  // The end itself is still accepted. On this failure time_ns has already been written, so callers
  // should use it only after true.
  if (time_ns > timeline.end_ns) {
    error = text + " is outside the run (0 s to " + format_seconds(timeline.end_ns, 3) + " s)";
    return false;
  }
  return true;
}

}  // namespace player
