// SPDX-License-Identifier: MIT
// The Finale on the emulated PC: its record operations one by one (launch,
// moves, the speed ladder, bursts with full pools, erasures at the frame's
// edge), the tick work, and whole runs of the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "graphics/frame.h"
#include "graphics/screen.h"
#include "graphics/text.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "scenes/finale.h"
#include "services/finale_timer.h"
#include "services/random.h"
#include "support/files.h"
#include "support/probe.h"
#include "support/script_clock.h"

namespace {

using lp_test::Probe;

// Runs `body` in mode 13h with a back buffer and the Finale's state as at load.
void run_finale_code(const std::function<void()>& body) {
  Probe probe;
  const int status = lp_test::run_with_back_buffer(probe, [&] {
    finale_load_state();
    body();
  });
  EXPECT_EQ(status, 0);
}

void fill_back_buffer(uint8_t v) {
  std::memset(back_buffer, v, 64000);
}

int count_active_sparks() {
  return static_cast<int>(std::count_if(finale_sparks(), finale_sparks() + SPARK_COUNT,
                                        [](const Spark& s) { return s.active != 0; }));
}
int count_active_particles() {
  return static_cast<int>(std::count_if(finale_particles(), finale_particles() + PARTICLE_COUNT,
                                        [](const Particle& p) { return p.active != 0; }));
}

// The next number the generator gives equals the first one after a fresh
// seed from the same second: nothing was drawn since the last seed.
bool nothing_drawn_since_seed() {
  const int16_t next = runtime_rand();
  seed_random();
  return next == runtime_rand();
}

TEST(FinaleRockets, LaunchesAlternateSidesAndCycleBandsAndTheFirstMoveClimbsThree) {
  run_finale_code([] {
    launch_rocket(0);
    launch_rocket(1);
    launch_rocket(2);
    struct Want {
      float x;
      int16_t drift;
      int16_t band;
    };
    const Want want[] = {{40.0f, 0, 0}, {280.0f, 1, 64}, {40.0f, 0, 128}};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(finale_rockets()[i].x, want[i].x);
      EXPECT_EQ(finale_rockets()[i].drift, want[i].drift);
      EXPECT_EQ(finale_rockets()[i].colour_band, want[i].band);
      EXPECT_EQ(finale_rockets()[i].y, 190.0f);
      EXPECT_EQ(finale_rockets()[i].speed_y, -3.0f);
      EXPECT_EQ(finale_rockets()[i].active, 1);
      EXPECT_EQ(finale_rockets()[i].age, 0);
      EXPECT_EQ(finale_rockets()[i].lifetime, 27);
    }
    // The fourth launch is on the right again, the band back to red.
    launch_rocket(3);
    EXPECT_EQ(finale_rockets()[3].x, 280.0f);
    EXPECT_EQ(finale_rockets()[3].colour_band, 0);
    // Before any speed change: from 190 to 187, steering step 0.
    move_rockets();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(finale_rockets()[i].y, 187.0f);
      EXPECT_EQ(finale_rockets()[i].x, i % 2 == 0 ? 40.0f : 280.0f);
    }
  });
}

// A rocket launched on the left never moves left, one on the right never
// right, from launch to burst, while the ladder first speeds it up and then
// slows it down.
TEST(FinaleRockets, DriftTowardsTheMiddleByTheSideOfTheLaunch) {
  run_finale_code([] {
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side);
      finale_load_state();
      finale_launch_on_right() = static_cast<int16_t>(side);
      launch_rocket(0);
      const int16_t drift = finale_rockets()[0].drift;
      EXPECT_EQ(drift, side);
      float min_x = finale_rockets()[0].x, max_x = finale_rockets()[0].x;
      int moved = 0;
      for (int frame = 0; frame < 400; ++frame) {
        const float x = finale_rockets()[0].x;
        move_rockets();
        adjust_rocket_speeds();
        if (frame % 4 == 3) ++finale_rockets()[0].age;  // about four frames a tick
        if (finale_rockets()[0].drift != drift) break;  // burst: relaunched on the other side
        if (side == 0) {
          EXPECT_GE(finale_rockets()[0].x, x);
        } else {
          EXPECT_LE(finale_rockets()[0].x, x);
        }
        min_x = std::min(min_x, finale_rockets()[0].x);
        max_x = std::max(max_x, finale_rockets()[0].x);
        ++moved;
      }
      EXPECT_GT(moved, 20);
      EXPECT_GT(max_x - min_x, 10.0f);  // it did curve
    }
  });
}

