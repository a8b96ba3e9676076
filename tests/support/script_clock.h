// SPDX-License-Identifier: MIT
// A paper clock for deriving when a scene's script reaches a point: it adds
// up delays, port accesses (1 us each) and display-memory writes (1.3 ms per
// 64000 bytes), and lands retrace waits the way the status-port poll does
// (the retrace flag is on for the first 2 of the 449 lines of each frame).
// The scene tests derive their scenes' lengths and marker times with it.
#pragma once
#include <cstdint>

#include "platform/machine.h"

namespace script_clock {

// Sixteenths of a nanosecond, so that one display write (20.3125 ns) is exact.
constexpr uint64_t SUB_PER_NS = 16;
constexpr uint64_t SUB_PER_MS = 1000000 * SUB_PER_NS;
constexpr uint64_t PORT_SUB = 1000 * SUB_PER_NS;
constexpr uint64_t SCREEN_BYTE_SUB = 325;
constexpr uint64_t RETRACE_DOTS = 2 * 800;  // the flag is on for 2 of the 449 lines

__extension__ typedef unsigned __int128 u128;

// End of the retrace flag of retrace k, in nanoseconds (dot clock 25.175 MHz).
inline uint64_t retrace_end_ns(uint64_t k) {
  const u128 dots = k * machine::DOTS_PER_FRAME + RETRACE_DOTS;
  return static_cast<uint64_t>(dots * 1000000000u / machine::DOT_CLOCK_HZ);
}

struct Clock {
  uint64_t t = 0;  // sixteenths of a nanosecond since power-on

  static Clock at_ns(uint64_t ns) { return Clock{ns * SUB_PER_NS}; }
  uint64_t ns() const { return t / SUB_PER_NS; }
  void delay(uint64_t ms) { t += ms * SUB_PER_MS; }
  void ports(uint64_t n) { t += n * PORT_SUB; }
  void screen_bytes(uint64_t n) { t += n * SCREEN_BYTE_SUB; }
  // set_dac_color: pixel mask, index, three components.
  void set_colours(uint64_t n) { ports(5 * n); }
  // copy_frame or clear_frame of the screen.
  void whole_screen() { screen_bytes(64000); }
  // The status port is read once a microsecond; the first read that starts
  // inside a retrace ends the wait.
  void wait_retrace() {
    uint64_t k = ns() * machine::DOT_CLOCK_HZ / 1000000000u / machine::DOTS_PER_FRAME;
    while (machine::retrace_start_ns(k + 1) * SUB_PER_NS <= t) ++k;
    while (k > 0 && machine::retrace_start_ns(k) * SUB_PER_NS > t) --k;
    if (t < retrace_end_ns(k) * SUB_PER_NS) {
      ports(1);
      return;
    }
    const uint64_t next = machine::retrace_start_ns(k + 1) * SUB_PER_NS;
    const uint64_t misses = (next - t + PORT_SUB - 1) / PORT_SUB;
    ports(misses + 1);
  }
  // The number of the retrace that wait_retrace called now would land in.
  uint32_t retrace_of_wait() const {
    Clock c = *this;
    c.wait_retrace();
    uint64_t k = c.ns() * machine::DOT_CLOCK_HZ / 1000000000u / machine::DOTS_PER_FRAME;
    while (machine::retrace_start_ns(k + 1) <= c.ns()) ++k;
    while (k > 0 && machine::retrace_start_ns(k) > c.ns()) --k;
    return static_cast<uint32_t>(k);
  }
  // fade_out: save_palette (4 accesses an entry), then 64 steps of a retrace
  // wait and 256 reads and writes (9 accesses an entry).
  void fade_out() {
    ports(256 * 4);
    fade_in();
  }
  // fade_in: 64 steps of a retrace wait and 256 reads and writes.
  void fade_in() {
    for (int i = 0; i < 64; ++i) {
      wait_retrace();
      ports(256 * 9);
    }
  }
  // restore_palette: a retrace wait, then 256 entries written.
  void restore_palette() {
    wait_retrace();
    set_colours(256);
  }
};

// Where a wait_retrace begun at t_ns ends: one read when the retrace flag is
// on, else the status port is read once a microsecond until the retrace starts.
inline uint64_t after_retrace_wait(uint64_t t_ns) {
  Clock c = Clock::at_ns(t_ns);
  c.wait_retrace();
  return c.ns();
}

// Timer ticks delivered in (from_ns, to_ns].
inline uint32_t ticks_between(uint64_t from_ns, uint64_t to_ns) {
  uint32_t n = 0;
  for (uint64_t k = 1; machine::tick_ns(k) <= to_ns; ++k) {
    if (machine::tick_ns(k) > from_ns) ++n;
  }
  return n;
}

// Nanoseconds as milliseconds, for messages and near-comparisons.
inline double ms(uint64_t ns) {
  return static_cast<double>(ns) / 1e6;
}

}  // namespace script_clock
