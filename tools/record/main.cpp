// SPDX-License-Identifier: MIT
// lumapraxis-record: plays the whole show headless on the emulated PC and
// writes what it showed (raw dump, timeline, video, still pictures).
//
// A recording goes in five steps: read the command line, plan the run (a
// quick pass tells the scene starts, against which times are resolved),
// check every output, attach the outputs to the run and play it, then
// finish the outputs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/data_dir.h"
#include "app/data_files.h"
#include "app/options_table.h"
#include "dump_writer.h"
#include "hosts/headless/headless_host.h"
#include "listeners.h"
#include "lumapraxis/version.h"
#include "options.h"
#include "os/os.h"
#include "output_file.h"
#include "progress.h"
#include "range_filter.h"
#include "show_plan.h"
#include "show_text.h"
#include "stills.h"
#include "timeline.h"
#include "video_parts.h"
#include "video_writer.h"

namespace {

constexpr const char* PROGRAM = "lumapraxis-record";
constexpr int EXIT_USAGE = 64;
constexpr int EXIT_NO_INPUT = 66;
constexpr int EXIT_UNAVAILABLE = 69;
constexpr int EXIT_IO = 74;
constexpr int EXIT_INTERRUPTED = 130;

// Ends the show at its next platform call once Ctrl+C (SIGTERM, SIGHUP) came, so
// the outputs can be closed or removed instead of left half-written.
class InterruptWatch final : public machine::Observer {
 public:
  bool quit_requested() override { return os::interrupted(); }
};

void fail(const std::string& message) {
  record::end_bar_line();
  std::fprintf(stderr, "%s: %s\n", PROGRAM, app::printable(message).c_str());
}

// A mistake on the command line found after it was read: one line, where the help is, 64.
int usage_error(const std::string& message) {
  app::print_usage_error(PROGRAM, message);
  return EXIT_USAGE;
}

struct PlannedShot {
  size_t picture;  // number in the grabber
  std::string path;
  int folder = -1;     // its destination's folder (one of Recording::shot_folders)
  std::string target;  // its destination's name there
};

// One recording: what was asked, the plan and the outputs attached to the run.
struct Recording {
  record::Options options;
  headless::Options run;
  bool writes_files = false;
  bool bar = false;  // a progress bar on a terminal
  const char* argv0 = nullptr;
  record::ShowPlan plan;
  uint64_t from_ns = 0, to_ns = UINT64_MAX;
  uint64_t range_end = 0;  // to_ns, or the end of the run when sooner

  record::Grabber grabber;
  std::vector<PlannedShot> shots;
  record::SheetLayout layout;
  std::vector<record::SheetCell> cells;
  std::vector<size_t> cell_pictures;
  int part_count = 1;
  uint64_t memory = 0;  // what the video's encoders may take (0: not known)

  record::Listeners listeners;
  InterruptWatch interrupt_watch;
  record::FrameRate rate;    // of the video
  record::FrameRate sample;  // the frames a second of emulated time the video samples
  std::string written_as;    // what the end record calls the video's frames
  record::VideoWriter video;
  record::VideoParts parts;
  record::DumpWriter dump;
  std::optional<record::RangeFilter> dump_range;
  record::Timeline timeline;
  std::optional<record::ShowText> show_text;
  std::optional<record::Progress> progress;
  // The outputs in place under their names, as an interrupt in the last
  // step may leave some written and others not.
  std::vector<std::string> written;
  size_t shots_written = 0;  // the first ones of `shots`
  // The contact sheet's file, held in its folder from the start as the
  // video's and the dump's are.
  record::TempFile sheet;

  Recording() = default;
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  // The shots' folders, held from the start of the run, each once by its name.
  std::map<std::string, int> shot_folders;

