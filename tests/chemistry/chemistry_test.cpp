// SPDX-License-Identifier: MIT
// The Chemistry scene on the emulated PC: its geometry (rotation, depth
// sort, projection, bonds, sprites), the seventh atom's flight, the insets
// of every presented frame, the sweeps and the wipe.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/machine.h"
#include "scenes/chemistry.h"
#include "support/headless.h"
#include "support/probe.h"
#include "support/script_clock.h"

namespace {

// Mode 13h and start-up as demo_main does them, then `body`.
int run_after_start_up(lp_test::Recorder& rec, const std::function<void()>& body) {
  rec.keep_frames = false;
  return lp_test::run_after_start_up(rec, [&] {
    chemistry_load_state();
    body();
  });
}

// Runs `body` after the scene's start (palette, model, seventh atom at its
// start position).
void with_scene_started(const std::function<void()>& body) {
  lp_test::Recorder rec;
  run_after_start_up(rec, [&] {
    chemistry_start();
    body();
  });
  ASSERT_TRUE(rec.ended);
}

bool same(const Point3& a, const Point3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

TEST(ChemistryGeometry, RotationTruncatesEachStepAndProjectionMirrorsThroughTheCentre) {
  struct Case {
    const char* pose;
    int16_t angle_x, angle_z, angle_y;
    Point3 rotated[6];
    ScreenPoint screen[6];
  };
  // Worked out by hand from the trig table's doubles: each step truncates
  // towards zero (a near-zero -9e-16 becomes 0, not -1) and the next step
  // starts from the truncated values; screen = centre + 256 p / (z - 100).
  const Case cases[] = {
      {"base pose",
       0,
       0,
       0,
       {{-15, 0, 0}, {15, 0, 0}, {0, -15, 0}, {0, 15, 0}, {0, 0, -10}, {0, 0, 10}},
       {{198, 100}, {122, 100}, {160, 138}, {160, 62}, {160, 100}, {160, 100}}},
      // Mode 1 (x, then y): atom 5 goes (0, 0, 10) -> (0, -7, 7) -> (4, -7, 4),
      // where one rotation by the product would give x = 5.
      {"mode 1, 45 degrees",
       45,
       0,
       45,
       {{-10, 0, 10}, {10, 0, -10}, {-7, -10, -7}, {7, 10, 7}, {-4, 7, -4}, {4, -7, 4}},
       {{188, 100}, {137, 100}, {176, 123}, {141, 73}, {169, 83}, {150, 118}}},
      // Mode 0 (z, then y) at 90 degrees, where cos 90 is 6e-17.
      {"mode 0, 90 degrees",
       0,
       90,
       90,
       {{0, -15, 0}, {0, 15, 0}, {0, 0, -15}, {0, 0, 15}, {-10, 0, 0}, {10, 0, 0}},
       {{160, 138}, {160, 62}, {160, 100}, {160, 100}, {185, 100}, {135, 100}}},
      // Mode 2 (x, then z): 12 sin 30 is 5.999999999999999 in doubles, so 5.
      {"mode 2, 30 degrees",
       30,
       30,
       0,
       {{-12, -7, 0}, {12, 7, 0}, {5, -10, -7}, {-5, 10, 7}, {-1, 3, -8}, {1, -3, 8}},
       {{190, 117}, {130, 83}, {149, 123}, {173, 73}, {162, 93}, {158, 108}}},
  };
  with_scene_started([&] {
    for (const Case& c : cases) {
      rotate_molecule(c.angle_x, c.angle_z, c.angle_y);
      render_molecule();
      for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(same(chemistry_molecule_rotated()[i], c.rotated[i]))
            << c.pose << ", atom " << i << ": " << chemistry_molecule_rotated()[i].x << ", "
            << chemistry_molecule_rotated()[i].y << ", " << chemistry_molecule_rotated()[i].z;
        EXPECT_EQ(chemistry_atom_screen()[i].x, c.screen[i].x) << c.pose << ", atom " << i;
        EXPECT_EQ(chemistry_atom_screen()[i].y, c.screen[i].y) << c.pose << ", atom " << i;
      }
      // The centre atom is never rotated.
      EXPECT_TRUE(same(chemistry_molecule_rotated()[6], Point3{0, 0, 0})) << c.pose;
    }
  });
}

TEST(ChemistryGeometry, ProjectionKeepsThePositionAtTheCameraAndWorksIn16Bits) {
  with_scene_started([] {
    rotate_molecule(0, 0, 0);
    chemistry_atom_screen()[0] = {7, 9};
    chemistry_molecule_rotated()[0] = {-15, 0, 100};  // d = 0: not projected
    chemistry_molecule_rotated()[1] = {15, 0, 120};   // d > 0: not projected
    chemistry_atom_screen()[1] = {11, 13};
    chemistry_molecule_rotated()[2] = {200, 0, 0};  // 256 x = 51200 wraps to -14336 in 16 bits
    render_molecule();
    EXPECT_EQ(chemistry_atom_screen()[0].x, 7);
    EXPECT_EQ(chemistry_atom_screen()[0].y, 9);
    EXPECT_EQ(chemistry_atom_screen()[1].x, 11);
    EXPECT_EQ(chemistry_atom_screen()[1].y, 13);
    EXPECT_EQ(chemistry_atom_screen()[2].x, 160 + (-14336 / -100));
    EXPECT_EQ(chemistry_atom_screen()[2].y, 100);
  });
}

TEST(ChemistryGeometry, DepthSortPutsTheNearestLastAndTheLowestPositionWinsTies) {
  struct Case {
    const char* pose;
    int16_t angle_x, angle_z, angle_y;
    bool seventh_visible;
    std::array<uint8_t, 7> order;
  };
  // Base pose: atoms 0..3 and 6 all at depth 0, so ties decide most of the
  // order: each pass takes the first of the deepest-equal candidates.
  const Case cases[] = {
      {"base pose, centre hidden", 0, 0, 0, false, {4, 2, 3, 1, 0, 5, 6}},
      {"base pose, centre shown", 0, 0, 0, true, {4, 2, 3, 1, 6, 0, 5}},
      // Depths 10, -10, -7, 7, -4, 4 and 0 for the centre.
      {"mode 1 at 45, centre hidden", 45, 0, 45, false, {1, 2, 4, 5, 3, 0, 6}},
      {"mode 1 at 45, centre shown", 45, 0, 45, true, {1, 2, 4, 6, 5, 3, 0}},
  };
  with_scene_started([&] {
    for (const Case& c : cases) {
      chemistry_seventh_visible() = c.seventh_visible;
      rotate_molecule(c.angle_x, c.angle_z, c.angle_y);
      render_molecule();
      std::array<uint8_t, 7> order;
      std::memcpy(order.data(), chemistry_draw_order(), 7);
      EXPECT_EQ(order, c.order) << c.pose;
    }
  });
}

// Pixels of `row` (or column) of back_buffer from a to b inclusive.
std::vector<uint8_t> row_run(int row, int a, int b) {
  std::vector<uint8_t> v;
  for (int x = a; x <= b; ++x) v.push_back(back_buffer[row * 320 + x]);
  return v;
}
std::vector<uint8_t> column_run(int column, int a, int b) {
  std::vector<uint8_t> v;
  for (int y = a; y <= b; ++y) v.push_back(back_buffer[y * 320 + column]);
  return v;
}

TEST(ChemistryBonds, FiveLineBandsSideBySideForSteepAndEqualSpansStackedForFlat) {
  with_scene_started([] {
    // Atom 0 at screen (185, 100), atom 3 at (160, 75): the bond 0-3 spans 25
    // both ways, so its five lines lie side by side. The other four atoms
    // sit on one point, (122, 138); their bonds from atom 0 are flat.
    rotate_molecule(0, 0, 0);
    chemistry_molecule_rotated()[0] = {-10, 0, 0};
    chemistry_molecule_rotated()[3] = {0, 10, 0};
    for (int i : {1, 2, 4, 5}) chemistry_molecule_rotated()[i] = {15, -15, 0};
    clear_frame(back_buffer);
    render_molecule();
    ASSERT_EQ(chemistry_atom_screen()[0].x, 185);
    ASSERT_EQ(chemistry_atom_screen()[3].y, 75);
    // Halfway along 0-3 (centres (190, 105) to (165, 80)), row 93: the band
    // runs across, darkest edge left, in colours (w - 3) mod 256.
    const std::vector<uint8_t> across = row_run(93, 168, 188);
    std::vector<uint8_t> expected(21, 0);
    for (int w = -2; w <= 2; ++w)
      expected[static_cast<size_t>(178 + w - 168)] = uint8_t(251 + w + 2);
    EXPECT_EQ(across, expected);
    // The flat bonds from atom 0's centre (190, 105) to (127, 143): at x = 160
    // the band stands five pixels tall, top to bottom 251..255.
    const std::vector<uint8_t> down = column_run(160, 112, 134);
    size_t first = 0;
    while (first < down.size() && down[first] == 0) ++first;
    ASSERT_LE(first + 5, down.size());
    EXPECT_EQ(std::vector<uint8_t>(down.begin() + long(first), down.begin() + long(first) + 5),
              (std::vector<uint8_t>{251, 252, 253, 254, 255}));
    for (size_t i = first + 5; i < down.size(); ++i) EXPECT_EQ(down[i], 0) << "row " << 112 + i;

    // Once bonded, the bonds to the centre atom are cyan, 246..250.
    chemistry_seventh_bonded() = true;
    clear_frame(back_buffer);
    rotate_molecule(0, 0, 0);
    chemistry_atom_screen()[6] = {160, 100};
    render_molecule();
    // Bond 0-6 from (203, 105) to (165, 105) is flat: a column of it holds the
    // cyan band, unless a grey bond lies over it.
    EXPECT_EQ(column_run(185, 103, 107), (std::vector<uint8_t>{246, 247, 248, 249, 250}));
  });
}

TEST(ChemistrySprite, ColumnByColumnWithTheOffsetAddedModulo256) {
  with_scene_started([] {
    // A 2 x 3 bitmap shows the row-major layout: byte j * width + i lands at (x + i, y + j).
    std::memset(back_buffer, 0x77, 64000);
    const uint8_t bitmap[6] = {1, 0, 3, 4, 5, 250};
    draw_atom_sprite(10, 20, 2, 3, bitmap, 10);
    EXPECT_EQ(back_buffer[20 * 320 + 10], 11);
    EXPECT_EQ(back_buffer[20 * 320 + 11], 0x77);  // 0 is transparent
    EXPECT_EQ(back_buffer[21 * 320 + 10], 13);
    EXPECT_EQ(back_buffer[21 * 320 + 11], 14);
    EXPECT_EQ(back_buffer[22 * 320 + 10], 15);
    EXPECT_EQ(back_buffer[22 * 320 + 11], 4);  // 250 + 10 = 260, modulo 256

    // The ball: green with offset 15, its corners and last row left alone.
    std::memset(back_buffer, 0x77, 64000);
    chemistry_seventh_visible() = true;
    chemistry_atom_screen()[6] = {40, 40};
    rotate_molecule(0, 0, 0);
    render_molecule();
    EXPECT_EQ(back_buffer[40 * 320 + 41], 13 + 15);  // row 0, column 1
    EXPECT_EQ(back_buffer[42 * 320 + 42], 15 + 15);  // brightest highlight
    EXPECT_EQ(back_buffer[48 * 320 + 50], 2 + 15);   // darkest shade
    for (const auto& p : {std::pair{40, 40}, {50, 40}, {40, 49}, {50, 49}}) {
      EXPECT_EQ(back_buffer[p.second * 320 + p.first], 0x77) << p.first << ", " << p.second;
    }
    for (int x = 40; x <= 50; ++x) EXPECT_EQ(back_buffer[50 * 320 + x], 0x77);
  });
}

TEST(ChemistryFlight, SeventhAtomWaits288FramesThenJittersAcrossAndArrivesOnFrame388) {
  with_scene_started([] {
    const int wobble[7] = {0, 1, 0, -1, 0, -1, 0};
    for (int frame = 1; frame <= 400; ++frame) {
      clear_frame(back_buffer);
      const uint64_t before = machine::now_ns();
      fly_atom_step();
      const uint64_t took = machine::now_ns() - before;
      const ScreenPoint& a = chemistry_atom_screen()[6];
      if (frame <= 288) {
        ASSERT_FALSE(chemistry_seventh_visible()) << frame;
        ASSERT_EQ(a.x, 60) << frame;
        ASSERT_EQ(a.y, 100) << frame;
        ASSERT_EQ(chemistry_flight_wait(), frame);
      } else if (frame < 388) {
        ASSERT_TRUE(chemistry_seventh_visible()) << frame;
        ASSERT_EQ(a.x, 60 + frame - 288) << frame;
        ASSERT_EQ(a.y, 100 + wobble[(frame - 289) % 7]) << frame;
        ASSERT_EQ(chemistry_in_flight(), 1);
        ASSERT_EQ(took, 0u) << frame;
      } else {
        // Arrival: the centre, the interlude (25 bar steps of 3 frames and
        // 0.4 s), then bonded; after it nothing moves.
        ASSERT_EQ(a.x, 160) << frame;
        ASSERT_EQ(a.y, 100) << frame;
        ASSERT_EQ(chemistry_in_flight(), 0);
        ASSERT_TRUE(chemistry_seventh_bonded());
        if (frame == 388) {
          EXPECT_GT(script_clock::ms(took), 24 * 3 * 14.268 + 41.3 + 400.0);
          EXPECT_LT(script_clock::ms(took), 25 * 3 * 14.268 + 41.3 + 400.0 + 2.0);
        } else {
          EXPECT_EQ(took, 0u);
        }
      }
      if (frame == 289) {
        // First drawn at (61, 100), far left of the molecule, green.
        rotate_molecule(0, 5, 5);
        render_molecule();
        EXPECT_EQ(back_buffer[100 * 320 + 62], 13 + 15);
        EXPECT_EQ(back_buffer[102 * 320 + 63], 15 + 15);
        EXPECT_EQ(back_buffer[100 * 320 + 61], 0);  // transparent corner
      }
    }
    // The scene never resets the flight itself; loading the program afresh does.
    chemistry_load_state();
    EXPECT_EQ(chemistry_flight_wait(), 0);
    EXPECT_EQ(chemistry_in_flight(), 1);
    EXPECT_EQ(chemistry_wobble_phase(), 0);
    EXPECT_FALSE(chemistry_seventh_visible());
    EXPECT_FALSE(chemistry_seventh_bonded());
  });
}

TEST(ChemistryWipe, BlackensFromBothEdgesAndLeavesTheMiddleRows) {
  lp_test::Recorder rec;
  uint64_t took = 0;
  run_after_start_up(rec, [&] {
    std::memset(vga_screen, 0xFF, 64000);
    const uint64_t before = machine::now_ns();
    wipe_to_middle();
    took = machine::now_ns() - before;
    for (int y = 0; y < 200; ++y) {
      const uint8_t expected = (y == 99 || y == 100) ? 0xFF : 0;
      for (int x = 0; x < 320; ++x) ASSERT_EQ(vga_screen[y * 320 + x], expected) << x << ", " << y;
    }
  });
  // 99 steps of two rows of display writes and 3 ms.
  script_clock::Clock c;
  for (int i = 0; i < 99; ++i) {
    c.screen_bytes(640);
    c.delay(3);
  }
  EXPECT_EQ(took, c.ns());
}

// One whole Chemistry scene after start-up, checking every scanout that
// shows a presented frame: one copied from back_buffer, while the screen
// still equals it.
struct ChemistryRun {
  lp_test::Recorder rec;
  uint64_t start_ns = 0;
  uint64_t end_ns = 0;
  uint8_t dac_before[768];
  uint8_t dac_in_scene[768];
  bool dac_taken = false;
  int presented = 0;       // scanouts showing a presented frame
  int distinct = 0;        // distinct presented pictures
  int inset_failures = 0;  // presented frames whose insets differ from the sample
  int bare_cross = 0;      // the interlude's first picture, shown before its insets
  std::vector<uint8_t> last_presented;
  std::vector<uint8_t> last_wipe_picture;
  bool screen_black_at_end = false;

