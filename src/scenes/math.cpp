// SPDX-License-Identifier: MIT
// The Math scene: a game of noughts and crosses that draws itself stroke by
// stroke in the board area at the top left, beside a trail of 15 rotating
// squares of shaded blobs. The show clock (timer ticks since the Intro)
// ends it; at the end the timer tick gets back the vector it had before the
// Intro.
#include "scenes/math.h"

#include <cstdint>
#include <cstring>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "services/random.h"
#include "services/ticks.h"
#include "services/trig.h"

namespace {

// ---------------------------------------------------------------------------
// Constant data
// ---------------------------------------------------------------------------

// Cell contents.
constexpr int16_t CELL_EMPTY = 0;
constexpr int16_t CELL_CROSS = 10;
constexpr int16_t CELL_NOUGHT = 11;

// The board and the marks are white, the winning line red; both entries lie
// above the range random_tint recolours.
constexpr uint8_t BOARD_COLOUR = 255;
constexpr uint8_t LINE_COLOUR = 254;

// Start values of the drawing counters: the index of the highest point.
constexpr int16_t BOARD_FIRST_STEP = 359;
constexpr int16_t LINE_FIRST_STEP = 89;
constexpr int16_t MARK_FIRST_STEP = 39;
constexpr int16_t END_PAUSE_FRAMES = 10;
constexpr int16_t GAMES_TO_PLAY = 2;

// States of the game's drawing machine.
constexpr int16_t STATE_BOARD = 0;
constexpr int16_t STATE_WIN_LINE = 1;
constexpr int16_t STATE_CROSS = 2;
constexpr int16_t STATE_NOUGHT = 3;
constexpr int16_t STATE_MOVE = 4;
constexpr int16_t STATE_PAUSE = 5;

// The show clock: the loop stops once tick_count * 55 ms passes 176 s.
constexpr int32_t MS_PER_TICK = 55;
constexpr int32_t END_MS = 176000;
constexpr int16_t PASSES = 100;
constexpr int16_t ANGLE_STEP = 5;
constexpr int16_t HALF_TURN = 180;
constexpr uint16_t FRAME_DELAY_MS = 10;
constexpr uint16_t FINAL_DELAY_MS = 1000;

// A straight run of points of a figure: point i (first <= i <= last) lies at
// (x_base + x_step * i, y_base + y_step * i).
struct PointRun {
  int16_t first;
  int16_t last;
  int16_t x_base;
  int16_t x_step;
  int16_t y_base;
  int16_t y_step;
};

// The board's four lines. Plotted from point 359 down, it grows as the left
// vertical line, the right one, then the upper and the lower horizontal line.
constexpr PointRun board_runs[4] = {
    // first last  x = ...        y = ...
    {0, 89, 100, -1, 70, 0},     // lower horizontal line
    {90, 179, 190, -1, 40, 0},   // upper horizontal line
    {180, 269, 70, 0, 280, -1},  // right vertical line
    {270, 359, 40, 0, 370, -1},  // left vertical line
};

// A cross, relative to its cell's corner (30 * column, 30 * row): two
// diagonal strokes of 20 points.
constexpr PointRun cross_runs[2] = {
    // first last  x = ...     y = ...
    {0, 19, 35, -1, 35, -1},  // from the top left to the bottom right
    {20, 39, -5, 1, 55, -1},  // from the top right to the bottom left
};

// The eight lines of three, in the order find_three_in_row tests them
// (columns, rows, diagonals), each with its 90 points i = 0..89.
struct WinLine {
  int16_t cells[3];
  int16_t x_base;
  int16_t x_step;
  int16_t y_base;
  int16_t y_step;
};
constexpr WinLine win_lines[8] = {
    // cells      x = ...    y = ...      code
    {{0, 3, 6}, 25, 0, 100, -1},    // 1 left column
    {{1, 4, 7}, 55, 0, 100, -1},    // 2 middle column
    {{2, 5, 8}, 85, 0, 100, -1},    // 3 right column
    {{0, 1, 2}, 100, -1, 25, 0},    // 4 top row
    {{3, 4, 5}, 100, -1, 55, 0},    // 5 middle row
    {{6, 7, 8}, 100, -1, 85, 0},    // 6 bottom row
    {{0, 4, 8}, 100, -1, 100, -1},  // 7 falling diagonal
    {{2, 4, 6}, 10, 1, 100, -1},    // 8 rising diagonal
};

// The board area, cleared by reset_board, and the play area of the trail,
// cleared every frame; both ends included.
constexpr int16_t BOARD_LOW = 10;
constexpr int16_t BOARD_HIGH = 100;
constexpr int16_t PLAY_LEFT = 130;
constexpr int16_t PLAY_RIGHT = 310;
constexpr int16_t PLAY_TOP = 10;
constexpr int16_t PLAY_BOTTOM = 190;

// The trail: 15 squares turning about one centre, each lagging the one
// before by trail_lag degrees.
constexpr int16_t SQUARES = 15;
constexpr int16_t CORNERS = 4;
constexpr ScreenPoint trail_centre = {220, 100};
constexpr int16_t trail_lag = 6;
// The corners of every square: a square of diagonal 100 standing on a corner.
constexpr ScreenPoint square_corners[CORNERS] = {{220, 50}, {270, 100}, {220, 150}, {170, 100}};

// One blob of a square's corner: 0 transparent, else a shade 2..15 rising
// from left to right, added to the square's colour offset 16 * s.
constexpr int16_t BLOB_SIZE = 14;
constexpr uint8_t blob_bitmap[BLOB_SIZE * BLOB_SIZE] = {
    0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12, 0,  0,  0,   // row 0
    0, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0,  0,   // row 1
    0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0,   // row 2
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  // row 3
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  // row 4
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  // row 5
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  // row 6
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  // row 7
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  // row 8
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  // row 9
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  // row 10
    0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0,   // row 11
    0, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0,  0,   // row 12
    0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12, 0,  0,  0,   // row 13
};

// Palette groups of the trail: group g is entries 16g..16g+15, shades 2..15
// a red ramp up to 60 - 4g, so every square behind is darker.
constexpr int16_t RAMP_GROUPS = 15;
constexpr int16_t RAMP_FIRST_SHADE = 2;
constexpr int16_t RAMP_LAST_SHADE = 15;

// random_tint: the mixes a new hue can take; each component is either the
// entry's intensity or 0.
constexpr uint8_t tint_mixes[7][3] = {
    // red green blue
    {1, 0, 0},  // 0
    {0, 1, 0},  // 1
    {0, 0, 1},  // 2
    {1, 0, 1},  // 3
    {1, 1, 0},  // 4
    {0, 1, 1},  // 5
    {1, 1, 1},  // 6
};
// The entries random_tint recolours: all trail shades, never the board's.
constexpr uint8_t TINT_FIRST = 2;
constexpr uint8_t TINT_LAST = 239;

// ---------------------------------------------------------------------------
// Module state (start values as at program load: see math_load_state)
// ---------------------------------------------------------------------------

int16_t cells[9];
int16_t free_cells = 9;
int16_t current_mark;
int16_t last_cell;
int16_t line_code;
int16_t game_state;
int16_t end_pause = END_PAUSE_FRAMES;
int16_t games_played;
int16_t board_step = BOARD_FIRST_STEP;
int16_t line_step = LINE_FIRST_STEP;
int16_t cross_step = MARK_FIRST_STEP;
int16_t circle_step = MARK_FIRST_STEP;

ScreenPoint board_points[360];
ScreenPoint line_points[90];
ScreenPoint cross_points[40];
ScreenPoint circle_points[40];

ScreenPoint base_corners[SQUARES][CORNERS];
ScreenPoint rotated_corners[SQUARES][CORNERS];
int16_t visible_squares;

// ---------------------------------------------------------------------------
// The game
// ---------------------------------------------------------------------------

void fill_run(ScreenPoint* points, const PointRun& run, int16_t x_origin, int16_t y_origin) {
  for (int16_t i = run.first; i <= run.last; ++i) {
    points[i].x = static_cast<int16_t>(x_origin + run.x_base + run.x_step * i);
    points[i].y = static_cast<int16_t>(y_origin + run.y_base + run.y_step * i);
  }
}

void build_board_points() {
  for (const PointRun& run : board_runs) fill_run(board_points, run, 0, 0);
}

void build_line_points() {
  const WinLine& line = win_lines[line_code - 1];
  for (int16_t i = 0; i < 90; ++i) {
    line_points[i].x = static_cast<int16_t>(line.x_base + line.x_step * i);
    line_points[i].y = static_cast<int16_t>(line.y_base + line.y_step * i);
  }
}

void build_cross_points() {
  const int16_t row = static_cast<int16_t>(last_cell / 3);
  const int16_t column = static_cast<int16_t>(last_cell % 3);
  for (const PointRun& run : cross_runs) {
    fill_run(cross_points, run, static_cast<int16_t>(30 * column), static_cast<int16_t>(30 * row));
  }
}

// A ring of radius 30 / 5 about the cell's centre, point 0 at the bottom;
// point 0 is moved up one row.
void build_circle_points() {
  const int16_t row = static_cast<int16_t>(last_cell / 3);
  const int16_t column = static_cast<int16_t>(last_cell % 3);
  for (int16_t i = 0; i < 40; ++i) {
    const TrigEntry& t = trig_table[9 * i];
    circle_points[i].x = static_cast<int16_t>((30 * column + 25) + t.sin * 30.0 / 5.0);
    circle_points[i].y = static_cast<int16_t>((30 * row + 25) + t.cos * 30.0 / 5.0);
  }
  circle_points[0].y = static_cast<int16_t>(circle_points[0].y - 1);
}

void plot(const ScreenPoint& p, uint8_t colour) {
  put_pixel(p.x, p.y, colour, back_buffer);
}

void reset_board() {
  free_cells = 9;
  for (int16_t& cell : cells) cell = CELL_EMPTY;
  for (int16_t x = BOARD_LOW; x <= BOARD_HIGH; ++x) {
    for (int16_t y = BOARD_LOW; y <= BOARD_HIGH; ++y) put_pixel(x, y, 0, back_buffer);
  }
  line_code = 0;
}

void computer_move() {
  int16_t n;
  do {
    n = random_below(9);
  } while (cells[n] != CELL_EMPTY);
  free_cells = static_cast<int16_t>(free_cells - 1);
  cells[n] = current_mark;
  last_cell = n;
}

// The state after a mark is complete: the winning line if it closed one.
int16_t after_mark() {
  return find_three_in_row() == 1 ? STATE_WIN_LINE : STATE_MOVE;
}

// Plots the four points step..step-3 of a mark and counts down; true when
// the mark is complete.
bool draw_mark_step(const ScreenPoint* points, int16_t& step) {
  for (int16_t k = 0; k < 4; ++k) plot(points[step - k], BOARD_COLOUR);
  step = static_cast<int16_t>(step - 4);
  return step < 0;
}

// ---------------------------------------------------------------------------
// The trail
// ---------------------------------------------------------------------------

void fill_base_corners() {
  for (auto& square : base_corners) {
    for (int16_t k = 0; k < CORNERS; ++k) square[k] = square_corners[k];
  }
}

void rotate_squares(int16_t angle) {
  for (int16_t k = 0; k < CORNERS; ++k) {
    for (int16_t s = 0; s < SQUARES; ++s) {
      if (s > visible_squares) continue;
      int16_t a = static_cast<int16_t>(angle - trail_lag * s);
      if (a < 0) a = static_cast<int16_t>(a + 360);
      const double dx = base_corners[s][k].x - trail_centre.x;
      const double dy = base_corners[s][k].y - trail_centre.y;
      const double sine = trig_table[a].sin;
      const double cosine = trig_table[a].cos;
      rotated_corners[s][k].x = static_cast<int16_t>((dx * cosine + trail_centre.x) - dy * sine);
      rotated_corners[s][k].y = static_cast<int16_t>((dx * sine + trail_centre.y) + dy * cosine);
    }
  }
}

// Eight points of a blob row in one 64-bit word, a byte a point: where the
// shade is not 0 the point becomes shade + offset (mod 256), where it is 0
// the point keeps the byte it had. The bytes the point-by-point loop
// stores, in a few word operations; the bytes never carry into each other.
uint64_t blend_shades(uint64_t under, uint64_t shades, uint64_t offsets) {
  constexpr uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t HIGH_BIT = 0x8080808080808080ull;
  // The top bit of each byte: set where the shade is not 0; then all of it.
  const uint64_t lit = (((shades & LOW_BITS) + LOW_BITS) | shades) & HIGH_BIT;
  const uint64_t lit_bytes = (lit >> 7) * 0xFF;
  // Each byte's shade + offset, its carry out of the byte dropped.
  const uint64_t sum =
      ((shades & LOW_BITS) + (offsets & LOW_BITS)) ^ ((shades ^ offsets) & HIGH_BIT);
  return (sum & lit_bytes) | (under & ~lit_bytes);
}

uint64_t load_word(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

void store_word(uint8_t* bytes, uint64_t word) {
  std::memcpy(bytes, &word, 8);
}

// Plots the non-zero points of the bitmap at (x, y) in back_buffer, each as
// its shade plus offset. Every point of a blob is a different pixel, so the
// order of the stores does not change the picture; they go a row at a time.
// Sixty blobs a frame make this the scene's hot loop: a blob 9 to 16 points
// wide and wholly on the frame (the trail's blobs: 14, well inside it) is
// stored straight into its rows found through row_offset, eight points at a
// time, the bytes put_pixel would store; back_buffer owes no bus time. Any
// other blob goes through put_pixel, which skips the points off the frame.
void draw_blob(int16_t x, int16_t y, int16_t width, int16_t height, const uint8_t* bitmap,
               int16_t offset) {
  uint8_t* const frame = back_buffer;
  const bool by_words = width > 8 && width <= 16 && x >= 0 && y >= 0 && x + width <= SCREEN_WIDTH &&
                        y + height <= SCREEN_HEIGHT && frame != vga_screen;
  const uint64_t offsets = static_cast<uint8_t>(offset) * 0x0101010101010101ull;
  for (int16_t row = 0; row < height; ++row) {
    const uint8_t* const shades = bitmap + row * width;
    if (by_words) {
      // The first eight points and the last eight, overlapping in the
      // middle: both words are read before either is stored, so an
      // overlapping point comes out the same from each.
      uint8_t* const pixels = frame + row_offset[y + row] + x;
      const int16_t last = static_cast<int16_t>(width - 8);
      const uint64_t first_word = blend_shades(load_word(pixels), load_word(shades), offsets);
      const uint64_t last_word =
          blend_shades(load_word(pixels + last), load_word(shades + last), offsets);
      store_word(pixels, first_word);
      store_word(pixels + last, last_word);
      continue;
    }
    for (int16_t column = 0; column < width; ++column) {
      const uint8_t v = shades[column];
      if (v != 0) {
        put_pixel(static_cast<int16_t>(x + column), static_cast<int16_t>(y + row),
                  static_cast<uint8_t>((v + offset) % 256), frame);
      }
    }
  }
}

void draw_squares() {
  // Back to front, so square 0, the brightest, lies on top.
  for (int16_t s = SQUARES - 1; s >= 0; --s) {
    if (s > visible_squares) continue;
    for (int16_t k = 0; k < CORNERS; ++k) {
      draw_blob(rotated_corners[s][k].x, rotated_corners[s][k].y, BLOB_SIZE, BLOB_SIZE, blob_bitmap,
                static_cast<int16_t>(16 * s));
    }
  }
}

// Sets every point of the play area to 0. Done every frame; fill_rect
// stores the same bytes as plotting colour 0 point by point, a row at a
// time, and back_buffer owes no bus time, so the order does not show.
void clear_play_area() {
  fill_rect(PLAY_LEFT, PLAY_TOP, PLAY_RIGHT, PLAY_BOTTOM, 0, back_buffer);
}

// Red ramps for the 15 squares' palette groups; the divisor is a floating
// 15.0 and the quotient truncated.
void build_red_ramps() {
  for (int16_t g = 0; g < RAMP_GROUPS; ++g) {
    for (int16_t j = RAMP_FIRST_SHADE; j <= RAMP_LAST_SHADE; ++j) {
      const uint8_t red = static_cast<uint8_t>(j * (60 - 4 * g) / 15.0);
      set_dac_color(static_cast<uint8_t>(16 * g + j), red, 0, 0);
    }
  }
}

void math_loop() {
  game_state = STATE_BOARD;
  visible_squares = 0;
  fill_base_corners();
  for (int16_t pass = 0; pass < PASSES; ++pass) {
    for (int16_t angle = 0; angle < HALF_TURN; angle = static_cast<int16_t>(angle + ANGLE_STEP)) {
      rotate_squares(angle);
      draw_squares();
      copy_frame(back_buffer, vga_screen);
      // The show clock in milliseconds: a 32-bit product taken as signed.
      const int32_t elapsed_ms =
          static_cast<int32_t>(get_ticks() * static_cast<uint32_t>(MS_PER_TICK));
      if (elapsed_ms > END_MS) return;
      delay(FRAME_DELAY_MS);
      clear_play_area();
      if (visible_squares <= SQUARES - 1)
        visible_squares = static_cast<int16_t>(visible_squares + 1);
      if (angle % 90 == 0) random_tint();
      if (games_played < GAMES_TO_PLAY) game_step(angle);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Operations shared with the tests
// ---------------------------------------------------------------------------

void game_setup() {
  set_dac_color(BOARD_COLOUR, 63, 63, 63);
  set_dac_color(LINE_COLOUR, 63, 0, 0);
  build_board_points();
  for (int16_t i = 0; i < free_cells; ++i) cells[i] = CELL_EMPTY;
  current_mark = CELL_CROSS;
  line_code = 0;
  end_pause = END_PAUSE_FRAMES;
}

void game_step(int16_t angle) {
  switch (game_state) {
    case STATE_BOARD:
      if (board_step == BOARD_FIRST_STEP) build_board_points();
      if (draw_mark_step(board_points, board_step)) {
        board_step = BOARD_FIRST_STEP;
        game_state = STATE_MOVE;
      }
      break;
    case STATE_MOVE:
      // Moves fall on the frames whose angle is a multiple of 45.
      if (angle % 45 != 0) break;
      if (free_cells == 0) {
        reset_board();
        games_played = static_cast<int16_t>(games_played + 1);
        game_state = STATE_BOARD;
      } else {
        computer_move();
        game_state = current_mark == CELL_CROSS ? STATE_CROSS : STATE_NOUGHT;
      }
      break;
    case STATE_CROSS:
      if (cross_step == MARK_FIRST_STEP) build_cross_points();
      if (draw_mark_step(cross_points, cross_step)) {
        current_mark = CELL_NOUGHT;
        cross_step = MARK_FIRST_STEP;
        game_state = after_mark();
      }
      break;
    case STATE_NOUGHT:
      if (circle_step == MARK_FIRST_STEP) build_circle_points();
      if (draw_mark_step(circle_points, circle_step)) {
        current_mark = CELL_CROSS;
        circle_step = MARK_FIRST_STEP;
        game_state = after_mark();
      }
      break;
    case STATE_WIN_LINE:
      // 90 points: 22 frames of four and a last frame of two.
      if (line_step == LINE_FIRST_STEP) build_line_points();
      plot(line_points[line_step], LINE_COLOUR);
      plot(line_points[line_step - 1], LINE_COLOUR);
      if (line_step != 1) {
        plot(line_points[line_step - 2], LINE_COLOUR);
        plot(line_points[line_step - 3], LINE_COLOUR);
      }
      line_step = static_cast<int16_t>(line_step - 4);
      if (line_step < 0) {
        line_step = LINE_FIRST_STEP;
        game_state = STATE_PAUSE;
      }
      break;
    case STATE_PAUSE:
      end_pause = static_cast<int16_t>(end_pause - 1);
      if (end_pause == 0) {
        reset_board();
        games_played = static_cast<int16_t>(games_played + 1);
        end_pause = END_PAUSE_FRAMES;
        game_state = STATE_BOARD;
      }
      break;
    default:
      break;
  }
}

int16_t find_three_in_row() {
  for (int16_t i = 0; i < 8; ++i) {
    const int16_t a = cells[win_lines[i].cells[0]];
    if (a != CELL_EMPTY && a == cells[win_lines[i].cells[1]] && a == cells[win_lines[i].cells[2]]) {
      line_code = static_cast<int16_t>(i + 1);
      return 1;
    }
  }
  return 0;
}

void random_tint() {
  const int16_t t = random_below(7);
  for (int16_t e = TINT_FIRST; e <= TINT_LAST; ++e) {
    uint8_t r, g, b;
    get_dac_color(static_cast<uint8_t>(e), &r, &g, &b);
    // The entry's intensity is its first component that is not 0.
    const uint8_t v = r != 0 ? r : (g != 0 ? g : b);
    set_dac_color(static_cast<uint8_t>(e), static_cast<uint8_t>(v * tint_mixes[t][0]),
                  static_cast<uint8_t>(v * tint_mixes[t][1]),
                  static_cast<uint8_t>(v * tint_mixes[t][2]));
  }
}

void math_scene() {
  save_palette();
  build_red_ramps();
  game_setup();
  math_loop();
  delay(FINAL_DELAY_MS);
  // The Intro's counter stops here: the tick goes back to the handler it
  // had before the show clock started.
  dos_set_vector(INT_TIMER_TICK, old_timer_vector);
  // City expects both frames cleared.
  clear_frame(vga_screen);
  clear_frame(back_buffer);
  restore_palette();
}

void math_load_state() {
  for (int16_t& cell : cells) cell = CELL_EMPTY;
  free_cells = 9;
  current_mark = 0;
  last_cell = 0;
  line_code = 0;
  game_state = STATE_BOARD;
  end_pause = END_PAUSE_FRAMES;
  games_played = 0;
  board_step = BOARD_FIRST_STEP;
  line_step = LINE_FIRST_STEP;
  cross_step = MARK_FIRST_STEP;
  circle_step = MARK_FIRST_STEP;
  for (ScreenPoint& p : board_points) p = ScreenPoint{0, 0};
  for (ScreenPoint& p : line_points) p = ScreenPoint{0, 0};
  for (ScreenPoint& p : cross_points) p = ScreenPoint{0, 0};
  for (ScreenPoint& p : circle_points) p = ScreenPoint{0, 0};
  for (auto& square : base_corners) {
    for (ScreenPoint& p : square) p = ScreenPoint{0, 0};
  }
  for (auto& square : rotated_corners) {
    for (ScreenPoint& p : square) p = ScreenPoint{0, 0};
  }
  visible_squares = 0;
}

int16_t* math_cells() {
  return cells;
}

int16_t& math_free_cells() {
  return free_cells;
}

const int16_t& math_game_state() {
  return game_state;
}

const int16_t& math_line_code() {
  return line_code;
}

const int16_t& math_games_played() {
  return games_played;
}

const int16_t& math_current_mark() {
  return current_mark;
}

const int16_t& math_last_cell() {
  return last_cell;
}
