// SPDX-License-Identifier: MIT
// The window host on SDL's dummy video driver: no display is needed, but the
// host's threads, pacing, event handling and ending are the real ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

#include "driver/demo.h"
#include "hosts/window/window_testing.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "support/env.h"
#include "support/files.h"
#include "timeline/time_arg.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits for the start of the next retrace, as the show's frame loops do.
void next_frame() {
  while ((port_in(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE) != 0) {
  }
  vga_poll_retrace();
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// How long a wait on an event goes on before the test gives up on it: only
// a hang guard, far beyond what any event here takes on a loaded machine.
constexpr int GIVE_UP_MS = 60000;

// Waits for the player of the running window to stand where `ready` says.
bool player_reaches(const std::function<bool(const player::State&)>& ready) {
  return window_host_player_reaches(ready, GIVE_UP_MS);
}

// Waits until the window's thread has handled every input given before.
bool settled() {
  return window_host_settle(GIVE_UP_MS);
}

// Waits until `done` holds, polling; false when it did not within the guard.
bool eventually(const std::function<bool()>& done) {
  const Clock::time_point give_up = Clock::now() + milliseconds(GIVE_UP_MS);
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

class WindowHost : public ::testing::Test {
 protected:
  void SetUp() override { lp_test::set_env("SDL_VIDEODRIVER", "dummy"); }
};

// The widest 4:3 rectangle, or with integer scale the largest whole multiple.
TEST(WindowLayout, FitsTheDrawableAndPrescalesByWholeNumbers) {
  struct Case {
    int w, h;
    bool integer_scale;
    WindowLayout want;
  };
  const Case cases[] = {
      {960, 720, false, {0, 0, 960, 720, 3, 3}},        // the window as it opens
      {1920, 1080, false, {240, 0, 1440, 1080, 4, 5}},  // wide fullscreen: bars left and right
      {1280, 1024, false, {0, 32, 1280, 960, 4, 4}},    // tall: bars above and below
      {320, 240, false, {0, 0, 320, 240, 1, 1}},
      {801, 300, false, {200, 0, 400, 300, 1, 1}},      // odd spare pixel goes right
      {100, 100, false, {0, 12, 100, 75, 1, 1}},        // smaller than the screen: never below 1
      {960, 720, true, {0, 60, 960, 600, 3, 3}},        // 3x, bars above and below
      {1920, 1080, true, {160, 40, 1600, 1000, 5, 5}},  // the height decides
      {319, 100, true, {0, -50, 320, 200, 1, 1}},       // smaller than the screen: 1x, centred
  };
  for (const Case& c : cases) {
    const WindowLayout got = window_layout(c.w, c.h, c.integer_scale);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) +
                 (c.integer_scale ? " integer" : ""));
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.w, c.want.w);
    EXPECT_EQ(got.h, c.want.h);
    EXPECT_EQ(got.prescale_x, c.want.prescale_x);
    EXPECT_EQ(got.prescale_y, c.want.prescale_y);
  }
}