// One walk of the ladder: the first rocket in a later phase (rungs 1 to 5)
// takes its rung's change and ends the walk; those before it get - 0.13.
TEST(FinaleRockets, SpeedLadderWalk) {
  struct Case {
    const char* what;
    int16_t age[4];   // -1: inactive
    float change[4];  // 0: untouched
  };
  constexpr float N = 0.0f;
  const Case cases[] = {
      {"rung 3 then rung 6", {14, 0, -1, -1}, {0.15f, N, N, N}},
      {"rung 6 then rung 3", {0, 21, -1, -1}, {-0.13f, 0.15f, N, N}},
      {"all young", {0, 3, 5, 6}, {-0.13f, -0.13f, -0.13f, -0.13f}},
      {"inactive skipped", {6, -1, 2, 26}, {-0.13f, N, -0.13f, 0.22f}},
      {"age 7 rung 5", {7, 0, -1, -1}, {0.05f, N, N, N}},
      {"age 10 rung 5", {10, -1, -1, -1}, {0.05f, N, N, N}},
      {"age 11 rung 4", {11, -1, -1, -1}, {0.1f, N, N, N}},
      {"age 13 rung 4", {13, -1, -1, -1}, {0.1f, N, N, N}},
      {"age 22 rung 2", {22, -1, -1, -1}, {0.2f, N, N, N}},
      {"age 24 rung 2", {24, -1, -1, -1}, {0.2f, N, N, N}},
      {"age 25 rung 1", {25, -1, -1, -1}, {0.22f, N, N, N}},
      {"age 26 rung 1", {26, -1, -1, -1}, {0.22f, N, N, N}},
  };
  run_finale_code([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      finale_load_state();
      for (int i = 0; i < 4; ++i) {
        launch_rocket(static_cast<int16_t>(i));
        finale_rockets()[i].active = c.age[i] < 0 ? 0 : 1;
        finale_rockets()[i].age = static_cast<int16_t>(std::max<int16_t>(c.age[i], 0));
        finale_rockets()[i].speed_y = -1.5f;
      }
      adjust_rocket_speeds();
      for (int i = 0; i < 4; ++i) {
        // Single-precision arithmetic on speed_y.
        const float want = c.change[i] == 0.0f ? -1.5f : -1.5f + c.change[i];
        EXPECT_EQ(finale_rockets()[i].speed_y, want) << "rocket " << i;
      }
    }
  });
}

