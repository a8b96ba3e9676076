// SPDX-License-Identifier: MIT
// The Credits scene: the credited items, their names sliding into place and
// the lines of thanks.
#pragma once

// Plays the whole scene once.
void credits_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void credits_load_state();
