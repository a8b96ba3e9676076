// SPDX-License-Identifier: MIT
// The random numbers the scenes share, on the runtime's generator.
#pragma once
#include <cstdint>

// Seeds the random generator from the low 16 bits of the calendar seconds.
void seed_random();
// An integer in 0..n-1 (n >= 1) from the random generator.
int16_t random_below(int16_t n);
