// SPDX-License-Identifier: MIT
// Speed of the whole show headless, as emulated time over wall time, with
// nothing listening and with every scanout widened to RGB (what every
// recorder output and the window pay at least), and the peak memory of a
// run. Each figure is a ratio or a maximum measured in this same run, so it
// holds on a busy machine.
//
//   lumapraxis-bench [--runs N] [--data DIR]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "hosts/headless/headless_host.h"
#include "platform/scanout_rgb.h"

namespace {

int play_show() {
  demo_load();
  return demo_main();
}

// Listens to the end only.
class EndWatch : public machine::Observer {
 public:
  void end(uint64_t time_ns, int exit_status) override {
    end_ns = time_ns;
    status = exit_status;
  }
  uint64_t end_ns = 0;
  int status = -1;
};

// Widens every scanout to 320x200 RGB, as the recorder and the window do.
class Widener final : public EndWatch {
 public:
  void scanout(const machine::Scanout& s) override {
    machine::scanout_to_rgb(s, rgb_.data());
    checksum_ += rgb_[static_cast<size_t>(s.number % 64000) * 3];
  }
  uint64_t checksum_ = 0;

 private:
  std::vector<uint8_t> rgb_ = std::vector<uint8_t>(64000 * 3);
};

struct Figure {
  double emulated_s, wall_s;
  double ratio() const { return emulated_s / wall_s; }
};

Figure time_run(const headless::Options& run, EndWatch& watch) {
  const auto start = std::chrono::steady_clock::now();
  headless::run(run, watch, play_show);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (watch.status != 0) {
    std::fprintf(stderr, "lumapraxis-bench: the show ended with status %d (data files missing?)\n",
                 watch.status);
    std::exit(1);
  }
  return Figure{static_cast<double>(watch.end_ns) / 1e9, wall};
}

Figure median(std::vector<Figure> figures) {
  std::sort(figures.begin(), figures.end(),
            [](const Figure& a, const Figure& b) { return a.ratio() < b.ratio(); });
  return figures[figures.size() / 2];
}

void report(const char* what, const std::vector<Figure>& runs, double target) {
  const Figure m = median(runs);
  double lo = runs[0].ratio(), hi = lo;
  for (const Figure& f : runs) {
    lo = std::min(lo, f.ratio());
    hi = std::max(hi, f.ratio());
  }
  std::printf(
      "%-34s %7.0fx real time (median of %zu: %.1f s emulated in %.3f s; range %.0f..%.0f)"
      "  target >= %.0fx: %s\n",
      what, m.ratio(), runs.size(), m.emulated_s, m.wall_s, lo, hi, target,
      m.ratio() >= target ? "met" : "MISSED");
}

std::string program_folder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return !ec && self.has_parent_path() ? self.parent_path().string() : std::string(".");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  headless::Options run;
  run.config.data_dir = program_folder();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      run.config.data_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: lumapraxis-bench [--runs N] [--data DIR]\n");
      return 64;
    }
  }

  // Peak memory first, in a child that does nothing but one run, so the
  // figure is that of a headless run and not of this harness.
  const pid_t child = ::fork();
  if (child == 0) {
    EndWatch watch;
    headless::run(run, watch, play_show);
    ::_exit(watch.status == 0 ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  const double peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB

  // One run to warm caches and the data files, not counted.
  EndWatch warm;
  time_run(run, warm);
  std::vector<Figure> quiet, widened;
  uint64_t checksum = 0;
  for (int i = 0; i < runs; ++i) {
    EndWatch watch;
    quiet.push_back(time_run(run, watch));
    Widener widener;
    widened.push_back(time_run(run, widener));
    checksum += widener.checksum_;
  }
  report("headless, nothing listening", quiet, 2000);
  report("headless, every scanout to RGB", widened, 500);
  std::printf(
      "%-34s %7.1f MiB peak resident (ru_maxrss of a child doing one run)"
      "  target < 64 MiB: %s\n",
      "headless, peak memory", peak_mib, peak_mib < 64 ? "met" : "MISSED");
  std::printf("(checksum of the widened pictures: %llu)\n",
              static_cast<unsigned long long>(checksum));
  return 0;
}
