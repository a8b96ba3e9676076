// SPDX-License-Identifier: MIT
// A host for the player core on a virtual clock: sleeping moves the clock
// on at once, pictures are kept, and whenever the core sleeps with no time
// limit (paused, or waiting for a key) the next step of a script runs, as
// if the user did something then. With the script done, the player is
// told to quit. Also the straight headless runs the player is compared to.
#pragma once
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/demo.h"
#include "hosts/player/player.h"
#include "platform/machine.h"
#include "platform/scanout_rgb.h"
#include "support/headless.h"

namespace player_test {

// The show, as the hosts run it.
inline int show() {
  demo_load();
  return demo_main();
}

// The screen as a picture: 320x200 RGB.
inline std::vector<uint8_t> rgb_of(const machine::Scanout& s) {
  std::vector<uint8_t> rgb(64000 * 3);
  machine::scanout_to_rgb(s, rgb.data());
  return rgb;
}

// What a present showed.
struct Shown {
  bool has_picture = false;
  uint32_t number = 0;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> dac;  // the picture's 256 DAC entries
  bool picture_changed = false;
  int64_t due_ns = 0;
  int64_t host_ns = 0;  // the host clock when it came
  player::State state;
  player::Osd osd;
};

class FakeHost final : public player::Host {
 public:
  // Refuses the allocations numbered in `fail` (also in the timeline run).
  explicit FakeHost(std::vector<uint32_t> fail = {}) : fail_allocations(std::move(fail)) {}

  // --- the script and what the test sees ---
  std::deque<std::function<void()>> on_idle;  // one step each time the core sleeps with no limit
  std::function<void(const Shown&)> on_present;
  std::function<void()> on_busy;     // while the machine runs at full speed
  player::Player* player = nullptr;  // told to quit when the script is done
  int64_t clock_ns = 1000000000;     // the host clock
  std::vector<Shown> shown;          // every present, in order
  int sleeps = 0;                    // calls of sleep_until
  int idle_sleeps = 0;               // ... with no time limit
  std::vector<uint32_t> fail_allocations;
  std::string text_out;

  int64_t now_ns() override { return clock_ns; }
  void sleep_until(int64_t until_ns) override {
    ++sleeps;
    if (woken_) {
      woken_ = false;
      return;
    }
    if (until_ns != player::FOREVER) {
      clock_ns = std::max(clock_ns, until_ns);
      return;
    }
    ++idle_sleeps;
    if (on_idle.empty()) {
      player->quit();
    } else {
      const std::function<void()> step = on_idle.front();
      on_idle.pop_front();
      step();
    }
    woken_ = false;
  }
  void wake() override { woken_ = true; }
  // The first message shown since present number `from` ("" for none):
  // a message goes after 2 s, paused too, so the last present may be without it.
  std::string said_since(size_t from) const {
    for (size_t i = from; i < shown.size(); ++i) {
      if (!shown[i].osd.message.empty()) return shown[i].osd.message;
    }
    return "";
  }
  void present(const player::Frame& f) override {
    Shown s;
    s.has_picture = f.picture != nullptr;
    if (s.has_picture) {
      s.number = f.picture->number;
      s.rgb = rgb_of(*f.picture);
      s.dac.assign(f.picture->dac, f.picture->dac + 768);
    }
    s.picture_changed = f.picture_changed;
    s.due_ns = f.due_ns;
    s.host_ns = clock_ns;
    s.state = f.state;
    s.osd = f.osd;
    shown.push_back(s);
    if (on_present) on_present(shown.back());
  }
  void busy() override {
    if (on_busy) on_busy();
  }
  void text(const char* bytes, size_t n) override { text_out.append(bytes, n); }
  bool fail_allocation(uint32_t index, uint32_t bytes) override {
    (void)bytes;
    return std::find(fail_allocations.begin(), fail_allocations.end(), index) !=
           fail_allocations.end();
  }

 private:
  bool woken_ = false;
};

// A player on a fake host, the host told which player to quit.
struct Session {
  FakeHost host;
  player::Player player;
  explicit Session(player::Settings settings, std::vector<uint32_t> fail = {})
      : host(std::move(fail)), player(host, std::move(settings)) {
    host.player = &player;
  }
};

// The emulated time of `scene`+`seconds` in the player's own timeline.
inline uint64_t at(const player::Player& p, const std::string& scene, double seconds) {
  uint64_t t = 0;
  EXPECT_TRUE(
      player::time_in_timeline(p.timeline(), scene, static_cast<uint64_t>(seconds * 1e9), t))
      << scene;
  return t;
}

// The player's settings for the show with the test data and start time `start_time`.
inline player::Settings show_settings(uint32_t start_time) {
  player::Settings s;
  s.config = lp_test::test_config();
  s.config.start_time = start_time;
  s.start_time_given = true;
  s.program = show;
  return s;
}

// The picture of a straight headless run at each of `times`: the last
// scanout at or before it, as 320x200 RGB with its number (none before the
// first scanout).
struct Reference {
  struct Picture {
    bool valid = false;
    uint32_t number = 0;
    std::vector<uint8_t> rgb;
  };
  std::map<uint64_t, Picture> at;
};

inline Reference straight_run(uint32_t start_time, std::vector<uint64_t> times) {
  std::sort(times.begin(), times.end());
  Reference ref;
  lp_test::Frame last;
  bool have_last = false;
  size_t next = 0;
  auto settle = [&](uint64_t before_ns) {
    for (; next < times.size() && times[next] < before_ns; ++next) {
      Reference::Picture& p = ref.at[times[next]];
      p.valid = have_last;
      if (have_last) {
        p.number = last.number;
        p.rgb = last.rgb();
      }
    }
  };
  lp_test::Recorder rec;
  rec.keep_frames = false;
  rec.on_scanout = [&](const machine::Scanout& s) {
    settle(s.time_ns);
    last.number = s.number;
    last.time_ns = s.time_ns;
    last.memory.assign(s.memory, s.memory + 64000);
    last.dac.assign(s.dac, s.dac + 768);
    last.mask = s.mask;
    have_last = true;
  };
  machine::Config config = lp_test::test_config();
  config.start_time = start_time;
  lp_test::run(rec, show, config);
  settle(UINT64_MAX);
  return ref;
}

}  // namespace player_test
