// SPDX-License-Identifier: MIT
// The demo driver: the show order, start-up and shutdown.
#pragma once
#include <cstddef>

// Plays the whole show; the program's entry.
int demo_main();
// Restores every unit's static storage to its load-time values, as loading
// the program afresh would; the hosts call it before each run.
void demo_load();
// The same for the state the scenes share (frames, font, palettes, trig
// table, tick counter), below the scenes.
void driver_load_state();

// Start-up: seed, back_buffer, trig_table, target_palette, MAIN.FNT.
void demo_init();
// Releases back_buffer and font_glyphs.
void demo_shutdown();

// Plays City, Finale and Credits back to back: the show's last step.
void closing_scenes();

// The marker name of scene `index` in show order ("intro" first), or null
// past the last.
const char* demo_scene_name(size_t index);
