// A paper model of the emulated clock, for tests that derive a scene's
// length from its script: delays add whole milliseconds, every port access
// costs 1 us, every byte written to display memory 1.3 ms / 64000, and a
// retrace wait polls the status port once a microsecond until the retrace
// flag (the first 2 of the 449 lines of each frame) is seen.
#pragma once
#include <cstdint>

namespace scene_clock {

// Time in sixteenths of a nanosecond, so a display write (20.3125 ns) is exact.
constexpr uint64_t SUB_PER_NS = 16;
constexpr uint64_t SUB_PER_US = 1000 * SUB_PER_NS;
constexpr uint64_t SUB_PER_MS = 1000 * SUB_PER_US;
constexpr uint64_t PORT_SUB = SUB_PER_US;
constexpr uint64_t SCREEN_BYTE_SUB = 325;  // 1.3 ms / 64000 = 20.3125 ns
constexpr uint64_t FRAME_DOTS = 800 * 449;
constexpr uint64_t RETRACE_DOTS = 800 * 2;

__extension__ typedef unsigned __int128 u128;

// Nanoseconds at dot d of the 25.175 MHz dot clock (rounded down).
inline uint64_t dot_ns(uint64_t d) {
  return static_cast<uint64_t>(static_cast<u128>(d) * 40000 / 1007);
}

// Nanoseconds as milliseconds, for messages and near-comparisons.
inline double ms(uint64_t ns) {
  return static_cast<double>(ns) / 1e6;
}

struct Model {
  uint64_t t = 0;  // sixteenths of a nanosecond

  static Model at_ns(uint64_t ns) { return Model{ns * SUB_PER_NS}; }
  uint64_t ns() const { return t / SUB_PER_NS; }
  void delay(uint64_t ms) { t += ms * SUB_PER_MS; }
  void ports(uint64_t n) { t += n * PORT_SUB; }
  void screen(uint64_t bytes) { t += bytes * SCREEN_BYTE_SUB; }
  // set_dac_color: mask, index and three components.
  void dac_writes(uint64_t entries) { ports(5 * entries); }
  void wait_retrace() {
    const uint64_t now_ns = t / SUB_PER_NS;
    uint64_t k = now_ns * 1007 / 40000 / FRAME_DOTS;  // retrace at or before now (about)
    while (dot_ns((k + 1) * FRAME_DOTS) * SUB_PER_NS <= t) ++k;
    while (k > 0 && dot_ns(k * FRAME_DOTS) * SUB_PER_NS > t) --k;
    if (t < dot_ns(k * FRAME_DOTS + RETRACE_DOTS) * SUB_PER_NS) {
      t += PORT_SUB;  // one read sees the flag
      return;
    }
    const uint64_t next = dot_ns((k + 1) * FRAME_DOTS) * SUB_PER_NS;
    const uint64_t misses = (next - t + PORT_SUB - 1) / PORT_SUB;
    t += (misses + 1) * PORT_SUB;
  }
  // fade_out: save_palette (4 accesses an entry), then 64 retrace waits each
  // followed by 256 reads and writes (9 accesses an entry).
  void fade_out() {
    ports(256 * 4);
    for (int i = 0; i < 64; ++i) {
      wait_retrace();
      ports(256 * 9);
    }
  }
};

}  // namespace scene_clock