  ~Recording() {
    record::discard_temp(sheet);
    for (auto& [name, fd] : shot_folders) os::close(fd);
  }
};

// Checks what the command line alone tells about the video and takes its
// frame rate; 0 or a status.
int check_video_options(const record::Options& options, record::FrameRate& rate,
                        record::FrameRate& sample) {
  if (options.video_path.empty()) return 0;
  record::VideoFormat format{};
  if (!record::video_format_for(options.video_path, format))
    return usage_error("--video needs a file ending in .mkv, .mp4, .webm or .gif: " +
                       options.video_path);
  std::string error;
  if (!record::video_frame_rate(options.fps, format, rate, error) ||
      !record::sampling_rate(options.speed, rate, sample, error))
    return usage_error(error);
  if ((format == record::VideoFormat::mp4 || format == record::VideoFormat::webm) &&
      options.size_given && (options.width % 2 != 0 || options.height % 2 != 0))
    return usage_error(
        "--size needs an even width and height for .mp4 and .webm video (4:2:0 colour)");
  return 0;
}

// True when some scanout of the run falls in [from_ns, range_end).
bool range_shows_a_picture(const Recording& r) {
  if (!r.plan.any_scanout) return false;
  const uint64_t start = std::max(r.from_ns, r.plan.first_scanout_ns);
  for (uint64_t k = 0; machine::retrace_start_ns(k) < r.range_end; ++k)
    if (machine::retrace_start_ns(k) >= start) return true;
  return false;
}

// A video whose frame rate leaves no frame in the range is refused before
// the run (ffmpeg cannot write a video of none); 0 or 64.
int check_video_frames(const Recording& r) {
  if (r.options.video_path.empty()) return 0;
  // Frame k is k / rate s after power-on, the power-on screen before the
  // first picture.
  const uint64_t first =
      record::frame_time_ns(r.sample, record::first_frame_at(r.sample, r.from_ns));
  if (!r.plan.any_scanout || first < r.range_end) return 0;
  const std::string fps =
      r.options.fps.empty()
          ? "the default frame rate of " +
                record::format_seconds(r.rate.num * 1000000000 / r.rate.den, 3) + " a second"
          : "--fps " + r.options.fps;
  const std::string speed = r.options.speed.empty() ? "" : " at --speed " + r.options.speed;
  return usage_error(fps + speed + " gives no frame in the range " +
                     record::format_seconds(r.from_ns, 3) + " s to " +
                     record::format_seconds(r.range_end, 3) +
                     " s (frame k is k * speed / fps s after power-on); nothing to write");
}

// How many recorders encode the video at once (video_parts.h): one for a
// GIF, a part or a short video, and no more than the memory holds; 0 when
// not even one fits.
int video_part_count(const Recording& r) {
  const record::Options& o = r.options;
  if (o.video_path.empty() || o.progress_fd >= 0) return 1;
  record::VideoFormat format{};
  record::video_format_for(o.video_path, format);
  const int cores = os::usable_cores();
  const uint64_t fit =
      r.memory == 0 ? 1 : r.memory / record::part_memory_bytes(format, o.width, o.height, cores);
  if (format == record::VideoFormat::gif || fit == 0) return fit == 0 ? 0 : 1;
  const int jobs = o.jobs != 0 ? o.jobs : std::clamp(cores / 2, 1, 4);
  const uint64_t seconds = r.range_end > r.from_ns ? (r.range_end - r.from_ns) / 1000000000 : 0;
  return std::max(1, static_cast<int>(std::min({static_cast<uint64_t>(jobs), seconds / 10, fit})));
}

// Says that one encoder of the video does not fit in the memory available.
void fail_memory(const Recording& r) {
  const record::Options& o = r.options;
  record::VideoFormat format{};
  record::video_format_for(o.video_path, format);
  const int cores = os::usable_cores();
  const auto mib = [](uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; };
  fail("--video " + o.video_path + " at " + std::to_string(o.width) + "x" +
       std::to_string(o.height) + " needs about " +
       mib(record::part_memory_bytes(format, o.width, o.height, cores)) + " of memory to encode; " +
       mib(r.memory) + " is available (a smaller --size needs less)");
}

// Names the data files the folder lacks or holds damaged; the show still
// runs, as it would on DOS, and says itself what it could not open.
void warn_of_missing_data_files(const Recording& r) {
  if (r.options.progress_fd >= 0) return;
  const std::string& dir = r.run.config.data_dir;
  for (const std::string& fault : app::data_file_faults(dir))
    fail("warning: in the data folder " + dir + ", " + fault);
  const std::vector<std::string> missing = app::missing_data_files(dir);
  if (missing.empty()) return;
  std::string names;
  for (const std::string& m : missing) names += (names.empty() ? "" : ", ") + m;
  fail("warning: the data folder " + dir + " lacks " + names);
}

// The contact sheet and the screen pictures kept for its thumbnails must
// fit in memory (at most SHEET_MEMORY_BYTES together) and in a PNG file that
// libpng writes and common readers open (at most PNG_SIDE_LIMIT pixels a
// side, libpng's default bound); 0 or a status, told before the run.
constexpr uint64_t SHEET_MEMORY_BYTES = uint64_t{1} << 30;
constexpr int PNG_SIDE_LIMIT = 1000000;

int check_sheet_size(const Recording& r) {
  int w = 0, h = 0;
  record::sheet_size(r.layout, r.cells.size(), w, h);
  const uint64_t screen_bytes = uint64_t{record::SCREEN_W} * record::SCREEN_H * 3;
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(w)} * static_cast<uint32_t>(h) * 3 +
                         r.cells.size() * screen_bytes;
  if (w <= PNG_SIDE_LIMIT && h <= PNG_SIDE_LIMIT && bytes <= SHEET_MEMORY_BYTES) return 0;
  return usage_error("--contact-sheet of " + std::to_string(r.cells.size()) +
                     " thumbnails would be " + std::to_string(w) + "x" + std::to_string(h) +
                     " pixels and take " + std::to_string(bytes >> 20) + " MiB; the bound is " +
                     std::to_string(PNG_SIDE_LIMIT) + " pixels a side and " +
                     std::to_string(SHEET_MEMORY_BYTES >> 20) +
                     " MiB (a larger --sheet-every gives fewer)");
}

