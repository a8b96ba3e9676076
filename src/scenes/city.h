// SPDX-License-Identifier: MIT
// The City scene: a window onto three picture layers scrolled by a script,
// with a glowing sprite, a red flash and rotating lights.
#pragma once

// Plays the whole scene once; leaves the Finale's timer handler in place.
void city_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void city_load_state();
