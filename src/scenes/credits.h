// The Credits scene: the credited items, their names sliding into place and
// the lines of thanks; also closing_scenes, the show's last step.
#pragma once

// Plays the whole scene once. Used by closing_scenes.
void credits_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void credits_load_state();

// Plays City, Finale and Credits back to back. Used by demo_main.
void closing_scenes();