// The data folder: --data as given (a folder lacking files is played as it
// would be on DOS, after the warning), else the first place of the lookup
// that holds MAIN.FNT. 0 or a status.
int choose_data_dir(Recording& r, const char* argv0) {
  const app::DataLookup lookup = app::find_data_dir(app::data_places(r.options.data_dir, argv0));
  if (!lookup.dir.empty() || !r.options.data_dir.empty()) {
    r.run.config.data_dir = lookup.dir.empty() ? r.options.data_dir : lookup.dir;
    return 0;
  }
  fail(app::data_dir_error(lookup));
  return EXIT_NO_INPUT;
}

// True when the run prints its timeline: asked for, or no file is written.
bool prints_timeline(const Recording& r) {
  return r.options.timeline || !r.writes_files;
}

// Runs the plan pass when a later step needs it, resolves the range, the
// shots and the contact sheet, and sets when the run ends. 0 or a status.
int plan_recording(Recording& r) {
  const record::Options& o = r.options;
  r.writes_files =
      !o.dump_path.empty() || !o.video_path.empty() || !o.shots.empty() || !o.sheet_path.empty();
  if (o.start_time_given) r.run.config.start_time = o.start_time;
  r.run.config.stop_at_ns = o.stop_at_ns;
  warn_of_missing_data_files(r);

  // A quick pass without output tells the scene starts and the length of the
  // run: needed to resolve scene-relative times, lay out the contact sheet
  // and show the progress against the total.
  r.bar = r.writes_files && !o.quiet && os::stderr_is_terminal();
  const bool needs_plan = r.bar || !o.video_path.empty() || !o.shots.empty() ||
                          !o.sheet_path.empty() || o.from_given || o.to_given;
  if (needs_plan) r.plan = record::plan_show(r.run);

  std::string error;
  if (!player::resolve_span(r.plan, o.from_given ? &o.from : nullptr, o.to_given ? &o.to : nullptr,
                            false, r.from_ns, r.to_ns, error))
    return usage_error(error);
  // Without --to the run goes on to its end, however long it turns out.
  if (!o.to_given) r.to_ns = UINT64_MAX;
  r.range_end = std::min(r.to_ns, r.plan.end_ns);
  const bool ranged = !o.video_path.empty() || !o.dump_path.empty() || !o.sheet_path.empty();
  if ((o.from_given || o.to_given) && ranged && !range_shows_a_picture(r))
    return usage_error("no picture of the run falls in the range " +
                       record::format_seconds(r.from_ns, 3) + " s to " +
                       record::format_seconds(r.range_end, 3) + " s; nothing to write");
  if (const int status = check_video_frames(r); status != 0) return status;

  // Still pictures are asked for before the run; the grabber keeps them.
  uint64_t last_needed_ns = r.to_ns;
  if (!o.shots.empty() && !r.plan.any_scanout)
    return usage_error("--shot: the run shows no picture (it ended at " +
                       record::format_seconds(r.plan.end_ns, 3) + " s)");
  for (const record::Options::Shot& shot : o.shots) {
    uint64_t t = 0;
    if (!record::resolve_time(shot.time, r.plan, t, error)) return usage_error("--shot: " + error);
    const std::string path =
        shot.path.empty() ? player::shot_name(r.plan, t, o.shot_prefix) : shot.path;
    r.shots.push_back(
        PlannedShot{r.grabber.request(t, record::picture_rule(r.plan, t)), path, -1, {}});
    last_needed_ns = std::max(last_needed_ns, t);
  }
  r.layout.every_ns = o.sheet_every_ns;
  r.layout.columns = o.sheet_columns;
  if (!o.sheet_path.empty()) {
    r.cells = record::sheet_cells(r.plan, r.from_ns, r.range_end, r.layout);
    if (const int status = check_sheet_size(r); status != 0) return status;
    for (const record::SheetCell& c : r.cells)
      r.cell_pictures.push_back(r.grabber.request(c.time_ns, c.rule));
    // A scene that starts just before --to shows its first picture one frame later.
    if (o.to_given) last_needed_ns = std::max(last_needed_ns, r.to_ns + 15 * machine::NS_PER_MS);
  }
  // With --to the run ends once every output has what it needs; a printed
  // timeline is of the whole run, whether asked for or the default.
  if (o.to_given && !prints_timeline(r) && r.run.config.stop_at_ns == 0)
    r.run.config.stop_at_ns = last_needed_ns;
  if (!o.video_path.empty() && o.progress_fd < 0 &&
      !record::available_memory_bytes(r.memory, error)) {
    fail(error);
    return EXIT_USAGE;
  }
  r.part_count = video_part_count(r);
  if (r.part_count == 0) {
    fail_memory(r);
    return EXIT_IO;
  }
  return 0;
}

