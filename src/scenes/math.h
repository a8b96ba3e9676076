// SPDX-License-Identifier: MIT
// The Math scene: noughts and crosses that play themselves stroke by stroke
// beside a trail of 15 rotating squares, until the show clock runs out.
#pragma once
#include <cstdint>

// Plays the whole scene once.
void math_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void math_load_state();

// --- For the tests only: the scene's steps and its inner state ---

// Board colours, the board's points, empty cells, first mark, line code and
// end pause.
void game_setup();
// One frame of the game's drawing state machine at the trail's angle.
void game_step(int16_t angle);
// 1 and sets the line code when a line of three is complete (columns, rows,
// diagonals in that order), else 0.
int16_t find_three_in_row();
// Gives the trail's palette entries 2..239 a new random hue of the same
// intensity.
void random_tint();

// The nine board cells, row by row: 0 empty, 10 cross, 11 nought.
int16_t* math_cells();
// The count of empty cells; a test that fills math_cells sets it to match.
int16_t& math_free_cells();
// 0 board, 1 winning line, 2 cross, 3 nought, 4 move, 5 pause.
const int16_t& math_game_state();
// 0 none, 1..8 the last line found.
const int16_t& math_line_code();
// Finished games.
const int16_t& math_games_played();
// 10 or 11: the mark the next move places.
const int16_t& math_current_mark();
// The cell of the last mark.
const int16_t& math_last_cell();
