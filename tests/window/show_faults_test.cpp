// SPDX-License-Identifier: MIT
// The whole show in the window host (SDL's dummy video driver): closing the
// window at late moments of the show, and a host that stalls, compared with
// the same show headless. The window's clock is jumped ahead through
// window_host_jump_clock, so only short stretches play in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/demo.h"
#include "hosts/window/window_testing.h"
#include "platform/machine.h"
#include "support/env.h"
#include "support/headless.h"

namespace {

using Clock = std::chrono::steady_clock;
using machine::NS_PER_MS;
using std::chrono::milliseconds;

constexpr uint64_t NS_PER_S = 1000 * NS_PER_MS;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Host milliseconds that `ns` of the show take in real time.
double real_ms(uint64_t ns) {
  return static_cast<double>(ns) / static_cast<double>(NS_PER_MS);
}

int play_show() {
  demo_load();
  return demo_main();
}

// One scanout as a test compares it: its number, time and a hash of what it showed.
struct Shot {
  uint32_t number;
  uint64_t time_ns;
  uint64_t hash;
  bool operator==(const Shot&) const = default;
};

// Hash of display memory, DAC and mask, 8 bytes at a time.
uint64_t picture_hash(const machine::Scanout& s) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i + 8 <= n; i += 8) {
      uint64_t w = 0;
      std::memcpy(&w, p + i, 8);
      h = (h ^ w) * 0x100000001b3ull;
      h ^= h >> 29;
    }
    for (size_t i = n - n % 8; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  };
  mix(s.memory, 64000);
  mix(s.dac, 768);
  mix(&s.mask, 1);
  return h;
}

// Sum of the DAC's components: falls in every step of a fade-out.
int dac_sum(const machine::Scanout& s) {
  int sum = 0;
  for (int i = 0; i < 768; ++i) sum += s.dac[i];
  return sum;
}

// Listens beside the window (window_host_test_setup's tap): keeps the shots
// taken before `shots_until_ns`, the scene markers and the text, and runs
// each step once, at the first scanout at or after the step's time.
class Tap : public machine::Observer {
 public:
  struct Step {
    uint64_t time_ns;
    std::function<void(const machine::Scanout&)> action;
  };
  std::vector<Step> steps;  // in time order
  uint64_t shots_until_ns = 0;
  std::function<bool(uint32_t index)> fail_when;

  std::vector<Shot> shots;
  std::vector<lp_test::SceneMark> scenes;
  std::string said;
  bool ended = false;
  uint64_t end_ns = 0;

  void scanout(const machine::Scanout& s) override {
    if (s.time_ns < shots_until_ns) shots.push_back(Shot{s.number, s.time_ns, picture_hash(s)});
    while (next_ < steps.size() && s.time_ns >= steps[next_].time_ns) steps[next_++].action(s);
  }
  void scene(uint64_t time_ns, const char* name) override { scenes.push_back({time_ns, name}); }
  void text(uint64_t, const char* bytes, size_t n) override { said.append(bytes, n); }
  bool fail_allocation(uint32_t index, uint32_t) override { return fail_when && fail_when(index); }
  void end(uint64_t time_ns, int) override {
    ended = true;
    end_ns = time_ns;
  }

 private:
  size_t next_ = 0;
};

class ShowInWindow : public ::testing::Test {
 protected:
  // The window program reads the data files from its current folder, as the show always did.
  void SetUp() override {
    lp_test::set_env("SDL_VIDEODRIVER", "dummy");
    std::filesystem::current_path(LP_DATA_DIR);
  }
  void TearDown() override { window_host_test_setup(WindowTestSetup{}); }

  // Plays the show in the window with `tap` listening, on the headless calendar.
  static int play_in_window(Tap& tap) {
    WindowTestSetup setup;
    setup.tap = &tap;
    setup.start_time = lp_test::test_config().start_time;
    window_host_test_setup(setup);
    return window_host_run(play_show);
  }
};

// The whole show headless once, without frames: markers, end, and the end
// of the Intro's first fade-out (its first black DAC after the start).
struct ShowFacts {
  std::vector<lp_test::SceneMark> scenes;
  uint64_t end_ns = 0;
  uint64_t first_black_ns = 0;
  uint32_t allocations = 0;
};

const ShowFacts& show_facts() {
  static const ShowFacts facts = [] {
    ShowFacts f;
    lp_test::Recorder rec;
    rec.keep_frames = false;
    rec.on_scanout = [&f](const machine::Scanout& s) {
      if (f.first_black_ns == 0 && s.time_ns > NS_PER_S && dac_sum(s) == 0)
        f.first_black_ns = s.time_ns;
    };
    EXPECT_EQ(lp_test::run(rec, play_show), 0);
    f.scenes = rec.scenes;
    f.end_ns = rec.end_ns;
    f.allocations = static_cast<uint32_t>(rec.allocation_requests.size());
    return f;
  }();
  return facts;
}

