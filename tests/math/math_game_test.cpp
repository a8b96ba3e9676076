// SPDX-License-Identifier: MIT
// The noughts and crosses of the Math scene, driven frame by frame through
// game_step on the emulated PC: what each frame plots, the order of the
// lines of three, and the end of a game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/machine.h"
#include "scenes/math.h"
#include "support/probe.h"

namespace {

using Pixel = std::pair<int, int>;  // (x, y)
using PixelSet = std::set<Pixel>;

constexpr int16_t E = 0;   // empty
constexpr int16_t X = 10;  // cross
constexpr int16_t O = 11;  // nought

// Puts a position on the board: the nine cells and the count of empty ones.
void set_board(const int16_t board[9]) {
  std::copy(board, board + 9, math_cells());
  math_free_cells() = static_cast<int16_t>(std::count(board, board + 9, E));
}

// Runs `body` on a powered-on PC after the start-up the show does before
// its first scene, with the scene's storage as at program load.
void run_on_pc(const std::function<void()>& body) {
  machine::Observer observer;
  const int status = lp_test::run_after_start_up(observer, [&] {
    math_load_state();
    body();
  });
  EXPECT_EQ(status, 0);
}

// One game_step; returns the pixels of back_buffer it changed, and checks
// they all took `colour`.
PixelSet step(int16_t angle, uint8_t colour) {
  static uint8_t before[FRAME_BYTES];
  std::memcpy(before, back_buffer, FRAME_BYTES);
  game_step(angle);
  PixelSet changed;
  for (int i = 0; i < FRAME_BYTES; ++i) {
    if (back_buffer[i] != before[i]) {
      changed.insert({i % SCREEN_WIDTH, i / SCREEN_WIDTH});
      EXPECT_EQ(back_buffer[i], colour) << "at " << i % SCREEN_WIDTH << "," << i / SCREEN_WIDTH;
    }
  }
  return changed;
}

// Runs `frames` game steps at an angle that allows no move; returns the
// pixels plotted by the first and by the last step, and all of them.
struct Stroke {
  PixelSet first;
  PixelSet last;
  PixelSet all;
};
Stroke draw_frames(int frames, uint8_t colour) {
  Stroke s;
  for (int f = 0; f < frames; ++f) {
    const PixelSet p = step(5, colour);
    if (f == 0) s.first = p;
    if (f == frames - 1) s.last = p;
    s.all.insert(p.begin(), p.end());
  }
  return s;
}

// Pixels of the board area (x and y 10..100) that are not 0.
int board_area_pixels() {
  int n = 0;
  for (int y = 10; y <= 100; ++y) {
    for (int x = 10; x <= 100; ++x) n += back_buffer[y * SCREEN_WIDTH + x] != 0 ? 1 : 0;
  }
  return n;
}

PixelSet offset(const PixelSet& relative, int dx, int dy) {
  PixelSet out;
  for (const auto& [x, y] : relative) out.insert({x + dx, y + dy});
  return out;
}

// The board: 90 frames of four points, from the top of the left line (x 40)
// down to the right end of the lower line (y 70); 4 crossings, so 356 pixels.
void expect_board_drawn() {
  const Stroke board = draw_frames(90, 255);
  EXPECT_EQ(board.first, (PixelSet{{40, 11}, {40, 12}, {40, 13}, {40, 14}}));
  EXPECT_EQ(board.last, (PixelSet{{97, 70}, {98, 70}, {99, 70}, {100, 70}}));
  EXPECT_EQ(board.all.size(), 356u);
  EXPECT_EQ(math_game_state(), 4);
}

}  // namespace