  static bool insets_match(const uint8_t* m) {
    const int corners[4][2] = {{216, 155}, {216, 13}, {73, 13}, {73, 155}};
    for (const auto& c : corners) {
      for (int j = 0; j < 45; ++j) {
        for (int i = 0; i < 45; ++i) {
          if (m[(c[1] + j) * 320 + c[0] + i] != m[(64 + 2 * j) * 320 + 124 + 2 * i]) return false;
        }
      }
    }
    return true;
  }
  static bool insets_empty(const uint8_t* m) {
    const int corners[4][2] = {{216, 155}, {216, 13}, {73, 13}, {73, 155}};
    for (const auto& c : corners) {
      for (int j = 0; j < 45; ++j) {
        for (int i = 0; i < 45; ++i) {
          if (m[(c[1] + j) * 320 + c[0] + i] != 0) return false;
        }
      }
    }
    return true;
  }

  void play() {
    rec.on_scanout = [this](const machine::Scanout& s) {
      if (start_ns == 0 || end_ns != 0) return;
      if (std::memcmp(s.memory, back_buffer, 64000) != 0) {
        bool black = true;
        for (int i = 0; i < 64000 && black; ++i) black = back_buffer[i] == 0;
        if (black) last_wipe_picture.assign(s.memory, s.memory + 64000);
        return;
      }
      bool black = true;
      for (int i = 0; i < 64000 && black; ++i) black = s.memory[i] == 0;
      if (black) return;  // both frames cleared: before the first frame or after the last
      ++presented;
      if (!dac_taken) {
        std::memcpy(dac_in_scene, s.dac, 768);
        dac_taken = true;
      }
      if (last_presented.empty() || std::memcmp(last_presented.data(), s.memory, 64000) != 0) {
        ++distinct;
        last_presented.assign(s.memory, s.memory + 64000);
        if (!insets_match(s.memory)) {
          // Only the interlude's first picture lacks insets: the flat cross
          // with its green centre at (160, 99), nothing in the inset places.
          if (insets_empty(s.memory) && s.memory[101 * 320 + 162] == 30) {
            ++bare_cross;
          } else {
            ++inset_failures;
          }
        }
      }
    };
    run_after_start_up(rec, [this] {
      std::memcpy(dac_before, machine::dac(), 768);
      start_ns = machine::now_ns();
      chemistry_scene();
      end_ns = machine::now_ns();
      screen_black_at_end = true;
      for (int i = 0; i < 64000; ++i) screen_black_at_end &= vga_screen[i] == 0;
    });
  }
};

TEST(ChemistryScene, EveryPresentedFrameCarriesItsInsetsAndTheSweepsCountOut) {
  ChemistryRun run;
  run.play();
  ASSERT_TRUE(run.rec.ended);
  EXPECT_EQ(run.inset_failures, 0);
  EXPECT_LE(run.bare_cross, 1);
  // Pictures: 14 main sweeps and exactly 8 closing sweeps of 29 frames each,
  // plus the interlude's 25 bar steps (every frame lasts longer than a
  // retrace period, so each is seen). The interlude's first picture counts
  // only if a retrace fell into its copy.
  EXPECT_EQ(run.distinct, (14 + 8) * 29 + 25 + run.bare_cross);
  // Most scanouts show a presented frame.
  EXPECT_GT(run.presented, 900);
  EXPECT_TRUE(run.screen_black_at_end);
  // Rows 99 and 100 outlast the wipe: the last wiped picture seen still has
  // them, black rows above and below.
  ASSERT_FALSE(run.last_wipe_picture.empty());
  const std::vector<uint8_t>& w = run.last_wipe_picture;
  bool middle_lit = false;
  for (int x = 0; x < 320; ++x) middle_lit |= w[99 * 320 + x] != 0 || w[100 * 320 + x] != 0;
  EXPECT_TRUE(middle_lit);
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(w[x], 0);
    EXPECT_EQ(w[199 * 320 + x], 0);
  }

