// SPDX-License-Identifier: MIT
// The player in the window host playing the show: how long a seek takes
// from the command to the new picture presented, for targets spread over
// the show and backward late in it, how long a loop takes to go back from
// its end to its start, and the CPU a paused window takes. Run it under a virtual X
// server from the folder holding the data files:
//
//   cd build/default/bin && xvfb-run -a ./lumapraxis-bench-player
//
// A seek key and a seek command take the same way into the player (its
// input queue, read on the machine's thread); the command reaches any time.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "driver/demo.h"
#include "hosts/window/window_testing.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t NS_PER_S = 1000000000;

double cpu_seconds() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Waits (polling every 0.1 ms) up to 10 s for `done`; false when it never came.
template <typename F>
bool wait_for(F done) {
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// The share of one core this process takes over the next `seconds`, in per cent,
// after a second to settle.
double cpu_share(int seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double cpu0 = cpu_seconds();
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 100.0 * (cpu_seconds() - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
}

player::State state_now() {
  player::State s;
  window_host_player_state(s);
  return s;
}

struct Target {
  const char* name;
  std::string scene;  // "" for the end
  uint64_t offset_ns;
};

}  // namespace

int main() {
  WindowTestSetup setup;
  setup.start_time = 820454400;
  window_host_test_setup(setup);
  int failures = 0;
  std::thread user([&] {
    if (!wait_for([] { return state_now().position_ns > NS_PER_S / 2; })) {
      std::fprintf(stderr, "the window did not start playing\n");
      ++failures;
      window_host_inject(WindowInput::close);
      return;
    }
    player::Timeline timeline;
    window_host_timeline(timeline);
    window_host_inject_key(player::Key::space);
    wait_for([] { return state_now().paused; });

    // Paused: the process sleeps, with the palette panel shown or not.
    const double paused_share = cpu_share(10);
    window_host_inject_key(player::Key::c);
    const double paused_palette_share = cpu_share(10);
    window_host_inject_key(player::Key::c);
    // Playing the same 11 s of Geography (its pictures change all the time)
    // without the palette panel and with it (its swatches and counts change
    // with every picture).
    uint64_t geography = 0;
    player::time_in_timeline(timeline, "geography", 0, geography);
    const auto play_geography = [&] {
      window_host_command(player::Command::seek_to(static_cast<uint64_t>(geography)));
      wait_for([&] { return state_now().position_ns >= geography; });
    };
    window_host_inject_key(player::Key::space);
    wait_for([] { return !state_now().paused; });
    play_geography();
    const double playing_share = cpu_share(10);
    window_host_inject_key(player::Key::c);
    play_geography();
    const double playing_palette_share = cpu_share(10);
    window_host_inject_key(player::Key::c);
    // And with the key list open over it (the next key only closes it).
    window_host_inject_key(player::Key::f1);
    play_geography();
    const double playing_help_share = cpu_share(10);
    window_host_inject_key(player::Key::c);
    window_host_inject_key(player::Key::space);
    wait_for([] { return state_now().paused; });

    const Target targets[] = {{"intro+1", "intro", NS_PER_S},
                              {"math+20", "math", 20 * NS_PER_S},
                              {"credits+20", "credits", 20 * NS_PER_S},
                              {"the end", "", 0},
                              // Backward late in the show: a replay from power-on to there.
                              {"back to credits+10", "credits", 10 * NS_PER_S}};
    // The time from a seek command to its picture presented.
    const auto seek_ms = [&](uint64_t at) {
      const uint32_t presents = window_host_stats().presents;
      const Clock::time_point began = Clock::now();
      window_host_command(player::Command::seek_to(static_cast<uint64_t>(at)));
      const bool ok = wait_for([&] {
        const player::State s = state_now();
        return s.position_ns == at && window_host_stats().presents > presents;
      });
      if (!ok) ++failures;
      return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    };
    std::printf("%-34s", "player, seek latency (paused)");
    double worst = 0;
    // Each target twice, from the last one: once behind (a replay from power-on) or ahead.
    for (int round = 0; round < 2; ++round) {
      for (const Target& t : targets) {
        uint64_t at = timeline.end_ns;
        if (!t.scene.empty()) player::time_in_timeline(timeline, t.scene, t.offset_ns, at);
        const double ms = seek_ms(at);
        worst = std::max(worst, ms);
        if (round == 1) std::printf(" %s %.1f ms;", t.name, ms);
      }
    }
    std::printf("  target <= 100 ms: %s\n", worst <= 100 ? "met" : "MISSED");

    // A loop from credits+10 to credits+11 played into: from the time B
    // is due to A's picture presented, three times.
    uint64_t late = 0, late_end = 0;
    player::time_in_timeline(timeline, "credits", 10 * NS_PER_S, late);
    player::time_in_timeline(timeline, "credits", 11 * NS_PER_S, late_end);
    window_host_command(player::Command::set_loop(static_cast<uint64_t>(late), late_end));
    double worst_loop = 0;
    std::string loop_ms;
    for (int round = 0; round < 3; ++round) {
      // From half a second before A (a seek to where the player stands
      // already would end at once).
      const uint64_t from = late - NS_PER_S / 2;
      seek_ms(from);
      window_host_command(player::Command::of(player::Action::toggle_pause));
      bool ok = wait_for([] { return !state_now().paused; });
      const Clock::time_point due =
          Clock::now() + std::chrono::nanoseconds(static_cast<int64_t>(late_end - from));
      ok = ok && wait_for([&] { return state_now().position_ns > late + NS_PER_S / 2; });
      const uint32_t presents = window_host_stats().presents;
      // Back near A: the first picture after the jump stands at A exactly,
      // the ones after it a little later.
      ok = ok && wait_for([&] {
             return state_now().position_ns < late + NS_PER_S / 10 &&
                    window_host_stats().presents > presents;
           });
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
      window_host_command(player::Command::of(player::Action::toggle_pause));
      ok = ok && wait_for([] { return state_now().paused; });
      if (!ok) ++failures;
      worst_loop = std::max(worst_loop, ms);
      char text[32];
      std::snprintf(text, sizeof text, " %.1f ms;", ms);
      loop_ms += text;
    }
    std::printf("%-34s%s  target <= 100 ms: %s\n", "player, loop jump back (credits)",
                loop_ms.c_str(), worst_loop <= 100 ? "met" : "MISSED");
    std::printf("%-34s %7.3f%% of one core over 10 s  target < 0.5%%: %s\n",
                "player, paused window, CPU use", paused_share,
                paused_share < 0.5 ? "met" : "MISSED");
    // Paused, the panel should cost nothing more; two 10 s reads of so small
    // a share differ by up to a fifth, or 0.05 points, with nothing changed.
    std::printf(
        "%-34s %7.3f%% of one core over 10 s (%.2fx without)  target <= 1x (within 1.2x or "
        "+0.05 points): %s\n",
        "  with the palette panel", paused_palette_share,
        paused_palette_share / std::max(paused_share, 1e-9),
        paused_palette_share <= std::max(paused_share * 1.2, paused_share + 0.05) ? "met"
                                                                                  : "MISSED");
    std::printf("%-34s %7.2f%% of one core over 10 s of Geography\n",
                "player, playing window, CPU use", playing_share);
    std::printf("%-34s %7.2f%% of one core over 10 s (%.2fx without)  target <= 1.5x: %s\n",
                "  with the palette panel", playing_palette_share,
                playing_palette_share / std::max(playing_share, 1e-9),
                playing_palette_share <= 1.5 * playing_share ? "met" : "MISSED");
    std::printf("%-34s %7.2f%% of one core over 10 s (%.2fx without)  target <= 1.5x: %s\n",
                "  with the key list", playing_help_share,
                playing_help_share / std::max(playing_share, 1e-9),
                playing_help_share <= 1.5 * playing_share ? "met" : "MISSED");
    window_host_inject(WindowInput::close);
  });
  const int status = window_host_run(
      [] {
        demo_load();
        return demo_main();
      },
      ".");
  user.join();
  if (status == 2) return 2;  // no display: the host said so
  return failures == 0 ? 0 : 1;
}
