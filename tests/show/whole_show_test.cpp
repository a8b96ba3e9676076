// SPDX-License-Identifier: MIT
// The whole show headless on the real data files, from power-on to the
// return to DOS: how it ends, when each scene begins, and that a run is
// replayed frame for frame from its start time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "support/headless.h"

namespace {

constexpr uint64_t NS_PER_S = 1000000000;

// When each scene begins and how long it lasts in the show. Every scene's
// length follows from its own script and the clock rules, and the scene's
// tests derive it step by step (delays, 1 us port accesses, 20.3 ns display
// writes, retrace waits that poll the status port once a microsecond, timer
// ticks). A retrace-paced scene's length depends on where in the frame period
// it begins, so each figure below is that derivation taken from the scene's
// start in the show; run from these starts, the derivations agree with the
// show to within 2 ns (the Intro's and Chemistry's derivation runs the show
// itself and checks its marker times to 1 us).
//
// clang-format off
//   scene      begins at       lasts           derived in
//   intro        0.001024000 s 38.377091865 s  tests/chemistry/timeline_test.cpp,
//                                              IntroThenChemistry
//   chemistry   38.378115865 s 15.371185000 s  tests/chemistry/timeline_test.cpp,
//                                              IntroThenChemistry
//   geography   53.749300865 s 31.320854538 s  tests/geography/geography_test.cpp,
//                                              derived_length_ns (data.005: 21696 land pixels)
//   astronomy   85.070155403 s  6.603817000 s  tests/astronomy/astronomy_test.cpp,
//                                              LengthMatchesTheFlowAndTheClock
//   math        91.673972403 s 42.119500000 s  tests/math/math_scene_test.cpp, derive (all 3600
//                                              frames: tick_count is 1669 at the start, about
//                                              2440 at the end, never above 3200)
//   city       133.793472403 s 19.849282868 s  tests/city/city_test.cpp,
//                                              LastsAsLongAsItsFramesDelaysAndPaletteWork
//                                              (data.001: 448 glow sprite pixels)
//   finale     153.642755271 s 10.885278000 s  tests/finale/finale_test.cpp,
//                                              LastsUntilTheFrameOfTick182AndItsFade (699 frames)
//   credits    164.528033271 s 25.294440129 s  tests/credits/credits_test.cpp,
//                                              LastsItsScriptedTimeAndHoldsTheThanksTenSeconds
//   end        189.822473400 s
// clang-format on
//
// The Intro's marker comes after start-up has read the DAC into
// target_palette: 256 entries of 4 port accesses, 1.024 ms.
struct SceneTime {
  const char* name;
  uint64_t begins_ns;
  uint64_t lasts_ns;
  const char* derived_in;
};
constexpr SceneTime SHOW_TIMELINE[] = {
    {"intro", 1024000, 38377091865, "tests/chemistry/timeline_test.cpp"},
    {"chemistry", 38378115865, 15371185000, "tests/chemistry/timeline_test.cpp"},
    {"geography", 53749300865, 31320854538, "tests/geography/geography_test.cpp"},
    {"astronomy", 85070155403, 6603817000, "tests/astronomy/astronomy_test.cpp"},
    {"math", 91673972403, 42119500000, "tests/math/math_scene_test.cpp"},
    {"city", 133793472403, 19849282868, "tests/city/city_test.cpp"},
    {"finale", 153642755271, 10885278000, "tests/finale/finale_test.cpp"},
    {"credits", 164528033271, 25294440129, "tests/credits/credits_test.cpp"},
};
constexpr size_t SCENE_COUNT = sizeof(SHOW_TIMELINE) / sizeof(SHOW_TIMELINE[0]);
constexpr uint64_t SHOW_END_NS = 189822473400;
constexpr double TOLERANCE_NS = 5000.0;

// Blocks allocated while each scene begins: back_buffer and font_glyphs from
// start-up; Geography leaves its three sprite images (magnifier, spot inset,
// blink inset) and the City its glow sprite's image, since images made by
// sprite_grab live until the end of the run. At the end, after shutdown has
// released back_buffer and font_glyphs, those four images are all that is left
// (the machine releases them when it powers off).
constexpr uint32_t LIVE_AT_MARKER[SCENE_COUNT] = {2, 2, 2, 5, 5, 5, 6, 6};
constexpr uint32_t SPRITE_IMAGES_AT_END = 4;

// A 64-bit digest of a picture: display memory, DAC and mask, eight bytes
// at a time (the show's ~7400 distinct pictures are hashed in well under a
// tenth of a second).
uint64_t picture_hash(const uint8_t* memory, const uint8_t* dac, uint8_t mask) {
  uint64_t h = 0x9E3779B97F4A7C15u ^ mask;
  const auto mix = [&h](uint64_t w) {
    h ^= w;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 29;
  };
  for (size_t i = 0; i < 64000; i += 8) {
    uint64_t w;
    std::memcpy(&w, memory + i, 8);
    mix(w);
  }
  for (size_t i = 0; i < 768; i += 8) {
    uint64_t w;
    std::memcpy(&w, dac + i, 8);
    mix(w);
  }
  return h;
}

// One distinct picture of the run: when it was first shown and its digest.
struct Shown {
  uint32_t number;
  uint64_t time_ns;
  uint64_t hash;
  bool operator==(const Shown&) const = default;
};

// What one whole run showed and how it ended.
struct ShowRun {
  int status = -1;
  std::vector<lp_test::SceneMark> scenes;
  std::vector<uint32_t> live_at_marker;
  std::vector<Shown> shown;            // every distinct picture, in order
  std::vector<uint64_t> scene_digest;  // per scene, a digest of its pictures
  std::vector<size_t> scene_pictures;  // per scene, its distinct pictures
  uint64_t end_ns = 0;
  uint32_t live_at_end = 0;
  uint8_t mode_at_end = 0;
  bool power_on_tick_handler_at_end = false;
  std::string text;
  size_t key_waits = 0;
  uint32_t scanouts = 0;
};

// Keeps no frames: each scanout is compared with the previous picture and,
// when it differs, hashed.
class ShowWatch : public lp_test::Recorder {
 public:
  explicit ShowWatch(ShowRun& run) : run_(run) {
    keep_frames = false;
    previous_.assign(64000 + 768 + 1, 0);
    on_scanout = [this](const machine::Scanout& s) { look(s); };
  }
  ShowWatch(const ShowWatch&) = delete;
  ShowWatch& operator=(const ShowWatch&) = delete;

