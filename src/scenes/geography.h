// SPDX-License-Identifier: MIT
// The Geography scene: a map that unfolds from its middle rows, a
// magnifying glass touring it along a script, and three picture events.
#pragma once
#include <cstdint>

#include "graphics/sprite.h"

// One script entry: the low byte of `command` is the command code, `count`
// how many times it runs (0 or below runs nothing).
struct GeographyStep {
  uint16_t command;
  int16_t count;
};

// Entries of geography_script, the unused ones after the end command included.
constexpr int GEOGRAPHY_SCRIPT_ENTRIES = 400;
// Most land pixels the dissolve repaints.
constexpr int32_t LAND_OFFSETS_MAX = 21250;

// Plays the whole scene once.
void geography_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void geography_load_state();

// --- For the tests only: the scene's steps and its inner state ---
// Fills the magnifier and blink records and allocates their backgrounds and the zoom buffer.
void setup_geography_sprites();
// Sets the step speed to 1 and derives the zoom block from the magnifier size.
void setup_zoom();
// Walks `script` round and round from entry 0, running each command its
// count of times, until the end command has faded the scene away.
void run_geography_script(const GeographyStep* script, int entries);
// Fills the zoom buffer with the 2x enlarged, recoloured centre of the magnifier background.
void zoom_under_lens();
// Draws the magnifier (frame, lens, transparent parts) into back_buffer.
void draw_lens();
// Repaints the land colours of the screen in bands, in random order.
void dissolve_land();
// The glass's tour and the events after it.
extern const GeographyStep (&geography_script)[GEOGRAPHY_SCRIPT_ENTRIES];
// The magnifier record: its position is read by the tests while the glass tours.
Sprite* geography_magnifier();
// The enlarged view shown inside the lens (58x45).
uint8_t* geography_zoom_buffer();