uint64_t scene_ns(const std::string& name) {
  for (const lp_test::SceneMark& m : show_facts().scenes) {
    if (m.name == name) return m.time_ns;
  }
  ADD_FAILURE() << "no scene " << name;
  return 0;
}

// Closing the window in the middle of the Intro's first fade-out: the fade
// steps wait for retraces in real time, and the close ends the show at once.
TEST_F(ShowInWindow, ClosingInsideAFadeEndsTheShowAtOnce) {
  const uint64_t black = show_facts().first_black_ns;
  ASSERT_GT(black, scene_ns("intro"));
  ASSERT_LT(black, scene_ns("chemistry"));
  // A fade-out is 64 frames (~913 ms); close about halfway.
  const uint64_t close_ns = black - 450 * NS_PER_MS;
  Tap tap;
  int previous_sum = -1;
  int sum_before = -1;
  int sum_at_close = -1;
  tap.steps = {
      {0, [&](const machine::Scanout&) { window_host_jump_clock(close_ns - 250 * NS_PER_MS); }},
      {close_ns - 20 * NS_PER_MS, [&](const machine::Scanout& s) { previous_sum = dac_sum(s); }},
      {close_ns,
       [&](const machine::Scanout& s) {
         sum_before = previous_sum;
         sum_at_close = dac_sum(s);
         window_host_inject(WindowInput::close);
       }},
  };
  const Clock::time_point began = Clock::now();
  const int status = play_in_window(tap);
  EXPECT_EQ(status, 0);
  // The jump took: the run is over before the host clock would have reached the close without it.
  EXPECT_LT(ms_since(began), real_ms(close_ns));
  // The close came while the DAC was falling, and the show ended before the
  // fade did (the emulated clock never runs ahead of the host's).
  EXPECT_GT(sum_at_close, 0);
  EXPECT_LT(sum_at_close, sum_before);
  ASSERT_TRUE(tap.ended);
  EXPECT_GE(tap.end_ns, close_ns);
  EXPECT_LT(tap.end_ns, black);
}

// Closing the window during the Credits' last ten-second hold (one long
// delay, paced retrace by retrace) ends the show at once.
TEST_F(ShowInWindow, ClosingInsideTheCreditsPauseEndsTheShowAtOnce) {
  // The hold is the last ten seconds of the show.
  const uint64_t pause_ns = show_facts().end_ns - 10 * NS_PER_S;
  ASSERT_GT(pause_ns, scene_ns("credits"));
  const uint64_t close_ns = pause_ns + 150 * NS_PER_MS;
  Tap tap;
  Clock::time_point closed_at{};
  uint64_t closed_at_ns = 0;
  tap.steps = {
      {0, [&](const machine::Scanout&) { window_host_jump_clock(pause_ns - 100 * NS_PER_MS); }},
      {close_ns,
       [&](const machine::Scanout& s) {
         closed_at = Clock::now();
         closed_at_ns = s.time_ns;
         window_host_inject(WindowInput::close);
       }},
  };
  const Clock::time_point began = Clock::now();
  const int status = play_in_window(tap);
  const double since_close = ms_since(closed_at);
  EXPECT_EQ(status, 0);
  EXPECT_LT(ms_since(began), real_ms(close_ns));
  ASSERT_EQ(tap.scenes.size(), show_facts().scenes.size());
  EXPECT_LT(closed_at_ns, pause_ns + 200 * NS_PER_MS);
  // The rest of the hold's retraces pass at once, unshown: the machine stops
  // where the delay it was in took the clock, the show's last moment.
  ASSERT_TRUE(tap.ended);
  EXPECT_EQ(tap.end_ns, show_facts().end_ns);
  // ... and the run returned before the hold's end came on the host clock.
  EXPECT_LT(since_close, real_ms(tap.end_ns - closed_at_ns));
}

