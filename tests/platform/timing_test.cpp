// SPDX-License-Identifier: MIT
// The emulated clock: retrace timing and the retrace wait, timer ticks and
// the INT 1Ch handler, bus costs, scanouts and the order of events.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform_util.h"

namespace {

using machine::retrace_start_ns;
using machine::tick_ns;
using platform_test::advance_to;

// Retrace flag of 2 lines of 800 dots at 25.175 MHz.
constexpr uint64_t RETRACE_FLAG_NS = 63555;

// Times are cut to whole nanoseconds from the exact product, not summed from rounded periods: 1007
// times 14268123 would fall 139 ns short of 14.368 s.
TEST(Clock, RetraceAndTickTimesAreExact) {
  EXPECT_EQ(retrace_start_ns(0), 0u);
  EXPECT_EQ(retrace_start_ns(1), 14268123u);        // 359200 / 25.175 MHz
  EXPECT_EQ(retrace_start_ns(1007), 14368000000u);  // 1007 frames are exactly 14.368 s
  // 70.086 frames a second.
  EXPECT_LT(retrace_start_ns(70086), 1000000000000u);
  // 1000 s lies between these two retraces, which pins the rate to 70.086 to 70.087 Hz.
  EXPECT_GT(retrace_start_ns(70087), 1000000000000u);
  EXPECT_EQ(tick_ns(1), 54925401u);  // 65536 / 1193182 Hz
  // 1193182 ticks of 65536 / 1193182 s are exactly 65536 s.
  EXPECT_EQ(tick_ns(1193182), 65536000000000u);
}

TEST(Retrace, FlagIsSetForTwoLinesFromEachRetraceStart) {
  platform_test::run([] {
    const uint64_t start = retrace_start_ns(3);
    // The margin of 2000 ns exceeds the 1000 ns a port read costs, so the read also ends before
    // the retrace.
    advance_to(start - 2000);
    EXPECT_EQ(port_in(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE, 0);
    advance_to(start);
    EXPECT_EQ(port_in(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE, VGA_STATUS_RETRACE);
    // Only 100 ns of the flag are left, less than a read costs, so the port must sample the status
    // before its own cost is added.
    advance_to(start + RETRACE_FLAG_NS - 100);
    EXPECT_EQ(port_in(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE, VGA_STATUS_RETRACE);
    advance_to(start + RETRACE_FLAG_NS + 10);
    EXPECT_EQ(port_in(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE, 0);
  });
}

TEST(Retrace, WaitInsideARetraceReturnsAfterOneRead) {
  platform_test::run([] {
    advance_to(retrace_start_ns(4) + 10000);
    const uint64_t t0 = machine::now_ns();
    vga_poll_retrace();
    EXPECT_EQ(machine::now_ns() - t0, 1000u);
    // The count equals the number of the latest retrace begun, even though this program never sets
    // a graphics mode.
    EXPECT_EQ(machine::scanout_count(), 4u);
    // A second wait at once returns within the same retrace.
    vga_poll_retrace();
    EXPECT_EQ(machine::scanout_count(), 4u);
  });
}

TEST(Retrace, WaitOutsideARetraceReturnsJustAfterTheNextStart) {
  platform_test::run([] {
    advance_to(retrace_start_ns(4) + RETRACE_FLAG_NS + 5000);
    vga_poll_retrace();
    EXPECT_EQ(machine::scanout_count(), 5u);
    EXPECT_GT(machine::now_ns(), retrace_start_ns(5));
    // Reads come 1000 ns apart, so the first to see the flag begins within 1000 ns of the start
    // and ends within 2000.
    EXPECT_LE(machine::now_ns(), retrace_start_ns(5) + 2000);
  });
}

// The one-call wait must end exactly where reading the status port in a
// loop would end, from any phase of the frame.
TEST(Retrace, WaitEqualsPollingTheStatusPort) {
  const uint64_t frame = retrace_start_ns(6) - retrace_start_ns(5);
  // The phases crowd around the places where the number of reads can change: one read's cost of
  // 1000 ns, the end of the flag, and the last read before the next retrace.
  const uint64_t phases[] = {0,
                             1,
                             999,
                             1000,
                             1001,
                             20000,
                             RETRACE_FLAG_NS - 1,
                             RETRACE_FLAG_NS,
                             RETRACE_FLAG_NS + 1,
                             frame / 2,
                             frame - 1001,
                             frame - 1000,
                             frame - 999,
                             frame - 1};
  for (const uint64_t phase : phases) {
    uint64_t with_wait = 0, with_loop = 0;
    uint32_t reads = 0;
    // Each way of waiting gets its own machine, and both use the same advance_to call, so any
    // overshoot is the same in both.
    platform_test::run([&] {
      advance_to(retrace_start_ns(5) + phase);
      vga_poll_retrace();
      with_wait = machine::now_ns();
    });
    platform_test::run([&] {
      advance_to(retrace_start_ns(5) + phase);
      // The body runs before the test because even a wait begun inside a retrace costs one read.
      do {
        ++reads;
      } while ((port_in(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE) == 0);
      with_loop = machine::now_ns();
    });
    EXPECT_EQ(with_wait, with_loop) << "phase " << phase << " after " << reads << " reads";
  }
}

int g_slow_ticks;
// Only the first tick is slow. Its 20 ms exceed a frame of about 14.27 ms, so a retrace can come
// and go while the interrupted wait cannot look. The counter must be zeroed before each run.
void slow_tick() {
  if (g_slow_ticks++ == 0) delay(20);
}

// A tick handler that runs during the wait and outlasts a whole frame: the
// wait still ends where the polling loop ends.
TEST(Retrace, WaitEqualsPollingWhenATickHandlerRunsMeanwhile) {
  // Starts range from 0 to 15 ms before the tick, more than one frame. From 3 ms before, the tick
  // at 54.9 ms holds the wait until 74.9 ms; retraces 4 (57.1 ms) and 5 (71.3 ms) pass unseen, and
  // it ends at retrace 6 (85.6 ms).
  for (uint64_t before_tick = 0; before_tick < 16000000; before_tick += 1500000) {
    uint64_t with_wait = 0, with_loop = 0;
    platform_test::run([&] {
      g_slow_ticks = 0;
      dos_set_vector(INT_TIMER_TICK, slow_tick);
      advance_to(tick_ns(1) - before_tick);
      vga_poll_retrace();
      with_wait = machine::now_ns();
    });
    platform_test::run([&] {
      g_slow_ticks = 0;
      dos_set_vector(INT_TIMER_TICK, slow_tick);
      advance_to(tick_ns(1) - before_tick);
      while ((port_in(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE) == 0) {
      }
      with_loop = machine::now_ns();
    });
    EXPECT_EQ(with_wait, with_loop) << before_tick << " ns before the tick";
  }
}

TEST(BusCost, DisplayWritesCostExactlyTheirShareOfAFrameCopy) {
  platform_test::run([] {
    const uint64_t t0 = machine::now_ns();
    vga_charge_writes(64000);
    EXPECT_EQ(machine::now_ns() - t0, 1300000u);
    // 20.3125 ns a byte: sixteen single bytes make exactly 325 ns.
    const uint64_t t1 = machine::now_ns();
    // The fraction must carry over between calls: rounding each byte to 20 or 21 ns would give 320
    // or 336 ns. The 64000 bytes before are a multiple of 16 and leave no fraction behind.
    for (int i = 0; i < 16; ++i) vga_charge_writes(1);
    EXPECT_EQ(machine::now_ns() - t1, 325u);
  });
}

// A copy takes 1.3 ms, far longer than the 0.064 ms flag, so the next wait cannot return within
// the retrace it started from.
TEST(BusCost, TwoWholeFrameCopiesNeverShareARetrace) {
  platform_test::run([] {
    vga_poll_retrace();
    for (int i = 0; i < 20; ++i) {
      const uint32_t before = machine::scanout_count();
      vga_charge_writes(64000);
      vga_poll_retrace();
      EXPECT_EQ(machine::scanout_count(), before + 1);
    }
  });
}

TEST(BusCost, AFadeStepAfterEachWaitTakesOneFrame) {
  platform_test::run([] {
    // At 5 ms the flag is clear. Started inside a retrace, the first wait would return at once and
    // the loop would span only 63 new retraces.
    delay(5);  // between two retraces
    const uint32_t first = machine::scanout_count();
    for (int step = 0; step < 64; ++step) {
      vga_poll_retrace();
      // 256 entries read and written, with the mask and index writes: 2304 accesses.
      for (int i = 0; i < 256; ++i) {
        port_out(VGA_DAC_MASK, 0xFF);
        port_out(VGA_DAC_READ_INDEX, static_cast<uint8_t>(i));
        for (int c = 0; c < 3; ++c) port_in(VGA_DAC_DATA);
        port_out(VGA_DAC_WRITE_INDEX, static_cast<uint8_t>(i));
        for (int c = 0; c < 3; ++c) port_out(VGA_DAC_DATA, 0);
      }
    }
    EXPECT_EQ(machine::scanout_count() - first, 64u);
  });
}

TEST(Delay, AdvancesExactlyTheGivenMilliseconds) {
  platform_test::run([] {
    delay(0);
    EXPECT_EQ(machine::now_ns(), 0u);
    delay(1234);
    EXPECT_EQ(machine::now_ns(), 1234000000u);
    // 65535 is the largest 16-bit count; the clock adds it to the earlier 1234 ms.
    delay(65535);
    EXPECT_EQ(machine::now_ns(), 66769000000u);
  });
}

uint32_t g_ticks;
void count_tick() {
  ++g_ticks;
}

// 10 s divided by 54.925 ms is 182.06, and only complete periods count.
TEST(Ticks, TenSecondsUnderACountingHandlerDeliver182Ticks) {
  g_ticks = 0;
  platform_test::run([] {
    dos_set_vector(INT_TIMER_TICK, count_tick);
    delay(10000);
  });
  EXPECT_EQ(g_ticks, 182u);
}

TEST(Ticks, AHandlerInstalledLaterCountsFromThen) {
  g_ticks = 0;
  // Starts at a value the check rejects, so the test fails if the program never gets as far as the
  // install.
  uint32_t seen_at_install = 99;
  platform_test::run([&] {
    EXPECT_EQ(dos_get_vector(INT_TIMER_TICK), machine::power_on_tick_handler());
    delay(1000);
    seen_at_install = g_ticks;
    dos_set_vector(INT_TIMER_TICK, count_tick);
    delay(1000);
  });
  EXPECT_EQ(seen_at_install, 0u);
  // Ticks 19..36 fall in (1 s, 2 s].
  EXPECT_EQ(g_ticks, 36u - 18u);
}

std::vector<uint64_t> g_tick_times;
int g_depth, g_max_depth;
// g_depth would reach 2 if a tick interrupted the handler. The time is stored before the size is
// tested, so a size of 1 means the first tick. Both globals must be cleared before a run.
void slow_first_tick() {
  ++g_depth;
  g_max_depth = std::max(g_max_depth, g_depth);
  g_tick_times.push_back(machine::now_ns());
  // The first tick's work outlasts the next two ticks.
  if (g_tick_times.size() == 1) delay(120);
  --g_depth;
}

TEST(Ticks, TicksDuringAHandlerWaitUntilItReturns) {
  g_tick_times.clear();
  g_depth = g_max_depth = 0;
  platform_test::run([] {
    dos_set_vector(INT_TIMER_TICK, slow_first_tick);
    delay(250);
  });
  EXPECT_EQ(g_max_depth, 1);
  // Tick 5 is due at 274.6 ms, so a total of four also shows that the handler's 120 ms count
  // towards the 250 ms delay and do not lengthen it.
  ASSERT_EQ(g_tick_times.size(), 4u);
  EXPECT_EQ(g_tick_times[0], tick_ns(1));
  // Ticks 2 and 3 fell due while the first handler ran; they come, in
  // order, as soon as it returns.
  EXPECT_EQ(g_tick_times[1], tick_ns(1) + 120000000u);
  EXPECT_EQ(g_tick_times[2], tick_ns(1) + 120000000u);
  EXPECT_EQ(g_tick_times[3], tick_ns(4));
}

uint8_t* g_screen;
void mark_tick_on_screen() {
  ++g_screen[0];
}

// The handler counts ticks in pixel 0, so each recorded picture tells how many ticks had been
// handled when it was scanned out. The 36 ticks in 2 s stay well within a byte.
TEST(Events, ScanoutsAndTicksWithinOneDelayComeInTimeOrder) {
  lp_test::Recorder rec;
  lp_test::run(rec, [] {
    bios_set_video_mode(BIOS_MODE_320x200);
    g_screen = vga_display_memory();
    dos_set_vector(INT_TIMER_TICK, mark_tick_on_screen);
    delay(2000);
    return 0;
  });
  // The recorder keeps a picture only when it changes, so the number of frames follows the ticks,
  // not the roughly 140 retraces.
  ASSERT_GT(rec.frames.size(), 30u);
  for (const lp_test::Frame& f : rec.frames) {
    uint32_t ticks_before = 0;
    while (tick_ns(ticks_before + 1) <= f.time_ns) ++ticks_before;
    EXPECT_EQ(f.pixel(0, 0), ticks_before) << "scanout " << f.number;
    EXPECT_EQ(f.time_ns, retrace_start_ns(f.number));
  }
}

TEST(Scanouts, ComeOnlyInMode13hButCountEveryRetrace) {
  lp_test::Recorder rec;
  lp_test::run(rec, [] {
    delay(100);  // text mode: retraces 1..7 are not shown
    bios_set_video_mode(BIOS_MODE_320x200);
    delay(100);
    bios_set_video_mode(BIOS_MODE_TEXT);
    delay(100);
    return 0;
  });
  EXPECT_EQ(rec.scanouts, 7u);  // retraces 8..14, between 100 and 200 ms
  // Nothing is drawn, so seven equal scanouts leave one recorded frame.
  ASSERT_EQ(rec.frames.size(), 1u);
  EXPECT_EQ(rec.frames[0].number, 8u);
  EXPECT_EQ(rec.frames[0].time_ns, retrace_start_ns(8));
  // Numbering went on in text mode: retrace 21 starts at 299.6 ms, just before the end.
  EXPECT_EQ(rec.final_state.number, 21u);
}

TEST(Quit, AHostQuitRequestUnwindsWithStatusZero) {
  lp_test::Recorder rec;
  // This stop is asked for by the listener and may take effect a little late, hence the 20 ms
  // window below; the stop time in the config, tested next, is exact.
  rec.stop_at_ns = 500000000;
  bool returned = false;
  const int status = lp_test::run(rec, [&] {
    for (;;) delay(10);
    // Reached only if delay returned normally after the request; the status would then be 3
    // instead of 0.
    returned = true;
    return 3;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(returned);
  EXPECT_GE(rec.end_ns, 500000000u);
  EXPECT_LT(rec.end_ns, 520000000u);
}

// A stop time ends the run at that very moment, also in the middle of a
// long delay or a retrace wait: nothing after it is handled.
TEST(Quit, AStopTimeEndsTheRunInsideALongDelayOrWait) {
  struct Case {
    const char* what;
    uint64_t stop_ns;
    std::function<int()> program;
  } cases[] = {
      {"a 10 s delay", 1000000000,
       [] {
         delay(10000);
         return 3;
       }},
      {"a stop between two retraces", retrace_start_ns(70) + 5000,
       [] {
         bios_set_video_mode(BIOS_MODE_320x200);
         for (;;) vga_poll_retrace();
         return 3;
       }},
      {"a stop on a retrace's start", retrace_start_ns(40),
       [] {
         bios_set_video_mode(BIOS_MODE_320x200);
         delay(60000);
         return 3;
       }},
  };
  for (const Case& c : cases) {
    lp_test::Recorder rec;
    machine::Config config = lp_test::test_config();
    config.stop_at_ns = c.stop_ns;
    const int status = lp_test::run(rec, c.program, config);
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_EQ(rec.end_ns, c.stop_ns) << c.what;
    // The first program stays in text mode and records no frame, so back() needs this guard.
    if (!rec.frames.empty()) {
      // Equality is allowed because a scanout may fall on the stop time itself, as in the third
      // case.
      EXPECT_LE(rec.frames.back().time_ns, c.stop_ns) << c.what;
    }
  }
}

TEST(Quit, AFrameLimitEndsTheRunAtThatFrame) {
  lp_test::Recorder rec;
  rec.max_frames = 3;
  lp_test::run(rec, [] {
    bios_set_video_mode(BIOS_MODE_320x200);
    // The loop has no end of its own; only the frame limit stops it. Each pass writes a new value,
    // since an unchanged picture would not be recorded and would not count towards the limit.
    for (uint8_t i = 1;; ++i) {
      vga_display_memory()[0] = i;
      vga_charge_writes(1);
      vga_poll_retrace();
    }
    return 1;
  });
  EXPECT_EQ(rec.status, 0);
  EXPECT_EQ(rec.frames.size(), 3u);
}

}  // namespace
