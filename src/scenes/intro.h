// SPDX-License-Identifier: MIT
// The Intro scene: KORVA, PRESENTS and the title, turned into one another by
// palette cross-fades on vga_screen. It also starts the timer-tick counter.
#pragma once
#include <cstdint>

// Plays the whole scene once.
void intro_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void intro_load_state();

// --- For the tests only: the scene's steps ---

// One 64-step palette cross-fade from the old text (colours 1, 2) to the
// overlay text (colours 3..8), each step after a retrace wait and followed
// by a delay of `step_delay_ms`.
void intro_cross_fade(uint16_t step_delay_ms);
// Waits until about tick 536 of tick_count, converting the remaining ticks at
// 18.2 a second; returns at once when that tick has passed.
void intro_wait_until_tick();
