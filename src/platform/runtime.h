// SPDX-License-Identifier: MIT
// Runtime library facilities: millisecond delay, pseudo-random numbers,
// calendar time, and the scene markers the recorder and tests listen to.
#pragma once
#include <cstdint>

// Waits exactly `ms` milliseconds of emulated time (0 returns at once),
// delivering timer ticks that fall due.
void delay(uint16_t ms);
// Seeds the pseudo-random generator.
void runtime_srand(uint16_t seed);
// Next pseudo-random number, 0..32767; the same sequence on every host.
int16_t runtime_rand();
// Seconds since the epoch: the host clock in the window, a fixed start plus
// emulated time when headless.
uint32_t runtime_calendar_seconds();
// Announces that the scene `name` starts now; it changes nothing the show sees.
void runtime_scene_marker(const char* name);