// A burst with a full or nearly full spark pool makes the sparks that fit
// (none when full); the rocket is erased and relaunched all the same.
TEST(FinaleBursts, RocketBurstWithFullAndNearlyFullSparkPools) {
  run_finale_code([] {
    for (int free_slots : {0, 1, 2, 3, 12}) {
      SCOPED_TRACE(free_slots);
      finale_load_state();
      for (int s = 0; s < SPARK_COUNT; ++s) {
        finale_sparks()[s] = Spark{300.0f, 20.0f, 1, 0.0f, 0.0f, 64, 10, 0};
      }
      // Free the highest slots, then one low slot, so "lowest free" matters.
      std::vector<int> freed;
      for (int s = SPARK_COUNT - 1; s >= 0 && static_cast<int>(freed.size()) < free_slots; s -= 2) {
        finale_sparks()[s].active = 0;
        freed.push_back(s);
      }
      for (int s = 0; static_cast<int>(freed.size()) < free_slots; ++s) {
        if (finale_sparks()[s].active != 0) {
          finale_sparks()[s].active = 0;
          freed.push_back(s);
        }
      }
      std::sort(freed.begin(), freed.end());
      Spark before[SPARK_COUNT];
      std::copy(finale_sparks(), finale_sparks() + SPARK_COUNT, before);
      fill_back_buffer(0xEE);
      launch_rocket(0);
      finale_rockets()[0].x = 100.6f;
      finale_rockets()[0].y = 120.9f;
      finale_rockets()[0].age = 27;
      finale_rockets()[0].colour_band = 128;
      finale_launch_on_right() = 1;
      check_lifetimes();
      // A rocket burst reseeds but draws no random number.
      EXPECT_TRUE(nothing_drawn_since_seed());
      // Relaunched on the right, at the launch point.
      EXPECT_EQ(finale_rockets()[0].active, 1);
      EXPECT_EQ(finale_rockets()[0].x, 280.0f);
      EXPECT_EQ(finale_rockets()[0].y, 190.0f);
      EXPECT_EQ(finale_rockets()[0].age, 0);
      // Erased: its 7x7 block at the truncated position, nothing else.
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          const bool block = x >= 100 && x < 107 && y >= 120 && y < 127;
          ASSERT_EQ(back_buffer[y * 320 + x], block ? 0 : 0xEE) << x << "," << y;
        }
      }
      const int made = std::min(free_slots, 3);
      EXPECT_EQ(count_active_sparks(), SPARK_COUNT - free_slots + made);
      const float speeds[3][2] = {{0.0f, -2.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}};
      for (int s = 0; s < SPARK_COUNT; ++s) {
        const auto at = std::find(freed.begin(), freed.end(), s);
        const int k = at == freed.end() ? -1 : static_cast<int>(at - freed.begin());
        if (k < 0 || k >= made) {
          EXPECT_EQ(std::memcmp(&finale_sparks()[s], &before[s], sizeof(Spark)), 0)
              << "spark " << s;
          continue;
        }
        EXPECT_EQ(finale_sparks()[s].active, 1);
        EXPECT_EQ(finale_sparks()[s].x, 100.6f);
        EXPECT_EQ(finale_sparks()[s].y, 120.9f);
        EXPECT_EQ(finale_sparks()[s].colour_band, 128);
        EXPECT_EQ(finale_sparks()[s].age, 0);
        EXPECT_EQ(finale_sparks()[s].lifetime, 10);
        EXPECT_EQ(finale_sparks()[s].speed_x, speeds[k][0]);
        EXPECT_EQ(finale_sparks()[s].speed_y, speeds[k][1]);
      }
    }
  });
}

