// SPDX-License-Identifier: MIT
// The timer-tick routine the City and the Finale share: the City installs
// finale_tick_handler on INT 1Ch, where it only counts ticks; the Finale
// gives it its tick work as it starts and gives the vector back at its end.
#pragma once
#include <cstdint>

#include "platform/dos.h"

// Ticks counted by finale_tick_handler since the City installed it; the Finale zeroes it as it
// starts.
extern volatile int32_t finale_ticks;
// The INT 1Ch vector in force when the City installed finale_tick_handler; the Finale puts it back.
extern InterruptHandler finale_saved_vector;

// INT 1Ch routine: adds 1 to finale_ticks, then does the tick work, once the Finale has given some.
void finale_tick_handler();
// Saves the INT 1Ch vector in finale_saved_vector and installs finale_tick_handler.
void install_finale_tick_handler();
// Gives INT 1Ch back finale_saved_vector.
void restore_finale_saved_vector();
// Sets what finale_tick_handler does after each count (nullptr: nothing).
void set_finale_tick_work(void (*work)());
// Zeroes finale_ticks and forgets the saved vector and the tick work, as at program load.
void finale_timer_load_state();
