// SPDX-License-Identifier: MIT
// The emulated PC as its hosts see it: power it on, run the show's program
// on it, and listen to what it shows. The show's own code never includes
// this header; hosts, tools and tests do.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/mode13h.h"

namespace machine {

// Emulated time is counted in nanoseconds since power-on (kept inside in
// sixteenths of a nanosecond, so that the bus cost of a display write stays
// exact). How it moves:
// - delay(ms) adds exactly ms ms; every port access costs 1 us, the port's
//   value being taken at the start of the access; vga_charge_writes(n)
//   costs n x 20.3125 ns (a whole 64000-byte frame: 1.3 ms).
// - Retrace k starts at retrace_start_ns(k), retrace 0 at power-on; the
//   retrace flag is set from there for 2 lines (63.555 us).
// - vga_poll_retrace ends exactly where reading 3DAh in a loop would: one
//   read (1 us) when the flag is already set, else at the end of the first
//   read that starts inside the next retrace, 1 to 2 us after its start.
// - Events (retrace starts, timer ticks) that an advance passes are handled
//   at the end of that platform call, in time order, with the clock standing
//   at each event's own time (a retrace before a tick of the same
//   nanosecond); the clock then goes on to where the call took it, or
//   further when a handler spent bus time. Ticks that fall due while an
//   INT 1Ch handler runs wait until it returns.
// - The host's quit request is looked at after the events of each advance
//   and at the end of every delay.
// Nanoseconds in a microsecond and in a millisecond.
constexpr uint64_t NS_PER_US = 1000;
constexpr uint64_t NS_PER_MS = 1000000;

// Mode 13h display timing: 25.175 MHz dot clock, 800 dots x 449 lines.
constexpr uint64_t DOT_CLOCK_HZ = 25175000;
constexpr uint64_t DOTS_PER_FRAME = 800 * 449;
constexpr uint64_t RETRACE_LINES = 2;  // retrace flag is set for 2 of the 449 lines
// PIT channel 0 input clock and divisor.
constexpr uint64_t PIT_HZ = 1193182;
constexpr uint64_t PIT_DIVISOR = 65536;

// Start of retrace number k (k = 0 at power-on), exact to the nanosecond.
uint64_t retrace_start_ns(uint64_t k);
// Time of timer tick number n (n = 1 is the first tick after power-on).
uint64_t tick_ns(uint64_t n);

// One picture as the VGA sends it to the monitor at the start of a retrace
// (only while mode 13h is set; the number counts every retrace).
// The picture's sizes are those of mode 13h (platform/mode13h.h):
// SCREEN_WIDTH x SCREEN_HEIGHT pixels, FRAME_BYTES of display memory,
// DAC_BYTES of palette.
struct Scanout {
  uint32_t number;        // retraces since power-on
  uint64_t time_ns;       // start of that retrace
  const uint8_t* memory;  // FRAME_BYTES of display memory
  const uint8_t* dac;     // DAC_BYTES, 256 x (red, green, blue), 0..63
  uint8_t mask;           // pixel mask
};

// True when `a` and `b` show the same picture: the same display memory,
// DAC and pixel mask (their numbers and times aside).
bool same_picture(const Scanout& a, const Scanout& b);

// The last picture a listener took, so that a scanout showing nothing new
// is passed over.
class LastPicture {
 public:
  // True when `s` shows another picture than the last one taken (or none
  // was taken yet); `s` is then taken as the last one.
  bool take_if_new(const Scanout& s);
  // Forgets the last picture: the next scanout is new.
  void forget() { have_ = false; }

