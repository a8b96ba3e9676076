// Draws the progress bar: emulated time done of the run's total, frames
// written, speed as a multiple of real time and the time left.
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

namespace record {

namespace {

constexpr int BAR_CELLS = 30;
// Redrawing more often than this only costs time.
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);

std::string minutes_seconds(double seconds) {
  if (seconds < 0) seconds = 0;
  const auto whole = static_cast<uint64_t>(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRIu64 ":%02" PRIu64, whole / 60, whole % 60);
  return buf;
}

}  // namespace

Progress::Progress(uint64_t total_ns, uint64_t from_ns, uint64_t to_ns, bool count_frames, bool bar)
    : total_ns_(total_ns),
      from_ns_(from_ns),
      to_ns_(to_ns),
      count_frames_(count_frames),
      bar_(bar),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

void Progress::scanout(const machine::Scanout& s) {
  if (s.time_ns >= from_ns_ && s.time_ns < to_ns_) ++frames_;
  if (!bar_ && !reporting_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < REDRAW_EVERY) return;
  last_draw_ = now;
  if (reporting_) {
    report();
  } else {
    draw(s.time_ns, frames_, false);
  }
}

std::string Progress::frames_text(uint64_t frames, const char* what) const {
  if (!count_frames_) return "";
  return "  " + std::to_string(frames) + what;
}

void Progress::report() {
  const std::string text = std::to_string(frames_) + "\n";
  // A parent that stopped listening is no reason to stop recording.
  if (report_fd_ >= 0 && ::write(report_fd_, text.data(), text.size()) < 0) report_fd_ = -1;
}

void Progress::line(uint64_t time_ns, const char* what) {
  if (count_frames_) {
    std::fprintf(stderr, "lumapraxis-record: %8.3f s  %-10s%s\n",
                 static_cast<double>(time_ns) / 1e9, what,
                 frames_text(frames_, " frames written").c_str());
  } else {
    std::fprintf(stderr, "lumapraxis-record: %8.3f s  %s\n", static_cast<double>(time_ns) / 1e9,
                 what);
  }
}

void Progress::scene(uint64_t time_ns, const char* name) {
  if (!bar_ && !reporting_) line(time_ns, name);
}

void Progress::end(uint64_t time_ns, int status) {
  (void)status;
  if (reporting_) {
    report();
  } else if (bar_) {
    draw(time_ns, frames_, true);
  } else {
    line(time_ns, "end");
  }
}

void Progress::draw(uint64_t time_ns, uint64_t frames, bool last) {
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double done = static_cast<double>(time_ns) / 1e9;
  const double total = total_ns_ > 0 ? static_cast<double>(total_ns_) / 1e9 : done;
  const double fraction = total > 0 ? std::min(1.0, done / total) : 1.0;
  const double speed = wall > 0 ? done / wall : 0;
  const int cells = static_cast<int>(fraction * BAR_CELLS);
  std::string bar(static_cast<size_t>(cells), '#');
  bar.append(static_cast<size_t>(BAR_CELLS - cells), '-');
  const std::string left = speed > 0 ? minutes_seconds((total - done) / speed) : "?";
  std::fprintf(stderr, "\r[%s] %3d%%  %6.1f/%.1f s%s  %.1fx  %s left \x1b[K", bar.c_str(),
               static_cast<int>(fraction * 100), done, total,
               frames_text(frames, " frames").c_str(), speed, left.c_str());
  if (last) std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace record
