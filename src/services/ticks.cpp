// SPDX-License-Identifier: MIT
// The timer-tick counter.
#include "services/ticks.h"

// An interrupt handler changes this count behind the main code's back, hence volatile and a
// getter.
volatile uint32_t tick_count;
InterruptHandler old_timer_vector;

void tick_handler() {
  tick_count = tick_count + 1u;
}

uint32_t get_ticks() {
  return tick_count;
}

void ticks_load_state() {
  tick_count = 0;
  old_timer_vector = nullptr;
}
