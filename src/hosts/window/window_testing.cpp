// The window host's test hooks and the counters behind them.
#include "hosts/window/window_testing.h"

#include "hosts/window/counters.h"
#include "hosts/window/handoff.h"

namespace window {

Counters counters;
std::atomic<bool> running{false};
std::atomic<uint32_t> injected_inputs{0};
WindowTestSetup test_setup{};

void reset_counters() {
  counters.scanouts = 0;
  counters.presents = 0;
  counters.key_waits = 0;
  counters.fullscreen = false;
  counters.late_max_ns = 0;
  counters.late_total_ns = 0;
  for (std::atomic<uint32_t>& count : counters.late_counts) count = 0;
  counters.software = false;
}

}  // namespace window

void window_host_inject(WindowInput input) {
  if (!window::running.load()) return;
  window::injected_inputs.fetch_or(1u << static_cast<unsigned>(input));
}

void window_host_test_setup(const WindowTestSetup& setup) {
  window::test_setup = setup;
}

void window_host_jump_clock(uint64_t time_ns) {
  if (window::running_observer != nullptr) window::running_observer->jump_clock(time_ns);
}

WindowStats window_host_stats() {
  const window::Counters& c = window::counters;
  return WindowStats{c.scanouts.load(), c.presents.load(), c.key_waits.load(), c.fullscreen.load()};
}

WindowTiming window_host_timing() {
  const window::Counters& c = window::counters;
  WindowTiming timing{};
  timing.refresh_ns = c.refresh_ns.load();
  timing.late_max_ns = c.late_max_ns.load();
  timing.late_total_ns = c.late_total_ns.load();
  for (size_t i = 0; i < WINDOW_LATE_BINS; ++i) timing.late_counts[i] = c.late_counts[i].load();
  timing.software = c.software.load();
  return timing;
}
