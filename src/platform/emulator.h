// SPDX-License-Identifier: MIT
// Internal wiring of the emulated PC: the clock and event timeline, the VGA
// state and the power-on/off steps of each platform unit. Only the platform's
// own units include this header; hosts and tests use machine.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/dos.h"
#include "platform/machine.h"

namespace emu {

// Emulated time runs in sixteenths of a nanosecond, so that the bus cost of
// one display-memory write (1.3 ms / 64000 = 20.3125 ns) stays exact.
constexpr uint64_t SUB_PER_NS = 16;
constexpr uint64_t SUB_PER_US = 1000 * SUB_PER_NS;
constexpr uint64_t SUB_PER_MS = 1000000 * SUB_PER_NS;
// Cost of one I/O port access (3C6h..3C9h, 3DAh).
constexpr uint64_t PORT_ACCESS_SUB = SUB_PER_US;
// Cost of one byte written to display memory: 1.3 ms / 64000 = 325/16 ns.
constexpr uint64_t DISPLAY_WRITE_SUB = 325;

// The clock and the next events on it, all in sixteenths of a nanosecond.
struct Timeline {
  uint64_t now;              // emulated time
  uint64_t next_event;       // earliest event that may fall due (cached for the hot paths)
  uint64_t next_retrace_at;  // start of retrace number next_retrace
  uint64_t retrace_end;      // end of the retrace flag of the last retrace started
  uint64_t next_tick_at;     // time of tick number next_tick
  uint64_t next_tick;        // number of the next timer tick (1 = first)
  uint64_t stop_at;          // the run ends here (Config::stop_at_ns); UINT64_MAX: never
  uint32_t next_retrace;     // number of the next retrace to start
  bool in_handler;           // an INT 1Ch handler runs: further ticks wait
};
extern Timeline timeline;

// Handles every tick and retrace due at timeline.now, in time order, then
// unwinds the program when the host asked to quit. When the advance passed
// the run's stop time, it handles only what falls due up to that time, and
// the program ends there.
void run_due_events();
// Moves the clock on by `sub` and handles what falls due. The hot path of
// every port access and display-memory charge.
inline void advance(uint64_t sub) {
  timeline.now += sub;
  if (timeline.now >= timeline.next_event) run_due_events();
}

// The listener of the running program, or null outside machine::run.
machine::Observer* observer();
// The configuration of the running program (defaults outside machine::run).
const machine::Config& config();

// Thrown by dos_exit and by a host's quit request; caught by machine::run.
struct ProgramExit {
  int status;
};

// Ends the running program with `status`, back in machine::run: by throwing
// ProgramExit, or, in a build without exceptions (the web page, where
// exceptions cost every call), by a long jump.
[[noreturn]] void end_program(int status);

// State of the VGA adapter, shared by the VGA, BIOS and teletype code.
struct Vga {
  uint8_t memory[FRAME_BYTES];  // display memory at A000h:0000h
  uint8_t dac[DAC_BYTES];       // 256 x (red, green, blue), 0..63
  uint8_t mask;                 // pixel mask (3C6h)
  uint8_t mode;                 // video mode last set through the BIOS
  uint8_t write_index;          // DAC write index (3C8h)
  uint8_t write_component;      // 0, 1, 2: red, green, blue of the next 3C9h write
  uint8_t read_index;           // DAC read index (3C7h)
  uint8_t read_component;       // 0, 1, 2: red, green, blue of the next 3C9h read
  uint8_t dac_state;  // read of 3C7h: 3 after a read-index write, 0 after a write-index one
};
extern Vga vga;

// Loads the default 256-colour palette of mode 13h into `dac`.
void load_default_palette(uint8_t* dac);

// Power-on steps of the units, called by machine::run in this order, and the
// power-off step that takes back what the program left.
void vga_power_on();
void bios_power_on();
void dos_power_on();
void runtime_power_on();
void dos_power_off();

// Teletype output of the BIOS (mode 13h): draws `n` bytes at the cursor.
void teletype_write(const char* bytes, size_t n);
// Homes the teletype cursor.
void teletype_home();
// The INT 1Ch handler in force, or null. Kept by the DOS unit, called by the tick events.
InterruptHandler tick_vector();

}  // namespace emu
