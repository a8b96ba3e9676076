// SPDX-License-Identifier: MIT
// The timeline run and the names and numbers derived from it.
#include "timeline/timeline.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "timeline/time_arg.h"

namespace player {

namespace {

// Hears the scene markers, the first picture and the end.
class TimelineObserver final : public machine::Observer {
 public:
  // Holds references to the timeline and the fail function, so both must outlive the observer; tap
  // may be null.
  TimelineObserver(Timeline& timeline, const std::function<bool(uint32_t, uint32_t)>& fail,
                   machine::Observer* tap)
      : timeline_(timeline), fail_(fail), tap_(tap) {}
  void scanout(const machine::Scanout& s) override {
    if (tap_ != nullptr) tap_->scanout(s);
    // Only the first scanout is kept, but the tap above hears every one.
    if (timeline_.any_scanout) return;
    timeline_.any_scanout = true;
    timeline_.first_scanout = s.number;
    timeline_.first_scanout_ns = s.time_ns;
  }
  void scene(uint64_t time_ns, const char* name) override {
    if (tap_ != nullptr) tap_->scene(time_ns, name);
    // Appended as the markers arrive; scene_index_at relies on the resulting time order.
    timeline_.scenes.push_back(SceneStart{time_ns, name});
  }
  bool fail_allocation(uint32_t index, uint32_t bytes) override {
    // An empty function lets every allocation through.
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
  // Works on a copy so that the caller's config keeps its own echo setting.
  machine::Config quiet = config;
  quiet.echo_stdout = false;
  TimelineObserver observer(timeline, fail_allocation, tap);
  machine::run(quiet, observer, program);
  return timeline;
}

int scene_index_at(const Timeline& timeline, uint64_t time_ns) {
  int index = -1;
  // Stops at the first scene that starts later, so of two scenes with the same start the later
  // entry wins.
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
  since_ns = time_ns - s.time_ns;
  return s.name;
}

// Cuts ns down to whole units of the last decimal, then splits these at the point: 12500000000
// with 3 decimals is 12500 units, printed as 12 and 500. decimals must be 0 to 9, as a tenth
// division would make unit 0.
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
    std::snprintf(text, sizeof text, "%llu.%0*llu", static_cast<unsigned long long>(units / scale),
                  decimals, static_cast<unsigned long long>(units % scale));
  }
  return text;
}

std::string format_clock(uint64_t ns) {
  // 65370000000 ns is 653 tenths: 653 / 600 gives 1 minute, 65 % 60 gives 05 and the last digit 3,
  // so "1:05.3".
  const uint64_t tenths = ns / 100000000;
  char text[40];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60),
                static_cast<unsigned long long>(tenths % 10));
  return text;
}

uint32_t retrace_at_or_before(uint64_t time_ns) {
  const double period_ns = 1e9 * static_cast<double>(machine::DOTS_PER_FRAME) /
                           static_cast<double>(machine::DOT_CLOCK_HZ);
  // A floating-point estimate that may miss by a retrace near a boundary; the two loops below
  // settle it against the exact integer start times.
  uint64_t k = static_cast<uint64_t>(static_cast<double>(time_ns) / period_ns);
  while (k > 0 && machine::retrace_start_ns(k) > time_ns) --k;
  while (machine::retrace_start_ns(k + 1) <= time_ns) ++k;
  return static_cast<uint32_t>(k);
}

uint32_t picture_retrace(const Timeline& timeline, uint64_t time_ns) {
  if (timeline.any_scanout && time_ns < timeline.first_scanout_ns) return timeline.first_scanout;
  const uint32_t k = retrace_at_or_before(time_ns);
  // Only a moment exactly at a scene's start moves on to the next retrace, and only if the current
  // one began earlier; a retrace starting at that very moment is already the scene's first
  // picture.
  for (const SceneStart& s : timeline.scenes)
    if (s.time_ns == time_ns && machine::retrace_start_ns(k) < time_ns) return k + 1;
  return k;
}