// Every file the run will write, checked before it plays (output_file.h).
int check_recording_outputs(const Recording& r) {
  std::vector<record::OutputPath> outputs;
  if (!r.options.dump_path.empty()) outputs.push_back({"--dump", r.options.dump_path});
  // A part's video is made in the folder its parent holds for it.
  if (!r.options.video_path.empty() && r.options.part_folder < 0)
    outputs.push_back({"--video", r.options.video_path});
  if (!r.options.sheet_path.empty()) outputs.push_back({"--contact-sheet", r.options.sheet_path});
  for (const PlannedShot& shot : r.shots) outputs.push_back({"--shot", shot.path});
  std::string error;
  const int status = record::check_outputs(outputs, r.run.config.data_dir, error);
  if (status == EXIT_USAGE) return usage_error(error);
  if (status != 0) fail(error);
  return status;
}

// Starts the video (in one piece or in parts) and opens the dump, and adds
// every listener to the run. 0 or a status.
int attach_outputs(Recording& r) {
  const record::Options& o = r.options;
  std::string error;
  r.listeners.add(r.interrupt_watch);
  if (!o.video_path.empty()) {
    if (!record::ffmpeg_available(error)) {
      fail(error);
      return EXIT_UNAVAILABLE;
    }
    if (r.part_count > 1) {
      std::vector<std::string> common = {"--data", r.run.config.data_dir, "--start-time",
                                         std::to_string(r.run.config.start_time)};
      if (o.size_given)
        common.insert(common.end(),
                      {"--size", std::to_string(o.width) + "x" + std::to_string(o.height)});
      if (!o.fps.empty()) common.insert(common.end(), {"--fps", o.fps});
      if (!o.speed.empty()) common.insert(common.end(), {"--speed", o.speed});
      if (o.verbose) common.emplace_back("--verbose");
      const std::string self = os::program_path(r.argv0).string();
      if (self.empty() ||
          !r.parts.start(self, common, o.video_path,
                         record::part_bounds(r.from_ns, r.range_end, r.part_count), error)) {
        fail(self.empty() ? "cannot find this program to run the video's parts" : error);
        return EXIT_IO;
      }
    } else {
      // ffmpeg was found above: what fails now is the file or the system.
      if (!r.video.open(o.video_path, o.part_folder, o.width, o.height, r.rate, r.sample, r.from_ns,
                        r.range_end, error)) {
        fail(error);
        return EXIT_IO;
      }
      r.listeners.add(r.video);
    }
  }
  if (!o.dump_path.empty()) {
    if (!r.dump.open(o.dump_path, error)) {
      fail(error);
      return EXIT_IO;
    }
    r.listeners.add(r.dump_range.emplace(r.dump, r.from_ns, r.to_ns));
  }
  if (!o.sheet_path.empty() && !record::create_temp(o.sheet_path, r.sheet, error)) {
    fail(error);
    return EXIT_IO;
  }
  // A shot's file is made when it is written, in its folder held from now on.
  for (PlannedShot& shot : r.shots) {
    const std::filesystem::path destination = record::output_destination(shot.path);
    shot.target = destination.filename().string();
    const auto [held, is_new] = r.shot_folders.try_emplace(destination.parent_path().string(), -1);
    if (is_new) held->second = record::open_folder_of(shot.path, shot.target, error);
    shot.folder = held->second;
    if (shot.folder < 0) {
      fail(error);
      return EXIT_IO;
    }
  }
  if (!r.shots.empty() || !r.cells.empty()) r.listeners.add(r.grabber);
  r.listeners.add(r.timeline);
  r.listeners.add(r.show_text.emplace(o.progress_fd < 0));
  uint64_t total_ns = r.plan.end_ns;
  if (r.run.config.stop_at_ns != 0) total_ns = std::min(total_ns, r.run.config.stop_at_ns);
  // The count shown is what the outputs took: video frames, else dump
  // frames, else the still pictures kept.
  std::function<uint64_t()> written;
  const char* written_as = "frames written";
  if (!o.video_path.empty()) {
    written = [&r] { return r.video.frames(); };
    if (!o.speed.empty()) {
      r.written_as = "frames written at " + o.speed + "x";
      written_as = r.written_as.c_str();
    }
  } else if (!o.dump_path.empty()) {
    written = [&r] { return r.dump.frames(); };
  } else if (!r.shots.empty() || !r.cells.empty()) {
    written = [&r] { return static_cast<uint64_t>(r.grabber.kept()); };
    written_as = "pictures kept";
  }
  record::Progress& progress = r.progress.emplace(total_ns, written, written_as, r.bar);
  if (o.progress_fd >= 0) {
    progress.report_to(o.progress_fd);
    r.listeners.add(progress);
  } else if (r.writes_files && !o.quiet && r.part_count == 1) {
    r.listeners.add(progress);
  }
  return 0;
}

