// lumapraxis-record: plays the whole show headless on the emulated PC and
// writes what it showed (raw dump, timeline, video, still pictures).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dump_writer.h"
#include "hosts/headless/headless_host.h"
#include "listeners.h"
#include "options.h"
#include "progress.h"
#include "range_filter.h"
#include "show_plan.h"
#include "stills.h"
#include "timeline.h"
#include "video_parts.h"
#include "video_writer.h"

namespace {

constexpr int EXIT_USAGE = 64;
constexpr int EXIT_UNAVAILABLE = 69;
constexpr int EXIT_IO = 74;
constexpr int EXIT_INTERRUPTED = 130;

volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) {
  interrupted = 1;
}

// Ends the show at its next platform call once Ctrl+C (or SIGTERM) came, so
// the outputs can be closed or removed instead of left half-written.
class InterruptWatch final : public machine::Observer {
 public:
  bool quit_requested() override { return interrupted != 0; }
};

void fail(const std::string& message) {
  std::fprintf(stderr, "lumapraxis-record: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  record::Options options;
  std::string error;
  if (!record::parse_options(argc, argv, options, error)) {
    std::fprintf(stderr, "lumapraxis-record: %s\n\n%s", error.c_str(), record::usage_text());
    return EXIT_USAGE;
  }
  if (options.help) {
    std::fputs(record::usage_text(), stdout);
    return 0;
  }
  const bool writes_files = !options.dump_path.empty() || !options.video_path.empty() ||
                            !options.shots.empty() || !options.sheet_path.empty();
  const bool any_output = writes_files || options.timeline;

  record::FrameRate rate;
  if (!options.video_path.empty()) {
    record::VideoFormat format{};
    if (!record::video_format_for(options.video_path, format)) {
      fail("--video needs a file ending in .mkv, .mp4, .webm or .gif: " + options.video_path);
      return EXIT_USAGE;
    }
    if (!record::video_frame_rate(options.fps, format, rate, error)) {
      fail(error);
      return EXIT_USAGE;
    }
    if ((format == record::VideoFormat::mp4 || format == record::VideoFormat::webm) &&
        options.size_given && (options.width % 2 != 0 || options.height % 2 != 0)) {
      fail("--size needs an even width and height for .mp4 and .webm video (4:2:0 colour)");
      return EXIT_USAGE;
    }
  } else if (!options.fps.empty()) {
    fail("--fps is the frame rate of a video: it needs --video");
    return EXIT_USAGE;
  }

  headless::Options run;
  run.config.data_dir =
      options.data_dir.empty() ? record::executable_folder(argv[0]) : options.data_dir;
  if (options.start_time_given) run.config.start_time = options.start_time;
  run.stop_at_ns = options.stop_at_ns;

  // A quick pass without output tells the scene starts and the length of the
  // run: needed to resolve scene-relative times, lay out the contact sheet
  // and show the progress against the total.
  const bool bar = writes_files && !options.quiet && ::isatty(STDERR_FILENO) != 0;
  const bool needs_plan = bar || !options.video_path.empty() || !options.shots.empty() ||
                          !options.sheet_path.empty() || options.from_given || options.to_given;
  record::ShowPlan plan;
  if (needs_plan) plan = record::plan_show(run);

  uint64_t from_ns = 0;
  uint64_t to_ns = UINT64_MAX;
  if (options.from_given && !record::resolve_time(options.from, plan, from_ns, error, false)) {
    fail("--from: " + error);
    return EXIT_USAGE;
  }
  if (options.to_given && !record::resolve_time(options.to, plan, to_ns, error, false)) {
    fail("--to: " + error);
    return EXIT_USAGE;
  }
  if (from_ns >= to_ns) {
    fail("--to must come after --from");
    return EXIT_USAGE;
  }

  // Still pictures are asked for before the run; the grabber keeps them.
  record::Grabber grabber;
  struct PlannedShot {
    size_t picture;
    std::string path;
  };
  std::vector<PlannedShot> shots;
  uint64_t last_needed_ns = to_ns;
  for (const record::Options::Shot& shot : options.shots) {
    uint64_t t = 0;
    if (!record::resolve_time(shot.time, plan, t, error)) {
      fail("--shot: " + error);
      return EXIT_USAGE;
    }
    const std::string path =
        shot.path.empty() ? record::default_shot_name(options.shot_prefix, plan, t) : shot.path;
    shots.push_back(PlannedShot{grabber.request(t, record::Grabber::Rule::at_or_before), path});
    last_needed_ns = std::max(last_needed_ns, t);
  }
  record::SheetLayout layout;
  layout.every_ns = options.sheet_every_ns;
  layout.columns = options.sheet_columns;
  std::vector<record::SheetCell> cells;
  std::vector<size_t> cell_pictures;
  if (!options.sheet_path.empty()) {
    cells = record::sheet_cells(plan, from_ns, std::min(to_ns, plan.end_ns), layout);
    for (const record::SheetCell& c : cells)
      cell_pictures.push_back(grabber.request(c.time_ns, c.rule));
    // A scene that starts just before --to shows its first picture one frame later.
    if (options.to_given)
      last_needed_ns = std::max(last_needed_ns, to_ns + 15 * machine::NS_PER_MS);
  }
  // With --to the run ends once every output has what it needs (the
  // timeline wants the whole run).
  if (options.to_given && !options.timeline && run.stop_at_ns == 0) run.stop_at_ns = last_needed_ns;

  ::signal(SIGPIPE, SIG_IGN);  // a dead ffmpeg shows as a failed write
  ::signal(SIGINT, on_interrupt);
  ::signal(SIGTERM, on_interrupt);

  record::Listeners listeners;
  InterruptWatch interrupt_watch;
  listeners.add(interrupt_watch);
  // A long .mp4 or .webm video is encoded in parts at once by recorders of
  // their own (video_parts.h); this one then only joins them.
  const uint64_t range_end = std::min(to_ns, plan.end_ns);
  int part_count = 1;
  if (!options.video_path.empty() && options.progress_fd < 0) {
    record::VideoFormat format{};
    record::video_format_for(options.video_path, format);
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int jobs = options.jobs != 0 ? options.jobs : std::clamp(cores / 2, 1, 4);
    const uint64_t seconds = range_end > from_ns ? (range_end - from_ns) / 1000000000 : 0;
    if (format != record::VideoFormat::gif)
      part_count = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(jobs), seconds / 10));
    part_count = std::max(part_count, 1);
  }
  record::VideoWriter video;
  record::VideoParts parts;
  if (!options.video_path.empty()) {
    if (!record::ffmpeg_available(error)) {
      fail(error);
      return EXIT_UNAVAILABLE;
    }
    if (part_count > 1) {
      std::vector<std::string> common = {"--data", run.config.data_dir, "--start-time",
                                         std::to_string(run.config.start_time)};
      if (!options.fps.empty()) common.insert(common.end(), {"--fps", options.fps});
      if (options.size_given) {
        common.insert(common.end(), {"--size", std::to_string(options.width) + "x" +
                                                   std::to_string(options.height)});
      }
      std::error_code ec;
      const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
      if (ec || !parts.start(self, common, options.video_path,
                             record::part_bounds(from_ns, range_end, part_count), error)) {
        fail(ec ? "cannot find this program to run the video's parts" : error);
        return EXIT_IO;
      }
    } else {
      if (!video.open(options.video_path, options.width, options.height, rate, from_ns, to_ns,
                      error)) {
        fail(error);
        return EXIT_UNAVAILABLE;
      }
      listeners.add(video);
    }
  }
  record::DumpWriter dump;
  record::RangeFilter dump_range(dump, from_ns, to_ns);
  if (!options.dump_path.empty()) {
    if (!dump.open(options.dump_path, error)) {
      fail(error);
      return EXIT_IO;
    }
    listeners.add(dump_range);
  }
  if (!shots.empty() || !cells.empty()) listeners.add(grabber);
  record::Timeline timeline;
  listeners.add(timeline);
  uint64_t total_ns = plan.end_ns;
  if (run.stop_at_ns != 0) total_ns = std::min(total_ns, run.stop_at_ns);
  record::Progress progress(total_ns, from_ns, to_ns,
                            !options.video_path.empty() || !options.dump_path.empty(), bar);
  if (options.progress_fd >= 0) {
    progress.report_to(options.progress_fd);
    listeners.add(progress);
  } else if (writes_files && !options.quiet && part_count == 1) {
    listeners.add(progress);
  }

  const int status = headless::run(run, listeners, record::play_show);

  if (interrupted != 0) {
    video.abandon();
    dump.close(error);
    // A part of a video leaves the telling to the recorder that started it.
    if (options.progress_fd < 0) fail("interrupted; the video was not kept");
    return EXIT_INTERRUPTED;
  }
  int result = status;
  if (part_count > 1) {
    // The parts' frame counts, shown as emulated time done of the range.
    uint64_t range_frames = 0;
    for (uint64_t k = 0; machine::retrace_start_ns(k) < range_end; ++k)
      if (machine::retrace_start_ns(k) >= from_ns) ++range_frames;
    const auto show = [&](uint64_t frames) {
      if (!bar || range_frames == 0) return;
      const double done =
          static_cast<double>(std::min(frames, range_frames)) / static_cast<double>(range_frames);
      progress.draw(
          from_ns + static_cast<uint64_t>(done * static_cast<double>(range_end - from_ns)), frames,
          false);
    };
    const bool joined = parts.finish(
        show, [] { return interrupted != 0; }, error);
    if (interrupted != 0) {
      dump.close(error);
      fail("interrupted; the video was not kept");
      return EXIT_INTERRUPTED;
    }
    if (!joined) {
      fail(error);
      result = EXIT_IO;
    } else if (bar) {
      progress.draw(range_end, range_frames, true);
    } else if (!options.quiet) {
      std::fprintf(stderr, "lumapraxis-record: video of %d parts joined into %s\n", part_count,
                   options.video_path.c_str());
    }
  } else if (!options.video_path.empty() && !video.close(error)) {
    fail(error);
    result = EXIT_IO;
  }
  for (const PlannedShot& shot : shots) {
    const record::Picture* picture = grabber.picture(shot.picture);
    if (picture == nullptr) {
      fail("nothing was on the screen for " + shot.path);
      result = EXIT_IO;
      continue;
    }
    const record::Picture out = options.size_given
                                    ? record::NearestScaler(record::SCREEN_W, record::SCREEN_H,
                                                            options.width, options.height)
                                          .scale(*picture)
                                    : *picture;
    if (!record::write_png(shot.path, out, error)) {
      fail(error);
      result = EXIT_IO;
    }
  }
  if (!options.sheet_path.empty()) {
    std::vector<const record::Picture*> pictures;
    for (size_t i : cell_pictures) pictures.push_back(grabber.picture(i));
    const uint64_t sheet_to = std::min(to_ns, plan.end_ns);
    const std::string title = "lumapraxis  " + record::format_seconds(from_ns, 1) + " s to " +
                              record::format_seconds(sheet_to, 1) + " s  start time " +
                              std::to_string(run.config.start_time);
    if (!record::write_png(options.sheet_path, record::draw_sheet(layout, cells, pictures, title),
                           error)) {
      fail(error);
      result = EXIT_IO;
    }
  }
  if (!options.dump_path.empty() && !dump.close(error)) {
    fail(error);
    result = EXIT_IO;
  }
  if (options.timeline || !any_output) timeline.print(stdout);
  return result;
}