  // The scene's palette: ramps of trunc(i / 13 * 63), the highlights and the
  // tube colours; every other entry as the scene found it.
  uint8_t expected[768];
  std::memcpy(expected, run.dac_before, 768);
  const uint8_t v[12] = {9, 14, 19, 24, 29, 33, 38, 43, 48, 53, 58, 63};
  auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
    expected[3 * i] = r;
    expected[3 * i + 1] = g;
    expected[3 * i + 2] = b;
  };
  for (int i = 2; i <= 13; ++i) {
    set(i, 0, 0, v[i - 2]);
    set(i + 15, 0, v[i - 2], 0);
  }
  set(14, 50, 50, 63);
  set(15, 63, 63, 63);
  set(29, 50, 63, 50);
  set(30, 63, 63, 63);
  set(246, 0, 21, 21);
  set(250, 0, 21, 21);
  set(247, 0, 42, 42);
  set(249, 0, 42, 42);
  set(248, 0, 63, 63);
  set(251, 0, 0, 42);
  set(255, 0, 0, 42);
  set(252, 21, 21, 42);
  set(254, 21, 21, 42);
  set(253, 42, 42, 42);
  ASSERT_TRUE(run.dac_taken);
  EXPECT_EQ(std::vector<uint8_t>(run.dac_in_scene, run.dac_in_scene + 768),
            std::vector<uint8_t>(expected, expected + 768));
}

}  // namespace
