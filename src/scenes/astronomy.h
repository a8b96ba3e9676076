// SPDX-License-Identifier: MIT
// The Astronomy scene: a red disc with 1000 stars streaming outwards from
// behind it, ending in a flash to white.
#pragma once
#include <cstdint>

// One star: x in -160..159 and y in -100..99, fixed for the scene; z the
// depth, 1..1000.
struct Star {
  int32_t x;
  int32_t y;
  int32_t z;
};

// Stars in the field, one at each depth 1..1000.
constexpr int STAR_COUNT = 1000;

// Plays the whole scene once.
void astronomy_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void astronomy_load_state();

// --- For the tests only: the scene's steps and its inner state ---
// 1 when a star at screen position (x, y) is drawn: on the screen, off column
// 0 and row 0, and farther than the disc radius from the centre.
int16_t star_visible(int16_t x, int16_t y);
// Places star i at depth i + 1 with a random x, y other than (0, 0).
void generate_stars();
// Brings every star 2 nearer; one that passes the viewer goes back 1000.
void move_stars();
// The star records.
Star* astronomy_stars();