// After Ctrl+C, SIGTERM or SIGHUP: drops every output not yet in place
// and says which were written and which not.
int abandon_recording(Recording& r) {
  r.video.abandon();
  r.parts.abandon();
  r.dump.abandon();
  record::discard_temp(r.sheet);
  // A part of a video leaves the telling to the recorder that started it.
  if (r.options.progress_fd >= 0) return EXIT_INTERRUPTED;
  std::vector<std::string> lost;
  const auto unless_written = [&r, &lost](const std::string& what) {
    if (std::find(r.written.begin(), r.written.end(), what) == r.written.end())
      lost.push_back(what);
  };
  if (!r.options.dump_path.empty()) unless_written("the dump " + r.options.dump_path);
  if (!r.options.video_path.empty()) unless_written("the video " + r.options.video_path);
  const size_t shots_lost = r.shots.size() - r.shots_written;
  if (shots_lost == 1) lost.push_back("the shot " + r.shots.back().path);
  if (shots_lost > 1)
    lost.push_back(std::to_string(shots_lost) +
                   (shots_lost < r.shots.size() ? " of the shots" : " shots"));
  if (r.shots_written > 0)
    r.written.push_back(r.shots_written == 1 ? "the shot " + r.shots[0].path
                                             : std::to_string(r.shots_written) + " shots");
  if (!r.options.sheet_path.empty()) unless_written("the contact sheet " + r.options.sheet_path);
  std::string message = "interrupted";
  for (size_t i = 0; i < lost.size(); ++i) message += (i == 0 ? "; not written: " : ", ") + lost[i];
  for (size_t i = 0; i < r.written.size(); ++i)
    message += (i == 0 ? "; written: " : ", ") + r.written[i];
  fail(message);
  return EXIT_INTERRUPTED;
}