  using lp_test::Recorder::scene;
  void scene(uint64_t time_ns, const char* name) override {
    lp_test::Recorder::scene(time_ns, name);
    run_.live_at_marker.push_back(machine::live_allocations());
    run_.scene_digest.push_back(0);
    run_.scene_pictures.push_back(0);
  }
  void end(uint64_t time_ns, int exit_status) override {
    lp_test::Recorder::end(time_ns, exit_status);
    run_.mode_at_end = machine::video_mode();
    run_.power_on_tick_handler_at_end =
        dos_get_vector(INT_TIMER_TICK) == machine::power_on_tick_handler();
  }

 private:
  void look(const machine::Scanout& s) {
    uint8_t* prev = previous_.data();
    if (have_previous_ && prev[64000 + 768] == s.mask && std::memcmp(prev, s.memory, 64000) == 0 &&
        std::memcmp(prev + 64000, s.dac, 768) == 0) {
      return;
    }
    std::memcpy(prev, s.memory, 64000);
    std::memcpy(prev + 64000, s.dac, 768);
    prev[64000 + 768] = s.mask;
    have_previous_ = true;
    const uint64_t h = picture_hash(s.memory, s.dac, s.mask);
    run_.shown.push_back(Shown{s.number, s.time_ns, h});
    if (!run_.scene_digest.empty()) {
      uint64_t& d = run_.scene_digest.back();
      d = (d ^ h ^ s.time_ns) * 0x100000001B3u;
      ++run_.scene_pictures.back();
    }
  }

  ShowRun& run_;
  std::vector<uint8_t> previous_;
  bool have_previous_ = false;
};

ShowRun run_show(uint32_t start_time) {
  ShowRun run;
  ShowWatch watch(run);
  machine::Config config = lp_test::test_config();
  config.start_time = start_time;
  run.status = lp_test::run(
      watch,
      [] {
        demo_load();
        return demo_main();
      },
      config);
  run.scenes = watch.scenes;
  run.end_ns = watch.end_ns;
  run.live_at_end = watch.live_allocations_at_end;
  run.text = watch.text();
  run.key_waits = watch.key_wait_times.size();
  run.scanouts = watch.scanouts;
  return run;
}

constexpr uint32_t START_TIME = 820454400;  // the test machine's default start time

// One run at the default start time, shared by the tests that only look at it.
const ShowRun& default_run() {
  static const ShowRun run = run_show(START_TIME);
  return run;
}

// Nanoseconds as seconds to the nanosecond, for messages.
std::string seconds(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9f s", static_cast<double>(ns) / NS_PER_S);
  return text;
}

TEST(WholeShow, EndsCleanlyInTextModeWithTheTimerHandedBack) {
  const ShowRun& run = default_run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.mode_at_end, 0x03);
  EXPECT_TRUE(run.power_on_tick_handler_at_end);
  EXPECT_EQ(run.live_at_end, SPRITE_IMAGES_AT_END);
  EXPECT_EQ(run.text, "");
  EXPECT_EQ(run.key_waits, 0u);
  ASSERT_EQ(run.live_at_marker.size(), SCENE_COUNT);
  for (size_t i = 0; i < SCENE_COUNT; ++i) {
    EXPECT_EQ(run.live_at_marker[i], LIVE_AT_MARKER[i])
        << "blocks allocated when " << SHOW_TIMELINE[i].name << " begins";
  }
  std::printf("whole show: %s, %u scanouts, %zu distinct pictures\n", seconds(run.end_ns).c_str(),
              run.scanouts, run.shown.size());
}