// A spark burst with a full pool makes no particle and draws no random
// number; with room for some it draws one number per particle made.
TEST(FinaleBursts, SparkBurstWithFullAndNearlyFullParticlePools) {
  run_finale_code([] {
    for (int free_slots : {0, 1, 5, 10, 120}) {
      SCOPED_TRACE(free_slots);
      finale_load_state();
      for (int p = 0; p < PARTICLE_COUNT; ++p) {
        finale_particles()[p] = Particle{5, 5, 1, 7, 0, 0, 0, 10};
      }
      for (int p = 0; p < free_slots; ++p) {
        finale_particles()[PARTICLE_COUNT - 1 - p * (PARTICLE_COUNT / std::max(free_slots, 1))]
            .active = 0;
      }
      for (int p = 0; count_active_particles() > PARTICLE_COUNT - free_slots; ++p) {
        finale_particles()[p].active = 0;
      }
      fill_back_buffer(0xEE);
      finale_sparks()[3] = Spark{50.7f, 60.2f, 1, 0.0f, 0.0f, 64, 10, 10};
      check_lifetimes();
      EXPECT_EQ(finale_sparks()[3].active, 0);
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          const bool block = x >= 50 && x < 55 && y >= 60 && y < 65;
          ASSERT_EQ(back_buffer[y * 320 + x], block ? 0 : 0xEE) << x << "," << y;
        }
      }
      const int made = std::min(free_slots, 10);
      int fresh = 0;
      for (const Particle& p : std::span(finale_particles(), PARTICLE_COUNT)) {
        if (p.active != 0 && p.lifetime == 10 && p.colour != 7) {
          ++fresh;
          EXPECT_EQ(p.x, 50);
          EXPECT_EQ(p.y, 60);
          EXPECT_GE(p.colour, 64 + 90);
          EXPECT_LE(p.colour, 64 + 114);
        }
      }
      EXPECT_EQ(fresh, made);
      // The colours are the first numbers after the burst's seed.
      if (made == 0) {
        EXPECT_TRUE(nothing_drawn_since_seed());
      } else {
        seed_random();
        const int16_t first = runtime_rand();
        const auto lowest = std::find_if(finale_particles(), finale_particles() + PARTICLE_COUNT,
                                         [](const Particle& p) { return p.colour != 7; });
        ASSERT_NE(lowest, finale_particles() + PARTICLE_COUNT);
        EXPECT_EQ(lowest->colour, first % 25 + 64 + 90);
      }
    }
  });
}

// A spark out of both ranges in one move bursts twice from the same place
// (the same second, so the same colours); out of one range, once.
TEST(FinaleBursts, SparkLeavingBothRangesBurstsTwice) {
  struct Case {
    float x, y, speed_x, speed_y;
    int bursts;
  };
  const Case cases[] = {
      {10.5f, 10.5f, -1.0f, -1.0f, 2},   // left and top
      {309.5f, 189.5f, 1.0f, 1.0f, 2},   // right and bottom
      {10.5f, 100.0f, -1.0f, 0.0f, 1},   // left only
      {100.0f, 189.5f, 0.0f, 1.0f, 1},   // bottom only
      {100.0f, 100.0f, 1.0f, -2.0f, 0},  // inside
  };
  run_finale_code([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.x);
      finale_load_state();
      finale_sparks()[0] = Spark{c.x, c.y, 1, c.speed_x, c.speed_y, 0, 10, 0};
      move_sparks();
      EXPECT_EQ(count_active_particles(), 10 * c.bursts);
      EXPECT_EQ(finale_sparks()[0].active, c.bursts == 0 ? 1 : 0);
      const int16_t px = static_cast<int16_t>(c.x + c.speed_x);
      const int16_t py = static_cast<int16_t>(c.y + c.speed_y);
      for (int p = 0; p < 10 * c.bursts; ++p) {
        EXPECT_EQ(finale_particles()[p].x, px);
        EXPECT_EQ(finale_particles()[p].y, py);
        if (p >= 10) {
          EXPECT_EQ(finale_particles()[p].colour, finale_particles()[p - 10].colour);
          EXPECT_EQ(finale_particles()[p].speed_x, finale_particles()[p - 10].speed_x);
          EXPECT_EQ(finale_particles()[p].speed_y, finale_particles()[p - 10].speed_y);
        }
      }
    }
  });
}

