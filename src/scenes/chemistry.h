// The Chemistry scene.
#pragma once

// Plays the whole scene once. Used by demo_main.
void chemistry_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void chemistry_load_state();