TEST(WholeShow, EachSceneBeginsOnceInOrderAtItsDerivedTime) {
  const ShowRun& run = default_run();
  ASSERT_EQ(run.scenes.size(), SCENE_COUNT);
  for (size_t i = 0; i < SCENE_COUNT; ++i) {
    const SceneTime& want = SHOW_TIMELINE[i];
    ASSERT_EQ(run.scenes[i].name, want.name) << "marker " << i;
    EXPECT_NEAR(static_cast<double>(run.scenes[i].time_ns), static_cast<double>(want.begins_ns),
                TOLERANCE_NS)
        << want.name << " began at " << seconds(run.scenes[i].time_ns);
    const uint64_t next = i + 1 < SCENE_COUNT ? run.scenes[i + 1].time_ns : run.end_ns;
    EXPECT_NEAR(static_cast<double>(next - run.scenes[i].time_ns),
                static_cast<double>(want.lasts_ns), TOLERANCE_NS)
        << want.name << " lasted " << seconds(next - run.scenes[i].time_ns) << ", derived "
        << seconds(want.lasts_ns) << " in " << want.derived_in;
  }
  EXPECT_NEAR(static_cast<double>(run.end_ns), static_cast<double>(SHOW_END_NS), TOLERANCE_NS)
      << "the show ended at " << seconds(run.end_ns);
  // The table adds up: each scene begins where the one before it ends.
  uint64_t sum = SHOW_TIMELINE[0].begins_ns;
  for (const SceneTime& s : SHOW_TIMELINE) {
    ASSERT_EQ(s.begins_ns, sum) << s.name << " in the table";
    sum += s.lasts_ns;
  }
  EXPECT_EQ(sum, SHOW_END_NS) << "the end in the table";
}

TEST(WholeShow, TheSameStartTimeReplaysEveryPicture) {
  const ShowRun& first = default_run();
  const ShowRun again = run_show(START_TIME);
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(again.scanouts, first.scanouts);
  ASSERT_EQ(again.shown.size(), first.shown.size());
  for (size_t i = 0; i < first.shown.size(); ++i) {
    ASSERT_EQ(again.shown[i], first.shown[i])
        << "picture " << i << " at " << seconds(first.shown[i].time_ns);
  }
  EXPECT_EQ(again.end_ns, first.end_ns);
}

// The start time seeds the random generator (the low 16 bits of the
// calendar seconds, at start-up and again in Chemistry, Geography and the
// Finale). Random numbers choose Chemistry's sweep modes, Geography's
// dissolve order, Astronomy's stars, Math's moves and tints, and the
// Finale's fireworks, so those scenes show other pictures. The Intro, the
// City and the Credits draw none. No scene's length depends on a random
// number (the sweeps, the dissolve, the star flight, the games and the
// fireworks cost the same emulated time whatever is drawn), so the whole
// timeline stays.
TEST(WholeShow, AnotherStartTimeChangesTheRandomScenesButNotTheTimeline) {
  const ShowRun& first = default_run();
  const ShowRun other = run_show(START_TIME + 12345);
  ASSERT_EQ(other.status, 0);
  ASSERT_EQ(other.scenes.size(), SCENE_COUNT);
  ASSERT_EQ(first.scene_digest.size(), SCENE_COUNT);
  for (size_t i = 0; i < SCENE_COUNT; ++i) {
    EXPECT_EQ(other.scenes[i].name, first.scenes[i].name);
    EXPECT_EQ(other.scenes[i].time_ns, first.scenes[i].time_ns) << first.scenes[i].name;
  }
  EXPECT_EQ(other.end_ns, first.end_ns);
  struct Case {
    const char* scene;
    bool random;
  };
  const Case cases[] = {{"intro", false},    {"chemistry", true}, {"geography", true},
                        {"astronomy", true}, {"math", true},      {"city", false},
                        {"finale", true},    {"credits", false}};
  for (size_t i = 0; i < SCENE_COUNT; ++i) {
    ASSERT_EQ(first.scenes[i].name, cases[i].scene);
    if (cases[i].random) {
      EXPECT_NE(other.scene_digest[i], first.scene_digest[i]) << cases[i].scene;
    } else {
      EXPECT_EQ(other.scene_digest[i], first.scene_digest[i]) << cases[i].scene;
      EXPECT_EQ(other.scene_pictures[i], first.scene_pictures[i]) << cases[i].scene;
    }
  }
}

}  // namespace
