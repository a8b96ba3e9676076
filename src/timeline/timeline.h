// SPDX-License-Identifier: MIT
// The show's timeline: where each scene starts, its first picture and where
// the show ends, for one calendar start time, known from a run of the show
// at full speed with nothing shown (the whole show takes a few hundredths of
// a second). The player seeks and names its screenshots by it; the recorder
// resolves the times of its command line against it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "timeline/time_arg.h"

namespace player {

struct SceneStart {
  uint64_t time_ns;
  std::string name;
};

struct Timeline {
  std::vector<SceneStart> scenes;  // in time order
  bool any_scanout = false;
  uint32_t first_scanout = 0;     // number of the first scanout
  uint64_t first_scanout_ns = 0;  // its emulated time
  uint64_t end_ns = 0;            // where the program ended
  int status = 0;                 // its exit status
};

// Runs `program` with `config` at full speed, nothing paced or shown, and
// returns its timeline; `fail_allocation` decides allocations as in the
// real runs, so a failing run has the same timeline. `tap`, when given,
// also hears the run's scanouts and scene markers (the web page's
// thumbnails).
Timeline make_timeline(const machine::Config& config, const std::function<int()>& program,
                       const std::function<bool(uint32_t, uint32_t)>& fail_allocation,
                       machine::Observer* tap = nullptr);

// The index of the scene playing at `time_ns` (the last one started at or
// before it), or -1 before the first.
int scene_index_at(const Timeline& timeline, uint64_t time_ns);

// The name of the scene playing at `time_ns` ("start" before the first)
// and the nanoseconds since it started.
std::string scene_at(const Timeline& timeline, uint64_t time_ns, uint64_t& since_ns);

// Whole seconds and `decimals` digits after the point, rounded down ("12.500").
std::string format_seconds(uint64_t ns, int decimals);

// Minutes, seconds and tenths, rounded down ("1:05.3").
std::string format_clock(uint64_t ns);

// The last retrace that starts at or before `time_ns`.
uint32_t retrace_at_or_before(uint64_t time_ns);

// The retrace whose scanout is the picture of moment `time_ns`, the same in
// every program: before the first scanout and at a scene's start the first
// picture at or after it (the scene's first picture), otherwise the last
// one at or before it.
uint32_t picture_retrace(const Timeline& timeline, uint64_t time_ns);

// A moment as written: a scene and the seconds into it (scene empty: the
// seconds from power-on).
struct MomentName {
  std::string scene;
  std::string seconds;
};

// How every program writes moment `time_ns` (displays, shot names, labels,
// links): the shortest decimal of at most three decimals, counted from the
// start of the scene playing then (from power-on before the first scene),
// whose moment has the same picture (picture_retrace) and lies in the run;
// of two as short, the nearer. Fed back to any program it shows the same picture.
MomentName name_moment(const Timeline& timeline, uint64_t time_ns);

// The same rule counted from power-on alone ("65.3").
std::string moment_seconds(const Timeline& timeline, uint64_t time_ns);

// name_moment as one argument: "geography+12.5", or "0.5" from power-on.
std::string moment_text(const Timeline& timeline, uint64_t time_ns);

// The name a screenshot at `time_ns` gets, the same in the player and the
// recorder: <prefix><scene>-<seconds>.png by name_moment, as
// shot-geography-12.5.png (<prefix><seconds>.png from power-on).
std::string shot_name(const Timeline& timeline, uint64_t time_ns,
                      const std::string& prefix = "shot-");

// The emulated time of `offset_ns` into the first start of scene `scene`
// (any case), or of `offset_ns` from power-on when `scene` is empty; false
// when the scene is not in the timeline. For the hosts' --from and links.
bool time_in_timeline(const Timeline& timeline, const std::string& scene, uint64_t offset_ns,
                      uint64_t& time_ns);

// The recorder's command line that writes the span from `from_ns` to
// `to_ns` of a run with `start_time` as a video (a loop, as clip.mp4),
// the moments written by moment_text.
std::string loop_record_command(const Timeline& timeline, uint32_t start_time, uint64_t from_ns,
                                uint64_t to_ns);

// The moment a command line names as `text` (`offset_ns` into scene
// `scene`, or from power-on when `scene` is empty), as time_in_timeline
// places it; false with a one-line `error` when the scene is not in the
// timeline or the moment lies after its end. The one rule of the window's
// and the recorder's times.
bool resolve_moment(const Timeline& timeline, const std::string& scene, uint64_t offset_ns,
                    const std::string& text, uint64_t& time_ns, std::string& error);

// The span a command line or an address names with --from A and --to B
// (null: power-on and the end), placed by resolve_moment: false with one
// line in `error`, naming the option at fault ("--from: ...", "--to
// must come after --from"), when one is not a moment of the run, or when
// B is not after A and it matters (`to` given, or `ordered`: a loop). The
// one rule of the window's, the page's and the recorder's spans.
bool resolve_span(const Timeline& timeline, const TimeArg* from, const TimeArg* to, bool ordered,
                  uint64_t& from_ns, uint64_t& to_ns, std::string& error);

}  // namespace player