// Waits for the video's parts and joins them, showing their progress: the
// bar, or a line at each scene start of the range their frames pass.
// False when interrupted meanwhile; `result` becomes 74 when the join fails.
bool join_video_parts(Recording& r, int& result) {
  // The parts' frame counts, shown as emulated time done of the range.
  const uint64_t range_frames =
      record::first_frame_at(r.sample, r.range_end) - record::first_frame_at(r.sample, r.from_ns);
  const bool lines = !r.bar && !r.options.quiet;
  size_t next_scene = 0;
  uint64_t written = 0;
  // Scene starts of the range up to `done_ns`, each told once.
  const auto tell_scenes = [&](uint64_t done_ns) {
    for (; next_scene < r.plan.scenes.size(); ++next_scene) {
      const record::SceneStart& s = r.plan.scenes[next_scene];
      if (s.time_ns > done_ns || s.time_ns >= r.range_end) break;
      if (s.time_ns >= r.from_ns) r.progress->print_line(s.time_ns, s.name.c_str(), written);
    }
  };
  const auto show = [&](uint64_t frames) {
    written = frames;
    if (range_frames == 0 || (!r.bar && !lines)) return;
    const double done =
        static_cast<double>(std::min(frames, range_frames)) / static_cast<double>(range_frames);
    const uint64_t done_ns =
        r.from_ns + static_cast<uint64_t>(done * static_cast<double>(r.range_end - r.from_ns));
    if (r.bar) {
      r.progress->draw(done_ns, frames, false);
    } else {
      tell_scenes(done_ns);
    }
  };
  std::string error;
  const bool joined = r.parts.finish(show, error);
  if (joined) r.written.push_back("the video " + r.options.video_path);
  if (os::interrupted()) return false;
  if (!joined) {
    fail(error);
    result = EXIT_IO;
  } else if (r.bar) {
    r.progress->draw(r.range_end, written, true);
  } else if (lines) {
    tell_scenes(r.range_end);
    r.progress->print_line(r.range_end, "end", written);
    std::fprintf(stderr, "%s: video of %d parts joined into %s\n", PROGRAM, r.part_count,
                 r.options.video_path.c_str());
  }
  return true;
}