TEST(MathGame, DrawnGameShowsBoardCrossAndNoughtThenResetsOnAMoveFrame) {
  run_on_pc([] {
    game_setup();
    expect_board_drawn();

    // Two empty cells, 4 and 6; neither filling gives a line.
    const int16_t board[9] = {O, X, O, X, E, O, E, O, X};
    set_board(board);
    EXPECT_TRUE(step(40, 255).empty());  // only angles that are multiples of 45 move
    EXPECT_TRUE(step(45, 255).empty());  // the move itself draws nothing yet
    ASSERT_TRUE(math_last_cell() == 4 || math_last_cell() == 6);
    EXPECT_EQ(math_game_state(), 2);
    int k = math_last_cell() % 3, r = math_last_cell() / 3;
    // The cross: from (30k + 34, 30r + 16) down-left, then from the top left
    // down to (30k + 35, 30r + 35); the strokes share one pixel.
    Stroke cross = draw_frames(10, 255);
    EXPECT_EQ(cross.first, offset({{34, 16}, {33, 17}, {32, 18}, {31, 19}}, 30 * k, 30 * r));
    EXPECT_EQ(cross.last, offset({{32, 32}, {33, 33}, {34, 34}, {35, 35}}, 30 * k, 30 * r));
    EXPECT_EQ(cross.all.size(), 39u);
    EXPECT_EQ(math_game_state(), 4);
    EXPECT_EQ(math_current_mark(), O);
    const int16_t cross_cell = math_last_cell();

    EXPECT_TRUE(step(90, 255).empty());
    EXPECT_EQ(math_last_cell(), cross_cell == 4 ? 6 : 4);
    EXPECT_EQ(math_game_state(), 3);
    k = math_last_cell() % 3;
    r = math_last_cell() / 3;
    // The ring of radius 6 about the centre (30k + 25, 30r + 25), drawn from
    // just left of the bottom; points 1 and 0 land on one pixel.
    Stroke ring = draw_frames(10, 255);
    EXPECT_EQ(ring.first, offset({{-1, 5}, {-2, 5}, {-3, 5}, {-4, 4}}, 30 * k + 25, 30 * r + 25));
    EXPECT_EQ(ring.last, offset({{2, 5}, {1, 5}, {0, 5}}, 30 * k + 25, 30 * r + 25));
    EXPECT_EQ(math_game_state(), 4);
    EXPECT_EQ(math_current_mark(), X);
    EXPECT_EQ(math_line_code(), 0);
    EXPECT_EQ(math_games_played(), 0);

    // A full board without a line waits for the next move frame, then is reset.
    EXPECT_TRUE(step(50, 0).empty());
    EXPECT_GT(board_area_pixels(), 0);
    step(135, 0);
    EXPECT_EQ(board_area_pixels(), 0);
    EXPECT_EQ(math_games_played(), 1);
    EXPECT_EQ(math_game_state(), 0);
    EXPECT_EQ(math_current_mark(), X);  // a reset keeps the mark that is due

    // The next game starts with a fresh board.
    expect_board_drawn();
  });
}

TEST(MathGame, NinthMarkClosingTwoLinesDrawsTheLowerCodedLineThenPausesAndResets) {
  run_on_pc([] {
    game_setup();
    expect_board_drawn();

    // Only cell 8 is empty; a cross there closes the right column (code 3)
    // and the falling diagonal (code 7).
    const int16_t board[9] = {X, O, X, O, X, X, O, O, E};
    set_board(board);
    step(0, 255);
    ASSERT_EQ(math_last_cell(), 8);
    draw_frames(10, 255);
    EXPECT_EQ(math_game_state(), 1);
    EXPECT_EQ(math_line_code(), 3);

    // The red line down the right column, from the top: 22 frames of four
    // points and a last frame of two.
    const Stroke line = draw_frames(23, 254);
    EXPECT_EQ(line.first, (PixelSet{{85, 11}, {85, 12}, {85, 13}, {85, 14}}));
    EXPECT_EQ(line.last, (PixelSet{{85, 99}, {85, 100}}));
    PixelSet column;
    for (int y = 11; y <= 100; ++y) column.insert({85, y});
    EXPECT_EQ(line.all, column);
    EXPECT_EQ(math_game_state(), 5);

    // Ten frames of pause; the tenth clears the board and counts the game.
    for (int f = 0; f < 9; ++f) EXPECT_TRUE(step(5, 0).empty());
    EXPECT_GT(board_area_pixels(), 0);
    step(5, 0);
    EXPECT_EQ(board_area_pixels(), 0);
    EXPECT_EQ(math_games_played(), 1);
    EXPECT_EQ(math_game_state(), 0);
    EXPECT_EQ(math_line_code(), 0);
    EXPECT_EQ(math_current_mark(), O);  // the second game opens with a nought
  });
}