namespace {

// The shortest decimal of at most three decimals counted from `base` whose
// moment, within [low, high], has picture `picture` (of two as short, the
// nearer to `time_ns`); false when none.
bool shortest_decimal(const Timeline& timeline, uint64_t time_ns, uint64_t base, uint64_t low,
                      uint64_t high, uint32_t picture, std::string& seconds) {
  // Keeps low - base from wrapping below zero.
  low = std::max(low, base);
  // Tries whole seconds first, then finer steps, and stops at the first precision with a match.
  // With base 10 s, moment 12.497 s and a span of 12.47 to 12.525 s, whole seconds give no
  // candidate in the span; tenths give 12.5 s, written "2.5" if its picture is the same.
  for (int decimals = 0; decimals <= 3 && low <= high; ++decimals) {
    uint64_t step = 1000000000;
    for (int d = 0; d < decimals; ++d) step /= 10;
    bool found = false;
    uint64_t best = 0, best_distance = 0;
    // The division rounds down, so the first candidate may lie before low; the test below skips
    // it.
    for (uint64_t m = (low - base) / step; base + m * step <= high; ++m) {
      const uint64_t t = base + m * step;
      if (t < low || picture_retrace(timeline, t) != picture) continue;
      const uint64_t distance = t > time_ns ? t - time_ns : time_ns - t;
      // The strict comparison keeps the earlier of two equally near candidates.
      if (!found || distance < best_distance) {
        best = t;
        best_distance = distance;
      }
      found = true;
    }
    if (found) {
      seconds = format_seconds(best - base, decimals);
      return true;
    }
  }
  return false;
}

// Candidates lie within two retraces of the moment, and in the run.
void candidate_span(const Timeline& timeline, uint64_t time_ns, uint64_t& low, uint64_t& high) {
  // The start of retrace 1 serves as the length of one period.
  const uint64_t reach_ns = 2 * machine::retrace_start_ns(1);
  // Clamped at 0 because the times are unsigned.
  low = time_ns > reach_ns ? time_ns - reach_ns : 0;
  // The end of the run caps the span, but a moment past the end still keeps itself inside it.
  high = std::min(std::max(timeline.end_ns, time_ns), time_ns + reach_ns);
}

}  // namespace

MomentName name_moment(const Timeline& timeline, uint64_t time_ns) {
  const uint32_t picture = picture_retrace(timeline, time_ns);
  const int here = scene_index_at(timeline, time_ns);
  uint64_t low = 0, high = 0;
  candidate_span(timeline, time_ns, low, high);
  // In the scene playing, else (a moment just after a scene's start that
  // still shows the scene before's last picture) in the scene before.
  MomentName name;
  // Index -1 stands for counting from power-on: with here at 0 the loop tries scene 0, then
  // power-on; with here at -1 it tries power-on alone.
  for (int i = here; i >= here - 1 && i >= -1; --i) {
    const uint64_t base = i >= 0 ? timeline.scenes[static_cast<size_t>(i)].time_ns : 0;
    uint64_t end = high;
    // Ends the search one nanosecond before the next scene, so that a name never counts past the
    // end of its own scene.
    if (static_cast<size_t>(i + 1) < timeline.scenes.size())
      end = std::min(end, timeline.scenes[static_cast<size_t>(i + 1)].time_ns - 1);
    if (!shortest_decimal(timeline, time_ns, base, low, end, picture, name.seconds)) continue;
    if (i >= 0) name.scene = timeline.scenes[static_cast<size_t>(i)].name;
    return name;
  }
  // No millisecond lands there (a picture shorter than one): to the nanosecond.
  uint64_t since = time_ns;
  if (here >= 0) {
    name.scene = timeline.scenes[static_cast<size_t>(here)].name;
    since -= timeline.scenes[static_cast<size_t>(here)].time_ns;
  }
  // Nine decimals make the unit one nanosecond, so nothing is rounded away.
  name.seconds = format_seconds(since, 9);
  return name;
}

