// SPDX-License-Identifier: MIT
// The Chemistry scene: a turning octahedral molecule of shaded balls and tube
// bonds, a seventh atom flying into its centre, four half-size insets.
#pragma once
#include <cstdint>

#include "graphics/frame.h"

// Plays the whole scene once.
void chemistry_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void chemistry_load_state();

// --- For the tests only: the scene's steps and its inner state ---

// Model coordinates; larger z is nearer to the viewer.
struct Point3 {
  int16_t x;
  int16_t y;
  int16_t z;
};

// The scene's start: seed, both frames cleared, the scene palette, the model
// and the seventh atom's start position.
void chemistry_start();
// Turns atoms 0..5 of the model by whole degrees about x, then z (when
// angle_z > 0), then y (when angle_y > 0).
void rotate_molecule(int16_t angle_x, int16_t angle_z, int16_t angle_y);
// Sorts, projects and draws the molecule and its insets into back_buffer.
void render_molecule();
// Draws the non-zero bytes of a row-major bitmap into back_buffer, adding
// colour_offset modulo 256.
void draw_atom_sprite(int16_t x, int16_t y, int16_t width, int16_t height, const uint8_t* bitmap,
                      uint8_t colour_offset);
// One frame of the seventh atom's wait and flight; runs closing_cross on
// arrival.
void fly_atom_step();
// Blackens the screen row by row from the top and bottom edges, leaving the
// two middle rows.
void wipe_to_middle();

// The turned model: 7 atoms; 6 is the centre atom, never rotated.
Point3* chemistry_molecule_rotated();
// The 7 atoms' sprite corners on the screen.
ScreenPoint* chemistry_atom_screen();
// The 7 atom numbers in drawing order, nearest last.
const uint8_t* chemistry_draw_order();
// Atom 6 is sorted and drawn.
bool& chemistry_seventh_visible();
// The six bonds to atom 6 are drawn.
bool& chemistry_seventh_bonded();
// Frames the seventh atom has waited before its flight.
const int16_t& chemistry_flight_wait();
// 1 until the seventh atom has arrived, then 0.
const int16_t& chemistry_in_flight();
// 0..6: the next entry of the flight's vertical jitter.
const int16_t& chemistry_wobble_phase();