// Writes the still pictures the grabber kept; `result` becomes 74 on a failure.
void write_stills(Recording& r, int& result) {
  const record::Options& o = r.options;
  std::string error;
  for (const PlannedShot& shot : r.shots) {
    if (os::interrupted()) return;
    const record::Picture* picture = r.grabber.picture(shot.picture);
    if (picture == nullptr) {
      fail("nothing was on the screen for " + shot.path);
      result = EXIT_IO;
      continue;
    }
    const record::Picture out =
        o.size_given ? record::NearestScaler(record::SCREEN_W, record::SCREEN_H, o.width, o.height)
                           .scale(*picture)
                     : *picture;
    record::TempFile temp;
    os::sweep_leftovers(shot.folder, shot.target);
    if (record::create_temp_in(shot.folder, shot.target, shot.path, temp, error) &&
        record::write_png(temp, out, error)) {
      ++r.shots_written;
    } else if (!os::interrupted()) {
      fail(error);
      result = EXIT_IO;
    }
  }
  if (o.sheet_path.empty() || os::interrupted()) return;
  std::vector<const record::Picture*> pictures;
  for (size_t i : r.cell_pictures) pictures.push_back(r.grabber.picture(i));
  const std::string title = "lumapraxis  " + record::format_seconds(r.from_ns, 1) + " s to " +
                            record::format_seconds(r.range_end, 1) + " s  start time " +
                            std::to_string(r.run.config.start_time);
  if (record::write_png(r.sheet, record::draw_sheet(r.layout, r.cells, pictures, title), error)) {
    r.written.push_back("the contact sheet " + o.sheet_path);
  } else if (!os::interrupted()) {
    fail(error);
    result = EXIT_IO;
  }
}

// Finishes every output after the run and returns the program's status.
int finish_recording(Recording& r, int show_status) {
  if (os::interrupted()) return abandon_recording(r);
  int result = show_status;
  std::string error;
  if (show_status != 0 && r.options.progress_fd < 0) {
    const std::string& said = r.show_text->last_line();
    fail("the show ended with exit status " + std::to_string(show_status) + " at " +
         record::format_seconds(r.show_text->end_ns(), 3) + " s" +
         (said.empty() ? std::string() : "; its last message: " + said));
  }
  if (r.part_count > 1) {
    if (!join_video_parts(r, result)) return abandon_recording(r);
  } else if (!r.options.video_path.empty()) {
    if (r.video.close(error)) {
      r.written.push_back("the video " + r.options.video_path);
    } else if (!os::interrupted()) {
      fail(error);
      result = EXIT_IO;
    }
  }
  if (os::interrupted()) return abandon_recording(r);
  write_stills(r, result);
  if (os::interrupted()) return abandon_recording(r);
  if (!r.options.dump_path.empty() && !r.dump.close(error)) {
    fail(error);
    result = EXIT_IO;
  }
  if (prints_timeline(r)) r.timeline.print(stdout);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t parent = os::parent_process();
  Recording r;
  r.argv0 = argv[0];
  std::string error;
  if (!record::parse_options(argc, argv, r.options, error)) {
    app::print_usage_error(PROGRAM, error);
    return EXIT_USAGE;
  }
  // A part of a video ends with the recorder that started it, even one
  // killed outright, instead of playing on for nobody.
  if (r.options.progress_fd >= 0 && !os::end_with_parent(parent)) return EXIT_INTERRUPTED;
  if (r.options.help) {
    std::fputs(record::usage_text().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : EXIT_IO;
  }
  if (r.options.version) {
    std::printf("%s %s\n", PROGRAM, lumapraxis::version);
    return std::fflush(stdout) == 0 ? 0 : EXIT_IO;
  }
  if (const int status = check_video_options(r.options, r.rate, r.sample); status != 0)
    return status;
  record::set_ffmpeg_verbose(r.options.verbose);
  if (const int status = choose_data_dir(r, argv[0]); status != 0) return status;
  if (const int status = plan_recording(r); status != 0) return status;
  if (const int status = check_recording_outputs(r); status != 0) return status;

  // Closing the terminal ends a recording as Ctrl+C does; a dead ffmpeg
  // shows as a failed write.
  os::catch_interrupts();
  if (const int status = attach_outputs(r); status != 0) return status;
  const int show_status = headless::run(r.run, r.listeners, record::play_show);
  return finish_recording(r, show_status);
}