// Erasing a rocket, spark or particle that stands partly or wholly off the
// frame clears the cells on the frame and writes nothing else anywhere.
TEST(FinaleBursts, ErasuresOffTheFrameWriteNothingOutsideIt) {
  run_finale_code([] {
    // A back buffer with guard bands around it.
    std::vector<uint8_t> guarded(64000 + 2 * 4096, 0x5A);
    uint8_t* own = back_buffer;
    back_buffer = guarded.data() + 4096;
    struct Case {
      char kind;  // r rocket, s spark, p particle
      float x, y;
    };
    const Case cases[] = {
        {'p', 320, 5},   {'p', -1, 5},    {'p', 5, 200},   {'p', 5, -1},  {'p', 321, 199},
        {'p', 0, 0},     {'p', 319, 199}, {'r', 316, 197}, {'r', -3, -2}, {'r', 100, 205},
        {'s', 318, 198}, {'s', -2, 100},  {'s', 150, -4},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(1, c.kind) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
      finale_load_state();
      std::memset(back_buffer, 0xEE, 64000);
      int size = 1;
      if (c.kind == 'p') {
        finale_particles()[0] =
            Particle{static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), 1, 90, 0, 0, 0, 10};
        remove_particle(0);
        EXPECT_EQ(finale_particles()[0].active, 0);
      } else if (c.kind == 'r') {
        size = 7;
        launch_rocket(0);
        finale_rockets()[0].x = c.x;
        finale_rockets()[0].y = c.y;
        burst_rocket(0);
        EXPECT_EQ(finale_rockets()[0].active, 0);
      } else {
        size = 5;
        finale_sparks()[0] = Spark{c.x, c.y, 1, 0, 0, 0, 10, 0};
        burst_spark(0);
        EXPECT_EQ(finale_sparks()[0].active, 0);
      }
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          const int x0 = static_cast<int>(c.x), y0 = static_cast<int>(c.y);
          const bool cell = x >= x0 && x < x0 + size && y >= y0 && y < y0 + size;
          ASSERT_EQ(back_buffer[y * 320 + x], cell ? 0 : 0xEE) << x << "," << y;
        }
      }
      EXPECT_TRUE(std::all_of(guarded.begin(), guarded.begin() + 4096,
                              [](uint8_t v) { return v == 0x5A; }));
      EXPECT_TRUE(
          std::all_of(guarded.end() - 4096, guarded.end(), [](uint8_t v) { return v == 0x5A; }));
    }
    back_buffer = own;
  });
}

// Particles over sparks, sparks over rockets, rockets over THE END; cells of
// value 0 are drawn too, in the band's colour.
TEST(FinaleDrawing, DrawOrder) {
  run_finale_code([] {
    // A big font whose every cell is " " (colour 1).
    std::vector<uint8_t> font(8320, ' ');
    font_glyphs = font.data();
    launch_rocket(0);
    finale_rockets()[0].x = 140.0f;  // over the T of THE at (136, 100)
    finale_rockets()[0].y = 100.0f;
    finale_sparks()[0] = Spark{143.0f, 103.0f, 1, 0, 0, 64, 10, 0};
    finale_particles()[0] = Particle{145, 105, 1, 64 + 100 + 256, 0, 0, 0, 10};
    clear_frame(back_buffer);
    draw_finale_objects();
    const auto at = [](int x, int y) { return back_buffer[y * 320 + x]; };
    EXPECT_EQ(at(136, 100), 1);         // text alone
    EXPECT_EQ(at(140, 100), 0);         // rocket cell of value 0, band 0
    EXPECT_EQ(at(142, 100), 90);        // rocket
    EXPECT_EQ(at(143, 103), 64);        // spark cell of value 0, band 64
    EXPECT_EQ(at(144, 103), 90 + 64);   // spark over rocket
    EXPECT_EQ(at(145, 105), 164);       // particle's low byte, over the spark
    EXPECT_EQ(at(146, 106), 105 + 64);  // spark
    EXPECT_EQ(at(141, 105), 103);       // rocket
    EXPECT_EQ(at(136, 130), 1);         // END
    EXPECT_EQ(at(135, 100), 0);
    font_glyphs = nullptr;
  });
}

