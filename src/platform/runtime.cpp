// SPDX-License-Identifier: MIT
// Runtime library facilities of the emulated PC: the millisecond delay, the
// pseudo-random generator, calendar time and the scene markers.
#include "platform/runtime.h"

#include <ctime>

#include "platform/emulator.h"

namespace {

// State of the linear congruential generator. Its multiplier and increment
// are the classic ones of C libraries; a draw is bits 16..30 of the state,
// so every host gives the same sequence in 0..32767.
uint32_t g_random_state;
constexpr uint32_t RANDOM_MULTIPLIER = 1103515245u;
constexpr uint32_t RANDOM_INCREMENT = 12345u;
// A program that never seeds draws as if seeded with 1.
constexpr uint32_t RANDOM_POWER_ON_SEED = 1;

}  // namespace

namespace emu {

void runtime_power_on() {
  g_random_state = RANDOM_POWER_ON_SEED;
}

}  // namespace emu

void delay(uint16_t ms) {
  if (ms == 0) return;
  emu::advance(ms * emu::SUB_PER_MS);
  machine::Observer* obs = emu::observer();
  if (obs == nullptr) return;
  obs->pace(machine::now_ns());
  if (obs->quit_requested()) emu::end_program(0);
}

void runtime_srand(uint16_t seed) {
  g_random_state = seed;
}

int16_t runtime_rand() {
  g_random_state = g_random_state * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
  return static_cast<int16_t>((g_random_state >> 16) & 0x7FFF);
}

uint32_t runtime_calendar_seconds() {
  const machine::Config& config = emu::config();
  if (config.host_calendar) return static_cast<uint32_t>(std::time(nullptr));
  return config.start_time + static_cast<uint32_t>(machine::now_ns() / 1000000000ull);
}

void runtime_scene_marker(const char* name) {
  machine::Observer* obs = emu::observer();
  if (obs != nullptr) obs->scene(machine::now_ns(), name);
}