// The played run follows the host clock: no frame comes before its time,
// counted from before the run, and the machine's thread waits for it.
TEST_F(WindowHost, ReturnsTheStatusAndPlaysInRealTime) {
  const Clock::time_point began = Clock::now();
  double most_ahead_ms = 0;
  uint32_t presents_when_still = 0;
  const int status = window_host_run([&] {
    // The player's timeline runs the program once at full speed first:
    // only the played run, the last, counts.
    most_ahead_ms = 0;
    const auto note = [&] {
      most_ahead_ms = std::max(most_ahead_ms, static_cast<double>(machine::now_ns()) /
                                                      static_cast<double>(machine::NS_PER_MS) -
                                                  ms_since(began));
    };
    bios_set_video_mode(BIOS_MODE_320x200);
    // A pixel changes in every frame of the first 20, then the screen stands still.
    for (int i = 0; i < 20; ++i) {
      vga_display_memory()[0] = static_cast<uint8_t>(i + 1);
      next_frame();
      note();
    }
    presents_when_still = window_host_stats().presents;
    for (int i = 0; i < 20; ++i) {
      next_frame();
      note();
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_LE(most_ahead_ms, 0.0);
  const WindowStats stats = window_host_stats();
  EXPECT_GE(stats.scanouts, 40u);
  EXPECT_GT(stats.paced_waits, 0u);
  // The changing frames were shown, never more often than the display's
  // rate allows (60 Hz when unknown: 17 in 285 ms); the still ones add
  // nothing but the last change still on its way.
  EXPECT_GE(presents_when_still, 1u);
  EXPECT_LE(stats.presents, 22u);
  EXPECT_LE(stats.presents, presents_when_still + 1);
}

// Held up, the machine plays what the host clock has passed without waiting
// for it, skipping nothing, and then follows the clock again.
TEST_F(WindowHost, CatchesUpAfterAStallWithoutSkippingAnything) {
  // Where the test gives up waiting for the machine to be ahead of the clock again.
  constexpr uint64_t GIVE_UP_NS = 60 * 1000 * machine::NS_PER_MS;
  uint32_t waits_behind = 0;
  uint32_t waits_ahead = 0;
  uint32_t retraces = 0;
  const int status = window_host_run([&] {
    retraces = 0;  // the player's timeline ran it once before
    bios_set_video_mode(BIOS_MODE_320x200);
    // The stall itself: the machine's thread is held up for at least 300 ms
    // of host time at emulated time ~0, so the host clock is past 300 ms
    // when it goes on, however slow the machine.
    std::this_thread::sleep_for(milliseconds(300));
    const uint32_t resumed = window_host_stats().paced_waits;
    // The frames up to a frame before the host clock's time at the resume.
    while (machine::now_ns() < 280 * machine::NS_PER_MS) {
      next_frame();
      ++retraces;
    }
    waits_behind = window_host_stats().paced_waits - resumed;
    while (machine::now_ns() < 300 * machine::NS_PER_MS) {
      next_frame();
      ++retraces;
    }
    // Ahead again, the frames wait for the clock: the first wait comes as
    // soon as the machine overtakes the clock, the sooner the faster it is.
    const uint32_t level = window_host_stats().paced_waits;
    while (machine::now_ns() < 500 * machine::NS_PER_MS ||
           (window_host_stats().paced_waits == level && machine::now_ns() < GIVE_UP_NS)) {
      next_frame();
      ++retraces;
    }
    waits_ahead = window_host_stats().paced_waits - level;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(waits_behind, 0u);
  EXPECT_GT(waits_ahead, 0u);
  // Every frame of the 500 ms was still taken and sent to the window.
  EXPECT_GE(retraces, 35u);
  EXPECT_GE(window_host_stats().scanouts, retraces);
}

// Closing the window while the program does each kind of waiting ends it
// with status 0 inside that wait: the run returns before the host clock
// reaches the wait's own end (the program's end at 600000 s, or the long
// delay's, 60 s after it began), whatever the machine's speed. How soon
// it returns is lumapraxis-bench-window-events' figure.
TEST_F(WindowHost, ClosingEndsTheProgramAtOnce) {
  constexpr uint64_t LOOP_END_NS = 600 * 1000 * machine::NS_PER_MS;
  struct Case {
    const char* name;
    void (*wait)();
    uint64_t ends_ns;  // where the wait in progress ends by itself
  };
  const Case cases[] = {
      {"frame loop", [] { next_frame(); }, LOOP_END_NS},
      {"short delays", [] { delay(10); }, LOOP_END_NS},
      {"one long delay", [] { delay(60000); },
       machine::retrace_start_ns(3) + 60000 * machine::NS_PER_MS},
      // The show's fatal paths: a message, a key wait, then the end.
      {"key wait",
       [] {
         dos_wait_key();
         dos_exit(1);
       },
       LOOP_END_NS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static void (*wait)();
    wait = c.wait;
    Clock::time_point closed_at{};
    uint64_t closed_at_ns = 0;
    std::thread user([&] {
      // In the wait: past the program's first three frames.
      EXPECT_TRUE(player_reaches([](const player::State& s) {
        return s.key_wait || s.position_ns > machine::retrace_start_ns(4);
      }));
      player::State s;
      if (window_host_player_state(s)) closed_at_ns = s.position_ns;
      closed_at = Clock::now();
      window_host_inject(WindowInput::close);
    });
    const int status = window_host_run([] {
      for (int i = 0; i < 3; ++i) next_frame();
      // Long enough never to end by itself here; the player's timeline
      // plays it through once at full speed.
      while (machine::now_ns() < LOOP_END_NS) wait();
      return 7;
    });
    user.join();
    EXPECT_EQ(status, 0);
    ASSERT_LT(closed_at_ns, c.ends_ns);
    EXPECT_LT(ms_since(closed_at), static_cast<double>(c.ends_ns - closed_at_ns) / 1e6);
  }
}

TEST_F(WindowHost, KeyWaitEndsOnAKeyButNotOnAModifierAlone) {
  player::State after_modifier;
  std::thread user([&] {
    EXPECT_TRUE(player_reaches([](const player::State& s) { return s.key_wait; }));
    window_host_inject(WindowInput::modifier_key);
    // The player judges a key on the window's thread, as it takes it.
    EXPECT_TRUE(settled());
    window_host_player_state(after_modifier);
    window_host_inject(WindowInput::key);
  });
  const int status = window_host_run([] {
    next_frame();
    dos_wait_key();
    return 0;
  });
  user.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(after_modifier.key_wait);
  EXPECT_EQ(window_host_stats().key_waits, 1u);
}

// A fatal message printed before any retrace is on the screen during the
// show's key wait, and after the end it stays, with the display's line,
// until a key; the status is the show's.
TEST_F(WindowHost, AFatalEndingStaysOnTheScreenUntilAKey) {
  player::State held;
  std::thread user([&] {
    EXPECT_TRUE(player_reaches([](const player::State& s) { return s.key_wait; }));
    // The message is on the screen before the key.
    EXPECT_TRUE(eventually([] { return window_host_stats().presents >= 1; }));
    window_host_inject(WindowInput::key);
    EXPECT_TRUE(player_reaches([](const player::State& s) { return s.ended; }));
    // That the ending stays is something not happening: only time shows
    // it, and a window that closed by itself in it fails on any machine.
    std::this_thread::sleep_for(milliseconds(200));
    window_host_player_state(held);
    window_host_inject(WindowInput::key);
  });
  const int status = window_host_run([] {
    bios_set_video_mode(BIOS_MODE_320x200);
    dos_printf("%s", "Not enough memory\n");
    dos_wait_key();
    dos_exit(1);
    return 0;
  });
  user.join();
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(held.ended);
  EXPECT_EQ(held.status, 1);
  const WindowStats stats = window_host_stats();
  EXPECT_EQ(stats.scanouts, 0u);
  EXPECT_GE(stats.presents, 1u);
}

// The terminal's hang-up that comes while the player learns the timeline,
// before the window's loop runs (with the window already up, or with
// --from before the window opens), ends the show as a close does (status
// 0) instead of ending the program.
TEST_F(WindowHost, AHangupBeforeTheLoopRunsEndsTheShowAsACloseDoes) {
#ifndef SIGHUP
  GTEST_SKIP() << "this system has no hang-up signal";
#else
  for (const bool from : {false, true}) {
    SCOPED_TRACE(from ? "with --from" : "without --from");
    int runs = 0;
    const auto show = [&] {
      if (runs++ == 0) std::raise(SIGHUP);  // the timeline's run, the first
      while (machine::now_ns() < 600 * 1000 * machine::NS_PER_MS) delay(10);
      return 7;
    };
    WindowRun run;
    std::string error;
    run.from_given = from;
    ASSERT_TRUE(player::parse_time_arg("0.5", run.from, error)) << error;
    const int status = from ? window_host_play(show, run) : window_host_run(show);
    EXPECT_EQ(status, 0);
    EXPECT_GE(runs, 1);
  }
#endif
}

TEST_F(WindowHost, F11GoesFullscreen) {
  std::thread user([&] {
    EXPECT_TRUE(player_reaches([](const player::State& s) { return s.position_ns > 0; }));
    // The window takes the two in the order given, as a user's.
    window_host_inject(WindowInput::fullscreen_key);
    window_host_inject(WindowInput::close);
  });
  const int status = window_host_run([] {
    while (machine::now_ns() < 600 * 1000 * machine::NS_PER_MS) delay(10);
    return 7;
  });
  user.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(window_host_stats().fullscreen);
}

// The player's keys through the window's event queue, a group at a time,
// on the whole show: each key brings the player where the step says.
TEST_F(WindowHost, ThePlayersKeysDriveTheShow) {
  using player::Key;
  using player::State;
  constexpr uint64_t S = 1000 * machine::NS_PER_MS;
  struct Step {
    const char* what;
    Key key;
    std::function<bool(const State& before, const State& now)> done;
  };
  const Step steps[] = {
      {"pause", Key::space, [](const State&, const State& s) { return s.paused; }},
      {"seek forward", Key::right,
       [&](const State& b, const State& s) {
         return s.paused && s.position_ns >= b.position_ns + 5 * S - S / 10;
       }},
      // Which scanouts a step lands on is the core's test; here the keys move it.
      {"step forward", Key::period,
       [](const State& b, const State& s) { return s.paused && s.scanout > b.scanout; }},
      {"step back", Key::comma,
       [](const State& b, const State& s) { return s.paused && s.position_ns < b.position_ns; }},
      {"next scene", Key::page_down,
       [](const State&, const State& s) {
         return s.scene == "chemistry" && s.scene_since_ns == 0;
       }},
      {"previous scene", Key::page_up,
       [](const State&, const State& s) { return s.scene == "intro" && s.scene_since_ns == 0; }},
      {"seek 30 s", Key::up,
       [&](const State& b, const State& s) { return s.position_ns == b.position_ns + 30 * S; }},
      {"restart, still paused", Key::home,
       [](const State&, const State& s) { return s.position_ns == 0 && s.paused; }},
      {"play with p", Key::p, [](const State&, const State& s) { return !s.paused; }},
      {"pause with p", Key::p, [](const State&, const State& s) { return s.paused; }},
      // The window's own: nothing changes for the player.
      {"integer scale", Key::i, [](const State&, const State& s) { return s.paused; }},
      {"fullscreen", Key::f, [](const State&, const State& s) { return s.paused; }},
  };
  WindowTestSetup setup;
  setup.start_time = 820454400;
  window_host_test_setup(setup);
  std::thread user([&] {
    EXPECT_TRUE(player_reaches([](const State& s) { return s.position_ns > S / 5; }));
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      State before;
      window_host_player_state(before);
      window_host_inject_key(step.key);
      State now;
      EXPECT_TRUE(player_reaches([&](const State& s) {
        now = s;
        return step.done(before, s);
      })) << "from scanout "
          << before.scanout << " at " << before.position_ns << " ns to " << now.scanout << " at "
          << now.position_ns << " ns, paused " << now.paused;
    }
    window_host_inject_key(Key::o);
    window_host_inject_key(Key::q);
  });
  const int status = window_host_run(
      [] {
        demo_load();
        return demo_main();
      },
      LP_DATA_DIR);
  user.join();
  window_host_test_setup(WindowTestSetup{});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(window_host_stats().fullscreen);
}

// The show without its font ends at once with a message; the window holds
// that ending, with the display's line, until a key, and the status is the show's.
TEST_F(WindowHost, AShowWithoutItsFontHoldsItsEndingUntilAKey) {
  namespace fs = std::filesystem;
  const fs::path data = lp_test::scratch_dir("window_no_font");
  for (const fs::directory_entry& f : fs::directory_iterator(LP_DATA_DIR))
    if (f.path().filename().string().rfind("data.", 0) == 0)
      fs::copy_file(f.path(), data / f.path().filename());
  player::State held;
  bool held_after_modifier = false;
  std::thread user([&] {
    EXPECT_TRUE(player_reaches([](const player::State& s) { return s.ended; }));
    // That the ending stays is something not happening: only time shows it.
    std::this_thread::sleep_for(milliseconds(300));
    window_host_player_state(held);
    window_host_inject(WindowInput::modifier_key);  // a modifier alone does not close it
    EXPECT_TRUE(settled());
    player::State after;
    held_after_modifier = window_host_player_state(after) && after.ended;
    window_host_inject(WindowInput::key);
  });
  testing::internal::CaptureStdout();
  const int status = window_host_run(
      [] {
        demo_load();
        return demo_main();
      },
      data.string());
  const std::string said = testing::internal::GetCapturedStdout();
  user.join();
  fs::remove_all(data);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(held.ended);
  EXPECT_EQ(held.status, status);
  EXPECT_TRUE(held_after_modifier);
  EXPECT_NE(said.find("MAIN.FNT"), std::string::npos) << said;
}

TEST_F(WindowHost, WithoutADisplayItSaysSoAndRunsNothing) {
  lp_test::set_env("SDL_VIDEODRIVER", "no-such-video-driver");
  bool ran = false;
  testing::internal::CaptureStderr();
  const int status = window_host_run([&] {
    ran = true;
    return 0;
  });
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(ran);
  EXPECT_NE(said.find("lumapraxis: no display available (SDL: "), std::string::npos) << said;
  EXPECT_NE(said.find("lumapraxis-record"), std::string::npos) << said;
  // One line.
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

// --speed plays at that pace from the start, `s` writes into
// --screenshot-dir and says why when it cannot, and `i` says the scale it
// switched to.
TEST_F(WindowHost, SpeedScreenshotFolderAndTheScalesWord) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / ("window_shots." + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct Case {
    std::string folder;
    const char* says;  // in the window's messages
  };
  const Case cases[] = {{dir.string(), "/shot-"},
                        {(dir / "missing").string(), "No such file or directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    WindowRun run;
    run.data_dir = LP_DATA_DIR;
    run.speed = 0.5;
    run.screenshot_dir = c.folder;
    std::thread user([&] {
      EXPECT_TRUE(
          player_reaches([](const player::State& s) { return s.speed == 0.5 && s.scanout > 0; }));
      window_host_inject_key(player::Key::s);
      window_host_inject_key(player::Key::i);
      window_host_inject_key(player::Key::i);
      // The window's thread writes the picture and says the scale as it takes each key.
      EXPECT_TRUE(settled());
      window_host_inject(WindowInput::close);
    });
    testing::internal::CaptureStderr();
    const int status = window_host_play(
        [] {
          demo_load();
          return demo_main();
        },
        run);
    const std::string err = testing::internal::GetCapturedStderr();
    user.join();
    EXPECT_EQ(status, 0);
    const std::string notices = window_host_notices();
    EXPECT_NE(notices.find(c.says), std::string::npos) << notices;
    EXPECT_NE(notices.find("whole-number scale on\nwhole-number scale off\n"), std::string::npos)
        << notices;
    const bool written = notices.rfind("screenshot " + c.folder + "/shot-", 0) == 0;
    EXPECT_EQ(written, c.folder == dir.string()) << notices;
    if (!written) {
      EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
    }
  }
  size_t pictures = 0;
  for (const auto& f : fs::directory_iterator(dir)) pictures += f.path().extension() == ".png";
  EXPECT_EQ(pictures, 1u);
  fs::remove_all(dir);
}

}  // namespace