TEST(MathGame, FindThreeInRowTakesColumnsThenRowsThenDiagonals) {
  struct Case {
    const char* what;
    int16_t cells[9];
    int16_t found;
    int16_t code;
  };
  const Case cases[] = {
      {"left column before top row", {X, X, X, X, O, O, X, O, O}, 1, 1},
      {"right column before bottom row", {O, O, X, E, O, X, X, X, X}, 1, 3},
      {"middle row before rising diagonal", {E, X, O, O, O, O, O, X, X}, 1, 5},
      {"falling before rising diagonal", {X, O, X, O, X, O, X, O, X}, 1, 7},
      {"crosses' top row before noughts' bottom row", {X, X, X, E, E, E, O, O, O}, 1, 4},
      {"noughts' left column before crosses' right column", {O, E, X, O, E, X, O, E, X}, 1, 1},
      {"noughts' middle column", {X, O, X, E, O, E, E, O, E}, 1, 2},
      {"a line of empty cells is no line", {E, E, E, X, O, X, O, X, O}, 0, 2},
  };
  run_on_pc([&] {
    for (const Case& c : cases) {
      set_board(c.cells);
      EXPECT_EQ(find_three_in_row(), c.found) << c.what;
      // Without a line the code found before stays.
      EXPECT_EQ(math_line_code(), c.code) << c.what;
    }
  });
}

TEST(MathTrail, RandomTintKeepsEachEntrysIntensityAndLeavesTheBoardColours) {
  // Entry e starts with a mix of components; its intensity is the first
  // component that is not 0.
  auto colour_of = [](int e, uint8_t c[3]) {
    const uint8_t a = static_cast<uint8_t>(e % 63 + 1);
    const uint8_t patterns[5][3] = {
        {0, 0, 0}, {a, 0, 0}, {0, a, static_cast<uint8_t>(e * 3 % 64)}, {0, 0, a}, {a, 17, 40}};
    std::memcpy(c, patterns[e % 5], 3);
  };
  auto intensity = [](const uint8_t c[3]) { return c[0] != 0 ? c[0] : (c[1] != 0 ? c[1] : c[2]); };
  run_on_pc([&] {
    for (int e = 0; e < 256; ++e) {
      uint8_t c[3];
      colour_of(e, c);
      set_dac_color(static_cast<uint8_t>(e), c[0], c[1], c[2]);
    }
    std::set<int> mixes;
    for (int round = 0; round < 12; ++round) {
      random_tint();
      const uint8_t* dac = machine::dac();
      int mix = -1;
      for (int e = 0; e < 256; ++e) {
        uint8_t c[3];
        colour_of(e, c);
        const uint8_t* now = dac + 3 * e;
        if (e < 2 || e > 239) {
          EXPECT_EQ(std::memcmp(now, c, 3), 0) << "entry " << e << " is not the trail's";
          continue;
        }
        const uint8_t v = intensity(c);
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(now[k] == 0 || now[k] == v) << "entry " << e;
        if (v == 0) continue;
        const int m = (now[0] != 0 ? 1 : 0) | (now[1] != 0 ? 2 : 0) | (now[2] != 0 ? 4 : 0);
        if (mix < 0) mix = m;
        EXPECT_EQ(m, mix) << "entry " << e << " round " << round;
      }
      EXPECT_NE(mix, 0);
      mixes.insert(mix);
    }
    // Twelve draws from seven hues give more than one.
    EXPECT_GT(mixes.size(), 1u);
  });
}
