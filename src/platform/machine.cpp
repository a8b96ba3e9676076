// SPDX-License-Identifier: MIT
// The emulated PC's clock, its event timeline (vertical retraces with their
// scanouts, timer ticks with the INT 1Ch handler), and power on/off around a
// program run.
#include "platform/machine.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "platform/emulator.h"

namespace {

__extension__ typedef unsigned __int128 u128;

// The listener and the configuration of the running program; null outside machine::run.
machine::Observer* g_observer = nullptr;
const machine::Config* g_config = nullptr;

// Configuration used when a platform call is made outside machine::run.
const machine::Config& default_config() {
  static const machine::Config config;
  return config;
}

// floor(n * num / den), exact for every n the 64-bit clock can reach. A
// whole show's products fit in 64 bits, and their division is one
// instruction where the 128-bit one is a library call (in WebAssembly too).
uint64_t scale_exact(uint64_t n, uint64_t num, uint64_t den) {
  if (n <= UINT64_MAX / num) return n * num / den;
  return static_cast<uint64_t>(static_cast<u128>(n) * num / den);
}

// One nanosecond is 25175000 / 1e9 dots, i.e. 1007 / 40000 dots.
constexpr uint64_t NS_NUM = 40000;
constexpr uint64_t NS_DEN = 1007;
static_assert(1000000000ull * NS_DEN == machine::DOT_CLOCK_HZ * NS_NUM);

// End of the retrace flag of retrace k: 2 lines of 800 dots after its start.
uint64_t retrace_end_ns(uint64_t k) {
  return scale_exact(k * machine::DOTS_PER_FRAME + machine::RETRACE_LINES * 800, NS_NUM, NS_DEN);
}

// Caches the earliest event that may fall due, for advance's quick test.
void update_next_event() {
  emu::Timeline& t = emu::timeline;
  // While a handler runs the timer interrupt is held back, so only retraces can fall due.
  const uint64_t next =
      t.in_handler ? t.next_retrace_at : std::min(t.next_retrace_at, t.next_tick_at);
  t.next_event = std::min(next, t.stop_at);
}

// Retrace number timeline.next_retrace starts now: the monitor takes its
// picture and the host may pace itself.
void start_retrace() {
  emu::Timeline& t = emu::timeline;
  const uint32_t k = t.next_retrace;
  const uint64_t start_ns = machine::retrace_start_ns(k);
  t.retrace_end = retrace_end_ns(k) * emu::SUB_PER_NS;
  t.next_retrace = k + 1;
  t.next_retrace_at = machine::retrace_start_ns(k + 1) * emu::SUB_PER_NS;
  update_next_event();
  if (g_observer == nullptr) return;
  if (emu::vga.mode == 0x13) {
    const machine::Scanout s{k, start_ns, emu::vga.memory, emu::vga.dac, emu::vga.mask};
    g_observer->scanout(s);
  }
  g_observer->pace(start_ns);
}

// Marks an INT 1Ch handler as running for as long as it is in scope, also
// when the handler ends the program.
struct HandlerScope {
  HandlerScope() {
    emu::timeline.in_handler = true;
    update_next_event();
  }
  ~HandlerScope() {
    emu::timeline.in_handler = false;
    update_next_event();
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;
};

// Timer tick number timeline.next_tick is delivered: the BIOS calls INT 1Ch.
void deliver_tick() {
  emu::Timeline& t = emu::timeline;
  t.next_tick += 1;
  t.next_tick_at = machine::tick_ns(t.next_tick) * emu::SUB_PER_NS;
  update_next_event();
  const InterruptHandler handler = emu::tick_vector();
  if (handler == nullptr) return;
  const HandlerScope scope;
  handler();
}

// Clock, timeline and every platform unit to their power-on state.
void power_on() {
  emu::Timeline& t = emu::timeline;
  // Retrace 0 starts at power-on, in text mode.
  t.now = 0;
  t.retrace_end = retrace_end_ns(0) * emu::SUB_PER_NS;
  t.next_retrace = 1;
  t.next_retrace_at = machine::retrace_start_ns(1) * emu::SUB_PER_NS;
  t.next_tick = 1;
  t.next_tick_at = machine::tick_ns(1) * emu::SUB_PER_NS;
  t.in_handler = false;
  const uint64_t stop_ns = emu::config().stop_at_ns;
  t.stop_at = stop_ns == 0 ? UINT64_MAX : stop_ns * emu::SUB_PER_NS;
  update_next_event();
  emu::vga_power_on();
  emu::bios_power_on();
  emu::dos_power_on();
  emu::runtime_power_on();
}

// Takes back what the program left: blocks, files and the INT 1Ch vector.
void power_off() {
  emu::dos_power_off();
  emu::timeline.in_handler = false;
}

#if !defined(__cpp_exceptions)
// Where end_program jumps to, and the status it carries.
std::jmp_buf g_program_end;
int g_end_status;

// Runs `program`; a long jump from end_program returns here. Only the call
// of `program` is made from this function, so a build that wraps the calls
// of a function that sets a jump (emscripten) wraps only that one.
int run_until_end(const std::function<int()>& program) {
  if (setjmp(g_program_end) != 0) return g_end_status;
  return program();
}
#endif

}  // namespace

namespace emu {

Timeline timeline;

void end_program(int status) {
#if defined(__cpp_exceptions)
  throw ProgramExit{status};
#else
  g_end_status = status;
  std::longjmp(g_program_end, 1);
#endif
}

void run_due_events() {
  // Each event is handled with the clock standing at its own time, so a
  // handler sees the time of its tick; the clock ends where the advance
  // asked, or later when a handler itself spent bus time.
  // An advance past the stop time goes only as far as the stop time.
  const bool stopping = timeline.now >= timeline.stop_at;
  const uint64_t target = stopping ? timeline.stop_at : timeline.now;
  uint64_t reached = 0;
  for (;;) {
    const uint64_t limit = std::max(target, reached);
    const bool tick_due = !timeline.in_handler && timeline.next_tick_at <= limit;
    const bool retrace_due = timeline.next_retrace_at <= limit;
    if (!tick_due && !retrace_due) break;
    // A retrace and a tick at the same nanosecond: the retrace comes first.
    const bool retrace_first =
        retrace_due && (!tick_due || timeline.next_retrace_at <= timeline.next_tick_at);
    timeline.now =
        std::max(reached, retrace_first ? timeline.next_retrace_at : timeline.next_tick_at);
    if (retrace_first) {
      start_retrace();
    } else {
      deliver_tick();
    }
    reached = timeline.now;
  }
  timeline.now = std::max(target, reached);
  update_next_event();
  if (stopping) end_program(0);
  if (g_observer != nullptr && g_observer->quit_requested()) end_program(0);
}

machine::Observer* observer() {
  return g_observer;
}

const machine::Config& config() {
  return g_config != nullptr ? *g_config : default_config();
}

}  // namespace emu

namespace machine {

uint64_t retrace_start_ns(uint64_t k) {
  return scale_exact(k * DOTS_PER_FRAME, NS_NUM, NS_DEN);
}

uint64_t tick_ns(uint64_t n) {
  return scale_exact(n * PIT_DIVISOR, 1000000000ull, PIT_HZ);
}

int run(const Config& config, Observer& observer, const std::function<int()>& program) {
  g_config = &config;
  g_observer = &observer;
  power_on();
  int status = 0;
#if defined(__cpp_exceptions)
  try {
    status = program();
  } catch (const emu::ProgramExit& e) {
    status = e.status;
  } catch (...) {
    power_off();
    g_observer = nullptr;
    g_config = nullptr;
    throw;
  }
#else
  // Without exceptions nothing else unwinds through here; the frames a long
  // jump skips (the show's and the platform's own) hold no resources.
  status = run_until_end(program);
#endif
  // The listener sees the end while the machine still stands as the
  // program left it, so it can still read the probes.
  observer.end(now_ns(), status);
  power_off();
  g_observer = nullptr;
  g_config = nullptr;
  return status;
}

uint64_t now_ns() {
  return emu::timeline.now / emu::SUB_PER_NS;
}

uint32_t scanout_count() {
  return emu::timeline.next_retrace - 1;
}

const uint8_t* dac() {
  return emu::vga.dac;
}

uint8_t pixel_mask() {
  return emu::vga.mask;
}

const uint8_t* display_memory() {
  return emu::vga.memory;
}

uint8_t video_mode() {
  return emu::vga.mode;
}

bool same_picture(const Scanout& a, const Scanout& b) {
  return a.mask == b.mask && std::memcmp(a.memory, b.memory, FRAME_BYTES) == 0 &&
         std::memcmp(a.dac, b.dac, DAC_BYTES) == 0;
}

bool LastPicture::take_if_new(const Scanout& s) {
  const Scanout last{0, 0, memory_, dac_, mask_};
  if (have_ && same_picture(s, last)) return false;
  std::memcpy(memory_, s.memory, FRAME_BYTES);
  std::memcpy(dac_, s.dac, DAC_BYTES);
  mask_ = s.mask;
  have_ = true;
  return true;
}

}  // namespace machine
