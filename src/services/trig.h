// SPDX-License-Identifier: MIT
// The table of sines and cosines the scenes share, filled at start-up.
#pragma once

// One whole degree of trig_table.
struct TrigEntry {
  double sin;
  double cos;
};

// Sine and cosine of the whole degrees 0..359.
extern TrigEntry trig_table[360];

// Zeroes trig_table, as at program load.
void trig_load_state();