 private:
  uint8_t memory_[FRAME_BYTES] = {};
  uint8_t dac_[DAC_BYTES] = {};
  uint8_t mask_ = 0;
  bool have_ = false;
};

// What a host or test listens to and decides. Every member has a neutral
// default, so a listener overrides only what it needs.
class Observer {
 public:
  virtual ~Observer() = default;
  // A retrace started; `s` points into the live machine and is valid only during the call.
  virtual void scanout(const Scanout& s) { (void)s; }
  // The show announced the start of a scene.
  virtual void scene(uint64_t time_ns, const char* name) {
    (void)time_ns;
    (void)name;
  }
  // The show wrote these bytes to standard output.
  virtual void text(uint64_t time_ns, const char* bytes, size_t n) {
    (void)time_ns;
    (void)bytes;
    (void)n;
  }
  // The show waits for a key; return when one is pressed (headless: at once).
  virtual void key_wait() {}
  // Emulated time reached `time_ns` at a retrace start or the end of a delay;
  // a window host sleeps here to follow the host clock.
  virtual void pace(uint64_t time_ns) { (void)time_ns; }
  // True when the host wants the program to end now (window closed); the
  // program then unwinds with status 0 at its next platform call.
  virtual bool quit_requested() { return false; }
  // True to make allocation number `index` (0-based, in program order) of
  // `bytes` fail, for testing the show's out-of-memory paths.
  virtual bool fail_allocation(uint32_t index, uint32_t bytes) {
    (void)index;
    (void)bytes;
    return false;
  }
  // The program ended with `status` at `time_ns`. Called before the machine
  // releases anything, so the probes below still show the final state.
  virtual void end(uint64_t time_ns, int status) {
    (void)time_ns;
    (void)status;
  }
};

// A listener that passes everything on to `inner`: one that adds to
// another derives from it and overrides only what it changes.
class ForwardingObserver : public Observer {
 public:
  explicit ForwardingObserver(Observer& inner) : inner_(inner) {}
  void scanout(const Scanout& s) override { inner_.scanout(s); }
  void scene(uint64_t time_ns, const char* name) override { inner_.scene(time_ns, name); }
  void text(uint64_t time_ns, const char* bytes, size_t n) override {
    inner_.text(time_ns, bytes, n);
  }
  void key_wait() override { inner_.key_wait(); }
  void pace(uint64_t time_ns) override { inner_.pace(time_ns); }
  bool quit_requested() override { return inner_.quit_requested(); }
  bool fail_allocation(uint32_t index, uint32_t bytes) override {
    return inner_.fail_allocation(index, bytes);
  }
  void end(uint64_t time_ns, int status) override { inner_.end(time_ns, status); }

 private:
  Observer& inner_;
};

// How a run is set up: where its files are and which clocks and outputs it uses. Filled by the
// hosts and the tests.
struct Config {
  // Folder that stands for the current directory of the DOS program.
  std::string data_dir = ".";
  // Calendar seconds at power-on (headless): any run can be replayed.
  uint32_t start_time = 820454400;  // 1996-01-01 00:00:00 UTC
  // Take calendar time from the host clock instead (the window).
  bool host_calendar = false;
  // Copy the show's standard output to the host's standard output.
  bool echo_stdout = false;
  // End the program (status 0, as when a window is closed) when emulated
  // time reaches this many nanoseconds, also in the middle of a long delay
  // or wait: events after it are not handled. 0: never.
  uint64_t stop_at_ns = 0;
};

// Powers the machine on, runs `program` on it and powers it off: every
// block, file and vector the program left is released or reset. Returns the
// exit status (the program's return value, or the status given to dos_exit).
int run(const Config& config, Observer& observer, const std::function<int()>& program);

// --- probes, valid while a program runs (tests and tools) ---
// Emulated time now.
uint64_t now_ns();
// Retraces since power-on.
uint32_t scanout_count();
// The DAC as it is now (DAC_BYTES).
const uint8_t* dac();
// The pixel mask as it is now (3C6h).
uint8_t pixel_mask();
// Display memory as it is now (FRAME_BYTES), e.g. to read a fatal message
// that no retrace has shown yet.
const uint8_t* display_memory();
// The video mode last set through the BIOS (03h at power-on).
uint8_t video_mode();
// Blocks allocated and not released.
uint32_t live_allocations();
// Number of key waits so far.
uint32_t key_waits();
// The handler that was in force for INT 1Ch at power-on.
void (*power_on_tick_handler())();

// The video BIOS's ROM 8x8 font (128 characters of 8 bytes, top row first,
// bit 7 leftmost), for hosts that write over the picture in the machine's own letters.
const uint8_t* rom_font();

}  // namespace machine
