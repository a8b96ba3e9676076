// The Geography scene.
#pragma once

// Plays the whole scene once. Used by demo_main.
void geography_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void geography_load_state();
