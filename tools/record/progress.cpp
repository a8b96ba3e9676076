// SPDX-License-Identifier: MIT
// Draws the progress bar: emulated time done of the run's total, what was
// written, speed as a multiple of real time and the time left.
#include "progress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/os.h"

namespace record {

namespace {

// A bar is on the terminal's last line, not ended by a newline.
bool bar_line_open = false;

constexpr int BAR_CELLS = 30;
// A bar narrower than this tells nothing; the numbers alone are shown then.
constexpr int MIN_BAR_CELLS = 5;
constexpr int DEFAULT_COLUMNS = 80;
// Redrawing more often than this only costs time.
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);

// Rounds to whole seconds before splitting, so 59.6 becomes 1:00 and not 0:60. Minutes are not
// carried into hours: 3725 gives 62:05.
std::string minutes_seconds(double seconds) {
  if (seconds < 0) seconds = 0;
  const auto whole = static_cast<uint64_t>(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRIu64 ":%02" PRIu64, whole / 60, whole % 60);
  return buf;
}

// The width of the terminal on standard error, else $COLUMNS, else 80.
int terminal_columns() {
  if (const int columns = os::stderr_columns(); columns > 0) return columns;
  const char* env = std::getenv("COLUMNS");
  // atoi gives 0 for text that is not a number, so such a COLUMNS ends at the default, as a
  // negative one does.
  const int columns = env != nullptr ? std::atoi(env) : 0;
  return columns > 0 ? columns : DEFAULT_COLUMNS;
}

}  // namespace

// Speed is the average since the start, and the time left assumes it holds: 30 of 120 s done in 10
// s of real time gives 25%, 3.0x and 90 / 3 = 0:30 left.
std::string progress_bar_line(double done_s, double total_s, uint64_t written,
                              const std::string& written_as, double wall_s, int columns) {
  // An unknown total (0) is taken as what is done so far, which shows as 100%.
  if (total_s <= 0) total_s = done_s;
  done_s = std::min(done_s, total_s);
  const double fraction = total_s > 0 ? done_s / total_s : 1.0;
  const double speed = wall_s > 0 ? done_s / wall_s : 0;
  const std::string left = speed > 0 ? minutes_seconds((total_s - done_s) / speed) : "?";
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, " %3d%%  %.1f/%.1f s%s%s%s  %.1fx  %s left",
                static_cast<int>(fraction * 100), done_s, total_s, written_as.empty() ? "" : "  ",
                written_as.empty() ? "" : std::to_string(written).c_str(),
                written_as.empty() ? "" : (" " + written_as).c_str(), speed, left.c_str());
  const int room = std::max(0, columns - 1);
  std::string line;
  // The 2 is for the brackets. With 40 characters of numbers, 80 columns give the full 30 cells,
  // 50 give 7, and 46 give 3, too few for a bar. A negative count fails the same test, so the
  // casts below never see one.
  const int cells = std::min(BAR_CELLS, room - 2 - static_cast<int>(std::strlen(numbers)));
  if (cells >= MIN_BAR_CELLS) {
    const int full = static_cast<int>(fraction * cells);
    line.append(1, '[')
        .append(static_cast<size_t>(full), '#')
        .append(static_cast<size_t>(cells - full), '-')
        .append(1, ']');
  }
  line += numbers;
  if (static_cast<int>(line.size()) > room) line.resize(static_cast<size_t>(room));
  return line;
}

// `written_as` is kept as a pointer, so its text must outlive this object.
Progress::Progress(uint64_t total_ns, std::function<uint64_t()> written, const char* written_as,
                   bool bar)
    : total_ns_(total_ns),
      written_(std::move(written)),
      written_as_(written_as),
      bar_(bar),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

void Progress::scanout(const machine::Scanout& s) {
  if (!bar_ && !reporting_) return;
  const auto now = std::chrono::steady_clock::now();
  // Measured in real time, so a fast run does not draw more often. A skipped update is not lost:
  // the count is a running total, and end() bypasses this limit.
  if (now - last_draw_ < REDRAW_EVERY) return;
  last_draw_ = now;
  if (reporting_) {
    report();
  } else {
    draw(s.time_ns, written(), false);
  }
}

void Progress::report() {
  // The running total, not the increase: VideoParts::finish replaces a part's number with the
  // latest line it reads.
  const std::string text = std::to_string(written()) + "\n";
  // A parent that stopped listening is no reason to stop recording.
  if (report_fd_ >= 0 && !os::write_all(report_fd_, text.data(), text.size())) report_fd_ = -1;
}

void Progress::print_line(uint64_t time_ns, const char* what, uint64_t written) {
  if (written_) {
    std::fprintf(stderr, "lumapraxis-record: %8.3f s  %-10s  %" PRIu64 " %s\n",
                 static_cast<double>(time_ns) / 1e9, what, written, written_as_);
  } else {
    std::fprintf(stderr, "lumapraxis-record: %8.3f s  %s\n", static_cast<double>(time_ns) / 1e9,
                 what);
  }
}

void Progress::scene(uint64_t time_ns, const char* name) {
  if (!bar_ && !reporting_) print_line(time_ns, name, written());
}

void Progress::end(uint64_t time_ns, int status) {
  (void)status;
  if (reporting_) {
    report();
  } else if (bar_) {
    draw(time_ns, written(), true);
  } else {
    print_line(time_ns, "end", written());
  }
}

void Progress::draw(uint64_t time_ns, uint64_t written, bool last) {
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::string line =
      progress_bar_line(static_cast<double>(time_ns) / 1e9, static_cast<double>(total_ns_) / 1e9,
                        written, written_ ? written_as_ : "", wall, terminal_columns());
  // The escape erases to the end of the line, or the tail of a longer earlier line would stay.
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  if (last) std::fputc('\n', stderr);
  std::fflush(stderr);
  bar_line_open = !last;
}

// The flag belongs to the file, not to a Progress object, so the caller needs none; a second call
// in a row prints nothing.
void end_bar_line() {
  if (!bar_line_open) return;
  std::fputc('\n', stderr);
  bar_line_open = false;
}

}  // namespace record