// The show's last allocation fails: it prints its message and waits for a
// key, as headless; closing the window inside that wait ends it with status 0.
TEST_F(ShowInWindow, ClosingInsideTheFatalKeyWaitEndsTheShowAtOnce) {
  ASSERT_GT(show_facts().allocations, 0u);
  const uint32_t last = show_facts().allocations - 1;
  lp_test::Recorder headless;
  headless.keep_frames = false;
  headless.fail_allocation_number(last);
  const int headless_status = lp_test::run(headless, play_show);
  ASSERT_NE(headless_status, 0);
  ASSERT_EQ(headless.key_wait_times.size(), 1u);
  ASSERT_FALSE(headless.text().empty());

  Tap tap;
  tap.fail_when = [last](uint32_t index) { return index == last; };
  // Everything up to the key wait at full speed.
  const uint64_t wait_ns = headless.key_wait_times[0];
  tap.steps = {{0, [wait_ns](const machine::Scanout&) { window_host_jump_clock(wait_ns); }}};
  std::atomic<bool> returned{false};
  std::thread user([&] {
    // Closed once the show waits for its key after the message.
    player::State s;
    while (!returned && !(window_host_player_state(s) && s.key_wait))
      std::this_thread::sleep_for(milliseconds(1));
    if (returned) return;
    window_host_inject(WindowInput::close);
  });
  const Clock::time_point began = Clock::now();
  const int status = play_in_window(tap);
  returned = true;
  user.join();
  EXPECT_EQ(status, 0);
  EXPECT_LT(ms_since(began), real_ms(wait_ns));
  // It was the show's fatal wait, which no time ends, that the close ended.
  EXPECT_EQ(tap.said, headless.text());
  EXPECT_EQ(window_host_stats().key_waits, 1u);
  ASSERT_TRUE(tap.ended);
  EXPECT_EQ(tap.end_ns, wait_ns);
}

// The machine's thread stalls for a second in the middle of the Intro, half a
// second before its closing fade-out; the window then catches up without
// waiting for the host clock (through the tick wait that ends the title and
// the start of the fade) and follows the host clock again. Over the Intro and into Chemistry (whose
// pictures depend on the calendar seed) every scanout, its number and time, and every scene marker
// are the same as headless.
TEST_F(ShowInWindow, AOneSecondStallKeepsTheTimelineAndFramesOfAHeadlessRun) {
  const uint64_t stall_ns = 29 * NS_PER_S;
  const uint64_t until_ns = scene_ns("chemistry") + NS_PER_S;
  ASSERT_GT(until_ns, stall_ns + 4 * NS_PER_S);

  lp_test::Recorder headless;
  headless.keep_frames = false;
  headless.stop_at_ns = until_ns;
  std::vector<Shot> want;
  headless.on_scanout = [&](const machine::Scanout& s) {
    if (s.time_ns < until_ns) want.push_back(Shot{s.number, s.time_ns, picture_hash(s)});
  };
  EXPECT_EQ(lp_test::run(headless, play_show), 0);

  Tap tap;
  tap.shots_until_ns = until_ns;
  const auto waits = [] { return window_host_stats().paced_waits; };
  uint32_t resumed = 0, waits_behind = 0, paced_from = 0, waits_paced = 0;
  tap.steps = {
      {0, [&](const machine::Scanout&) { window_host_jump_clock(stall_ns - 200 * NS_PER_MS); }},
      {stall_ns,
       [&](const machine::Scanout&) {
         std::this_thread::sleep_for(milliseconds(1000));
         resumed = waits();
       }},
      // Half a second of show behind the host clock: played without waiting for it.
      {stall_ns + 500 * NS_PER_MS,
       [&](const machine::Scanout&) { waits_behind = waits() - resumed; }},
      // Ahead again well after the catch-up: each picture waits for its time.
      {stall_ns + 3000 * NS_PER_MS, [&](const machine::Scanout&) { paced_from = waits(); }},
      {stall_ns + 3300 * NS_PER_MS,
       [&](const machine::Scanout&) {
         waits_paced = waits() - paced_from;
         window_host_jump_clock(until_ns - 50 * NS_PER_MS);
       }},
      {until_ns, [&](const machine::Scanout&) { window_host_inject(WindowInput::close); }},
  };
  const Clock::time_point began = Clock::now();
  EXPECT_EQ(play_in_window(tap), 0);
  EXPECT_LT(ms_since(began), real_ms(stall_ns));
  EXPECT_EQ(waits_behind, 0u);
  EXPECT_GT(waits_paced, 0u);

  // Scene markers: the Intro's and Chemistry's, at the same emulated times.
  ASSERT_EQ(tap.scenes.size(), 2u);
  for (size_t i = 0; i < tap.scenes.size(); ++i) {
    EXPECT_EQ(tap.scenes[i].name, headless.scenes[i].name);
    EXPECT_EQ(tap.scenes[i].time_ns, headless.scenes[i].time_ns) << tap.scenes[i].name;
  }
  // Every scanout of the range, in order.
  ASSERT_GT(want.size(), 2000u);
  EXPECT_EQ(tap.shots.size(), want.size());
  const size_t n = std::min(tap.shots.size(), want.size());
  size_t differ = n;
  for (size_t i = 0; i < n && differ == n; ++i) {
    if (!(tap.shots[i] == want[i])) differ = i;
  }
  EXPECT_EQ(differ, n) << "first differing scanout: number " << want[differ].number << " at "
                       << want[differ].time_ns << " ns";
}

}  // namespace
