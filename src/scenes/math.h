// The Math scene: noughts and crosses that play themselves stroke by stroke
// beside a trail of 15 rotating squares, until the show clock runs out.
#pragma once
#include <cstdint>

// Plays the whole scene once.
void math_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void math_load_state();

// --- The game's own steps, used by the tests ---

// Board colours, the board's points, empty cells, first mark, line code and
// end pause. Used by math_scene and the tests.
void game_setup();
// One frame of the game's drawing state machine at the trail's angle. Used by the tests.
void game_step(int16_t angle);
// 1 and sets the line code when a line of three is complete (columns, rows,
// diagonals in that order), else 0. Used by the tests.
int16_t find_three_in_row();
// Gives the trail's palette entries 2..239 a new random hue of the same
// intensity. Used by the tests.
void random_tint();
// Puts a position on the board: the nine cells (0, 10 cross, 11 nought) and
// the count of empty ones. Used by the tests.
void math_set_board(const int16_t board[9]);

// The game's progress as the tests see it.
struct MathProgress {
  int16_t game_state;    // 0 board, 1 winning line, 2 cross, 3 nought, 4 move, 5 pause
  int16_t line_code;     // 0 none, 1..8 the last line found
  int16_t games_played;  // finished games
  int16_t current_mark;  // 10 or 11: the mark the next move places
  int16_t last_cell;     // the cell of the last mark
};
// The game's progress now. Used by the tests.
MathProgress math_progress();
