// SPDX-License-Identifier: MIT
// The City's and the Finale's timer-tick routine.
#include "services/finale_timer.h"

volatile int32_t finale_ticks = 0;
InterruptHandler finale_saved_vector = nullptr;

namespace {

// The Finale's share of each tick; nullptr while only the count runs.
void (*tick_work)() = nullptr;

}  // namespace

void finale_tick_handler() {
  finale_ticks = finale_ticks + 1;
  if (tick_work != nullptr) {
    tick_work();
  }
}

void install_finale_tick_handler() {
  finale_saved_vector = dos_get_vector(INT_TIMER_TICK);
  dos_set_vector(INT_TIMER_TICK, finale_tick_handler);
}

void restore_finale_saved_vector() {
  dos_set_vector(INT_TIMER_TICK, finale_saved_vector);
}

void set_finale_tick_work(void (*work)()) {
  tick_work = work;
}

void finale_timer_load_state() {
  finale_ticks = 0;
  finale_saved_vector = nullptr;
  tick_work = nullptr;
}