// The tick work: ages, lifetimes and the ladder at every tick while the
// scene runs; rockets 2 and 3 once at tick 11; the end at tick 182.
TEST(FinaleTicks, SecondPairOnceAtTickElevenAndTheEndAtTick182) {
  run_finale_code([] {
    // Outside the scene the handler only counts: during the City, with no
    // tick work yet, and with the work given while the scene is not running.
    launch_rocket(0);
    finale_tick_handler();
    set_finale_tick_work(finale_tick_work);
    finale_tick_handler();
    EXPECT_EQ(finale_ticks, 2);
    EXPECT_EQ(finale_rockets()[0].age, 0);

    finale_load_state();
    launch_rocket(0);
    launch_rocket(1);
    finale_ticks = 0;
    finale_running_flag() = 1;
    for (int tick = 1; tick <= 10; ++tick) {
      finale_tick_handler();
      EXPECT_EQ(finale_rockets()[2].active, 0);
      EXPECT_EQ(finale_rockets()[3].active, 0);
      EXPECT_EQ(finale_rockets()[0].age, tick);
    }
    finale_tick_handler();
    ASSERT_EQ(finale_ticks, 11);
    EXPECT_EQ(finale_rockets()[2].active, 1);
    EXPECT_EQ(finale_rockets()[3].active, 1);
    EXPECT_EQ(finale_rockets()[2].x, 40.0f);
    EXPECT_EQ(finale_rockets()[2].colour_band, 128);
    EXPECT_EQ(finale_rockets()[3].x, 280.0f);
    EXPECT_EQ(finale_rockets()[3].colour_band, 0);
    // From here only bursts relaunch them: a rocket that never bursts keeps
    // its place through the rest of the scene.
    finale_rockets()[2].lifetime = 1000;
    finale_rockets()[2].y = 123.0f;
    for (int tick = 12; tick <= 181; ++tick) {
      finale_tick_handler();
      ASSERT_EQ(finale_done_flag(), 0) << tick;
    }
    EXPECT_EQ(finale_rockets()[2].y, 123.0f);
    EXPECT_EQ(finale_rockets()[2].x, 40.0f);
    EXPECT_EQ(finale_rockets()[2].age, 181 - 11);
    finale_tick_handler();
    EXPECT_EQ(finale_done_flag(), 1);
  });
}

// A whole run of the scene after the City's handler installation.
struct FinaleRun {
  int status = -1;
  uint64_t start_ns = 0, end_ns = 0;
  InterruptHandler saved = nullptr, vector_after = nullptr;
  bool guards_intact = false;
  int32_t second_pair_tick = -1;   // finale_ticks when rockets 2 and 3 first showed active
  bool second_pair_early = false;  // active before tick 11
  bool particle_colours_ok = true;
  bool text_shown = false;
  int32_t ticks_at_end = -1;
  std::array<uint8_t, 768> dac_after{};
  std::vector<uint32_t> scanout_numbers;
};

const FinaleRun& finale_run() {
  static FinaleRun run;
  static bool done = false;
  if (done) return run;
  done = true;
  Probe probe;
  std::vector<uint8_t> guarded(64000 + 2 * 4096, 0x5A);
  bool in_scene = false;
  probe.on_scanout = [&](const machine::Scanout& s) {
    if (!in_scene) return;
    run.scanout_numbers.push_back(s.number);
    if (finale_rockets()[2].active != 0 && finale_rockets()[3].active != 0 &&
        run.second_pair_tick < 0) {
      run.second_pair_tick = finale_ticks;
    }
    if ((finale_rockets()[2].active != 0 || finale_rockets()[3].active != 0) && finale_ticks < 11 &&
        finale_running_flag() != 0) {
      run.second_pair_early = true;
    }
    for (const Particle& p : std::span(finale_particles(), PARTICLE_COUNT)) {
      if (p.active == 0) continue;
      const int band = p.colour - 90;
      if (!((band >= 0 && band < 25) || (band >= 64 && band < 89) || (band >= 128 && band < 153))) {
        run.particle_colours_ok = false;
      }
    }
    if (s.memory[100 * 320 + 136] == 1 || s.memory[100 * 320 + 136] == 2) run.text_shown = true;
  };
  const std::filesystem::path dir = lp_test::scratch_dir("finale");
  {
    std::vector<uint8_t> font(8320);
    for (size_t i = 0; i < font.size(); ++i) font[i] = (i % 3 == 0) ? 'O' : ' ';
    lp_test::write_file(dir / "MAIN.FNT", font);
  }
  run.status = lp_test::run_after_start_up(
      probe,
      [&] {
        finale_load_state();
        // Draw into a back buffer with guard bands around it.
        uint8_t* own = back_buffer;
        back_buffer = guarded.data() + 4096;
        install_finale_tick_handler();
        run.saved = finale_saved_vector;
        in_scene = true;
        run.start_ns = machine::now_ns();
        finale_scene();
        run.end_ns = machine::now_ns();
        in_scene = false;
        run.ticks_at_end = finale_ticks;
        run.vector_after = dos_get_vector(INT_TIMER_TICK);
        std::copy(machine::dac(), machine::dac() + 768, run.dac_after.begin());
        back_buffer = own;
      },
      dir.string());
  run.guards_intact =
      std::all_of(guarded.begin(), guarded.begin() + 4096, [](uint8_t v) { return v == 0x5A; }) &&
      std::all_of(guarded.end() - 4096, guarded.end(), [](uint8_t v) { return v == 0x5A; });
  return run;
}

