// SPDX-License-Identifier: MIT
// CPU use of the window host playing the show: process CPU time (all
// threads) over wall time, with the pictures sent and presented and how
// late they were presented after their retrace was due. Run it
// under a virtual X server from the folder holding the data files:
//
//   cd build/default/bin && xvfb-run -a ./lumapraxis-bench-window [--seconds N]
//
// With --seconds the window is closed after N seconds of wall time (as a
// user would); otherwise the whole show plays. With --palette the palette
// panel is shown from the start (its key, c), for its cost against a run without.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "driver/demo.h"
#include "hosts/window/window_testing.h"

namespace {

// CPU seconds of this process's threads whose name starts with `prefix`
// (from /proc/self/task), e.g. Mesa's software rasteriser "llvmpipe".
double thread_cpu_seconds(const char* prefix) {
  double ticks = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) != 0) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the ")" that closes the name: state is field 3, utime 14, stime 15.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i >= 14) ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double cpu_seconds() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  bool palette = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--palette") == 0) {
      palette = true;
    } else {
      std::fprintf(stderr, "usage: lumapraxis-bench-window [--seconds N] [--palette]\n");
      return 64;
    }
  }
  std::atomic<bool> done{false};
  // Samples the rasteriser threads' CPU while they exist (they end with the
  // window) and closes the window after --seconds.
  std::atomic<double> rasteriser_cpu{0};
  std::thread closer([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto next_sample = std::chrono::steady_clock::now();
    bool palette_shown = !palette;
    while (!done && (seconds <= 0 || std::chrono::steady_clock::now() < until)) {
      player::State state;
      if (!palette_shown && window_host_player_state(state)) {
        window_host_inject_key(player::Key::c);
        palette_shown = true;
      }
      if (std::chrono::steady_clock::now() >= next_sample) {
        const double r = thread_cpu_seconds("llvmpipe");
        if (r > rasteriser_cpu) rasteriser_cpu = r;
        next_sample += std::chrono::milliseconds(500);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!done) window_host_inject(WindowInput::close);
  });
  const double cpu0 = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const int status = window_host_run([] {
    demo_load();
    return demo_main();
  });
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu0;
  done = true;
  closer.join();
  if (status == 2) return 2;  // no display: the host said so
  const WindowStats stats = window_host_stats();
  const WindowTiming timing = window_host_timing();
  const double share = 100.0 * cpu / wall;
  std::printf("%-34s %7.2f%% of one core (%.2f s CPU in %.2f s wall)  target < 5%%: %s\n",
              palette ? "window host with the palette, CPU" : "window host, CPU use", share, cpu,
              wall, share < 5 ? "met" : "MISSED");
  std::printf(
      "%-34s %7.2f%% of one core in Mesa's software rasteriser threads (llvmpipe;\n"
      "%-34s a GPU does this work on a real display), %.2f%% in the host itself\n",
      "  of which", 100.0 * rasteriser_cpu / wall, "", 100.0 * (cpu - rasteriser_cpu) / wall);
  std::printf("%-34s %u scanouts, %u presented (%.1f a second), drawn by %s\n",
              "window host, pictures", stats.scanouts, stats.presents, stats.presents / wall,
              timing.software ? "SDL's software renderer" : "the accelerated renderer");
  // Lateness: from when a picture's retrace was due on the host clock to
  // the return of the present that showed it, in refreshes of the display.
  uint32_t presented = 0;
  for (const uint32_t n : timing.late_counts) presented += n;
  const double refresh = static_cast<double>(timing.refresh_ns);
  const double late_max = static_cast<double>(timing.late_max_ns) / refresh;
  std::printf("%-34s max %.2f refreshes (%.1f ms; refresh %.2f ms), mean %.2f  target <= 1: %s\n",
              "window host, presentation lateness", late_max,
              static_cast<double>(timing.late_max_ns) / 1e6, refresh / 1e6,
              presented > 0 ? static_cast<double>(timing.late_total_ns) / refresh / presented : 0.0,
              late_max <= 1 ? "met" : "MISSED");
  std::printf("%-34s", "  pictures late by (refreshes)");
  for (size_t i = 0; i < WINDOW_LATE_BINS; ++i) {
    if (i + 1 < WINDOW_LATE_BINS)
      std::printf(" %.2f-%.2f: %u", static_cast<double>(i) / 4, static_cast<double>(i + 1) / 4,
                  timing.late_counts[i]);
    else
      std::printf(" %.2f+: %u", static_cast<double>(i) / 4, timing.late_counts[i]);
  }
  std::printf("\n");
  return 0;
}