// Scene starts do not bound the search here as they do in name_moment, since the base is always
// power-on; the fallback is again the exact nanosecond.
std::string moment_seconds(const Timeline& timeline, uint64_t time_ns) {
  uint64_t low = 0, high = 0;
  candidate_span(timeline, time_ns, low, high);
  std::string seconds;
  if (!shortest_decimal(timeline, time_ns, 0, low, high, picture_retrace(timeline, time_ns),
                        seconds))
    seconds = format_seconds(time_ns, 9);
  return seconds;
}

std::string moment_text(const Timeline& timeline, uint64_t time_ns) {
  const MomentName name = name_moment(timeline, time_ns);
  // The plus sign is the separator at which parse_time_arg splits, so the text can be given back
  // as an argument.
  return name.scene.empty() ? name.seconds : name.scene + "+" + name.seconds;
}

std::string shot_name(const Timeline& timeline, uint64_t time_ns, const std::string& prefix) {
  const MomentName name = name_moment(timeline, time_ns);
  return prefix + (name.scene.empty() ? "" : name.scene + "-") + name.seconds + ".png";
}

// The moments are written relative to this timeline's scene starts, so start_time must be the one
// the timeline was made with.
std::string loop_record_command(const Timeline& timeline, uint32_t start_time, uint64_t from_ns,
                                uint64_t to_ns) {
  return "lumapraxis-record --start-time " + std::to_string(start_time) + " --from " +
         moment_text(timeline, from_ns) + " --to " + moment_text(timeline, to_ns) +
         " --video clip.mp4";
}

bool time_in_timeline(const Timeline& timeline, const std::string& scene, uint64_t offset_ns,
                      uint64_t& time_ns) {
  if (scene.empty()) {
    time_ns = offset_ns;
    return true;
  }
  // The first scene of that name wins when a name occurs twice. time_ns stays untouched when none
  // matches, and the result is not checked against the end of the run.
  for (const SceneStart& s : timeline.scenes) {
    if (s.name.size() != scene.size()) continue;
    bool same = true;
    // Equal lengths were checked above, so one index fits both names; the casts are needed because
    // tolower is undefined for negative char values.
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
    error = "'" + text + "' is not a time (no scene named '" + scene + "'): " + player::TIME_FORMS +
            "; scenes:";
    for (const SceneStart& s : timeline.scenes) error += " " + s.name;
    return false;
  }
  // The end itself still counts as inside the run. time_ns has been written by now, so callers
  // must go by the return value.
  if (time_ns > timeline.end_ns) {
    error = text + " is outside the run (0 s to " + format_seconds(timeline.end_ns, 3) + " s)";
    return false;
  }
  return true;
}

bool resolve_span(const Timeline& timeline, const TimeArg* from, const TimeArg* to, bool ordered,
                  uint64_t& from_ns, uint64_t& to_ns, std::string& error) {
  // The defaults span the whole run and stay in force for each option that is null.
  from_ns = 0;
  to_ns = timeline.end_ns;
  std::string why;
  if (from != nullptr &&
      !resolve_moment(timeline, from->scene, from->offset_ns, from->text, from_ns, why)) {
    error = "--from: " + why;
    return false;
  }
  if (to != nullptr && !resolve_moment(timeline, to->scene, to->offset_ns, to->text, to_ns, why)) {
    error = "--to: " + why;
    return false;
  }
  // With neither `to` nor `ordered`, a from equal to the end passes and gives an empty span; with
  // either one, equal times are refused.
  if ((to != nullptr || ordered) && to_ns <= from_ns) {
    // Without from the span starts at 0, so a `to` of 0 s gets the message about the start of the
    // run.
    error = from != nullptr ? "--to must come after --from"
                            : "--to must come after the start of the run (0 s)";
    return false;
  }
  return true;
}

}  // namespace player
