// SPDX-License-Identifier: MIT
// The timer-tick counter the scenes share: the Intro installs tick_handler
// on INT 1Ch, Math reads the count and gives the vector back.
#pragma once
#include <cstdint>

#include "platform/dos.h"

// Timer ticks counted by tick_handler since the Intro installed it. Read through get_ticks.
extern volatile uint32_t tick_count;
// The INT 1Ch vector in force when the Intro installed tick_handler; Math puts it back.
extern InterruptHandler old_timer_vector;

// INT 1Ch routine: adds 1 to tick_count.
void tick_handler();
// tick_count as one 32-bit read.
uint32_t get_ticks();
// Zeroes tick_count and forgets old_timer_vector, as at program load.
void ticks_load_state();
