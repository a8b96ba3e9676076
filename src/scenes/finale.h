// The Finale scene.
#pragma once

// Plays the whole scene once. Used by closing_scenes.
void finale_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void finale_load_state();
