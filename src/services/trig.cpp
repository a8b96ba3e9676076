// SPDX-License-Identifier: MIT
// The table of sines and cosines.
#include "services/trig.h"

#include <cstring>

TrigEntry trig_table[360];

void trig_load_state() {
  std::memset(trig_table, 0, sizeof trig_table);
}
