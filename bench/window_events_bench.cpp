// SPDX-License-Identifier: MIT
// How soon the window host answers, in host time: the figures the window's
// tests leave out, since a test checks the order of events and these depend
// on the machine's speed. Under a virtual X server (without a display, on
// SDL's dummy driver), from the folder holding the data files:
//
//   cd build/default/bin && xvfb-run -a ./lumapraxis-bench-window-events [--rounds N]
//
//   - pacing: 40 frames (570.7 ms of show) against the host's wall time,
//     and the changing pictures presented a second;
//   - catch-up: a machine thread held up for 300 ms plays the show the
//     host clock has passed, and how long that takes;
//   - close: from the window's close to the end of the run, in a frame
//     loop, short delays, one long delay and a key wait.
// Each figure is the median and the worst of N rounds (default 5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "hosts/window/window_testing.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/vga.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Waits for the start of the next retrace, as the show's frame loops do.
void next_frame() {
  while ((port_in(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE) != 0) {
  }
  vga_poll_retrace();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double worst(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

// Wall time of the played run's 20 changing and 20 still frames (the
// player's timeline runs the body once before, at full speed: the last run
// counts), and the pictures presented.
struct Paced {
  double wall_ms;
  uint32_t presents;
};
Paced pacing_round() {
  double wall_ms = 0;
  window_host_run([&] {
    const Clock::time_point began = Clock::now();
    bios_set_video_mode(BIOS_MODE_320x200);
    for (int i = 0; i < 20; ++i) {
      vga_display_memory()[0] = static_cast<uint8_t>(i + 1);
      next_frame();
    }
    for (int i = 0; i < 20; ++i) next_frame();
    wall_ms = ms_since(began);
    return 0;
  });
  return Paced{wall_ms, window_host_stats().presents};
}

// Host time the machine takes to play the 300 ms the host clock passed while it was held up.
double catch_up_round() {
  double behind_ms = 0;
  window_host_run([&] {
    bios_set_video_mode(BIOS_MODE_320x200);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point resumed = Clock::now();
    while (machine::now_ns() < 300 * machine::NS_PER_MS) next_frame();
    behind_ms = ms_since(resumed);
    return 0;
  });
  return behind_ms;
}

void (*close_wait)() = nullptr;

// Notes the host time at which the played run ends (window_host_test_setup's tap).
class EndTap : public machine::Observer {
 public:
  Clock::time_point ended{};
  void end(uint64_t, int) override { ended = Clock::now(); }
};

// Host times from the close, given inside `wait`, to the show's end and to
// the return of window_host_run (the window and its renderer gone).
struct Closed {
  double show_ms;
  double run_ms;
};
Closed close_round(void (*wait)()) {
  close_wait = wait;
  EndTap tap;
  WindowTestSetup setup;
  setup.tap = &tap;
  window_host_test_setup(setup);
  Clock::time_point closed_at{};
  std::thread user([&] {
    window_host_player_reaches([](const player::State& s) {
      return s.key_wait || s.position_ns >= 40 * machine::NS_PER_MS;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    closed_at = Clock::now();
    window_host_inject(WindowInput::close);
  });
  window_host_run([] {
    for (int i = 0; i < 3; ++i) next_frame();
    while (machine::now_ns() < 600 * 1000 * machine::NS_PER_MS) close_wait();
    return 7;
  });
  const Clock::time_point returned = Clock::now();
  user.join();
  window_host_test_setup(WindowTestSetup{});
  const auto ms = [&](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - closed_at).count();
  };
  return Closed{ms(tap.ended), ms(returned)};
}

void frame_loop() {
  next_frame();
}
void short_delays() {
  delay(10);
}
void long_delay() {
  delay(60000);
}
void key_wait() {
  dos_wait_key();
  dos_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: lumapraxis-bench-window-events [--rounds N]\n");
      return 64;
    }
  }
  // Without a display, SDL's dummy driver, whose window counts as hidden:
  // the host then takes the window's events a tenth of a second at a time.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') setenv("SDL_VIDEODRIVER", "dummy", 0);

  std::vector<double> walls, rates;
  for (int r = 0; r < rounds; ++r) {
    const Paced p = pacing_round();
    walls.push_back(p.wall_ms);
    // The changing pictures span 20 frames; the still ones add none.
    rates.push_back(p.presents / (20 * 14.268e-3));
  }
  const double emulated_ms =
      static_cast<double>(machine::retrace_start_ns(40)) / static_cast<double>(machine::NS_PER_MS);
  const double pace = median(walls) / emulated_ms;
  std::printf(
      "%-34s %7.3fx the show's time (median; worst %.3fx; %.1f ms of show)  "
      "target 1 to 1.1x: %s\n",
      "window, 40 frames in wall time", pace, worst(walls) / emulated_ms, emulated_ms,
      pace >= 1 && worst(walls) / emulated_ms <= 1.1 ? "met" : "MISSED");
  std::printf(
      "%-34s %7.1f a second while the picture changes (median; at most the display's rate)\n",
      "window, pictures presented", median(rates));

  std::vector<double> catch_up;
  for (int r = 0; r < rounds; ++r) catch_up.push_back(catch_up_round());
  std::printf("%-34s %7.1f ms for the 300 ms passed (median; worst %.1f ms)  target < 60 ms: %s\n",
              "window, catch-up after a stall", median(catch_up), worst(catch_up),
              worst(catch_up) < 60 ? "met" : "MISSED");

  const struct {
    const char* name;
    void (*wait)();
  } waits[] = {{"frame loop", frame_loop},
               {"short delays", short_delays},
               {"one long delay", long_delay},
               {"key wait", key_wait}};
  for (const auto& w : waits) {
    std::vector<double> show, run;
    for (int r = 0; r < rounds; ++r) {
      const Closed c = close_round(w.wait);
      show.push_back(c.show_ms);
      run.push_back(c.run_ms);
    }
    char name[64];
    std::snprintf(name, sizeof name, "window, close in %s", w.name);
    std::printf(
        "%-34s %7.1f ms to the show's end (median; worst %.1f ms; %.1f ms to the window "
        "gone)  target < 100 ms: %s\n",
        name, median(show), worst(show), median(run), worst(show) < 100 ? "met" : "MISSED");
  }
  return 0;
}
