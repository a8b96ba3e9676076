// SPDX-License-Identifier: MIT
// Random numbers: the runtime's generator seeded from the calendar and
// scaled to a range.
#include "services/random.h"

#include "platform/runtime.h"

void seed_random() {
  runtime_srand(static_cast<uint16_t>(runtime_calendar_seconds() & 0xFFFFu));
}

int16_t random_below(int16_t n) {
  // r * n / 32768 with r in 0..32767 lies in 0..n-1; the product needs 32 bits.
  const int32_t product = static_cast<int32_t>(runtime_rand()) * static_cast<int32_t>(n);
  return static_cast<int16_t>(product / 32768);
}