TEST(FinaleScene, RunsItsTenSecondsWithinTheFrameAndGivesTheVectorBack) {
  const FinaleRun& run = finale_run();
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(run.guards_intact);
  EXPECT_EQ(run.vector_after, run.saved);
  EXPECT_EQ(finale_running_flag(), 0);
  EXPECT_EQ(finale_done_flag(), 1);
  EXPECT_TRUE(
      std::all_of(run.dac_after.begin(), run.dac_after.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_FALSE(run.second_pair_early);
  EXPECT_GE(run.second_pair_tick, 11);
  EXPECT_LE(run.second_pair_tick, 12);
  EXPECT_TRUE(run.particle_colours_ok);
  EXPECT_TRUE(run.text_shown);
  // The fade's 64 retrace waits take about 3.5 ticks, during which the
  // handler still counts.
  EXPECT_GE(run.ticks_at_end, 182 + 16);
  EXPECT_LE(run.ticks_at_end, 182 + 18);
}

// Emulated time of the scene, derived from its work: a port access costs
// 1 us, a whole frame to the screen 1.3 ms, a retrace wait returns on the
// first 1-us read inside the next retrace. The loop ends with the frame in
// which tick 182 of the scene falls due; then the fade.
TEST(FinaleScene, LastsUntilTheFrameOfTick182AndItsFade) {
  const FinaleRun& run = finale_run();
  constexpr uint64_t US = 1000;
  constexpr uint64_t MS = 1000000;
  const auto wait = script_clock::after_retrace_wait;
  uint64_t t = run.start_ns;
  t += (256 + 3) * 5 * US;  // the ramps and three entries, 5 port accesses each
  // Ticks so far; the scene's count starts here.
  uint64_t n0 = 0;
  while (machine::tick_ns(n0 + 1) <= t) ++n0;
  const uint64_t last_tick = machine::tick_ns(n0 + 182);
  int frames = 0;
  do {
    t = wait(t) + 1300 * US + 10 * MS;
    ++frames;
  } while (t < last_tick);
  t += 256 * 4 * US;  // the fade saves the palette
  for (int i = 0; i < 64; ++i) t = wait(t) + 256 * 9 * US;
  const int64_t diff = static_cast<int64_t>(run.end_ns) - static_cast<int64_t>(t);
  EXPECT_LT(std::abs(diff), 10000) << "measured " << run.end_ns - run.start_ns << " ns";
  // 182 ticks of 54.9 ms are 10 s: about 700 frames at 70 a second, and
  // 64 fade steps make about 0.9 s more.
  EXPECT_NEAR(frames, 700, 2);
  EXPECT_NEAR(static_cast<double>(run.end_ns - run.start_ns) / 1e9, 10.9, 0.1);
}

}  // namespace
