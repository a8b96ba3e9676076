// The demo driver: start-up, shutdown, the shared state every scene works
// on, the timer-tick counter and the random-number routines.
#pragma once
#include <cstdint>

#include "platform/dos.h"

// One whole degree of trig_table.
struct TrigEntry {
  double sin;
  double cos;
};

// Mode 13h display memory (A000h:0000h); set by set_mode_13h. Drawn on by the kernel and scenes.
extern uint8_t* vga_screen;
// The off-screen frame the scenes draw into; lives from demo_init to demo_shutdown.
extern uint8_t* back_buffer;
// Row start offsets y * 320, read by put_pixel, get_pixel and the scenes' row copies.
extern uint16_t row_offset[200];
// Sine and cosine of the whole degrees 0..359. Read by Chemistry and Math.
extern TrigEntry trig_table[360];
// The 26 big-font glyphs from MAIN.FNT (8320 bytes), or null. Read by the text unit and the Intro.
extern uint8_t* font_glyphs;
// Timer ticks counted by tick_handler since the Intro installed it. Read through get_ticks.
extern volatile uint32_t tick_count;
// The INT 1Ch vector in force when the Intro installed tick_handler; Math puts it back.
extern InterruptHandler old_timer_vector;

// Plays the whole show; the program's entry. Used by the hosts.
int demo_main();
// Restores every unit's static storage to its load-time values, as loading
// the program afresh would; the hosts call it before each run.
void demo_load();
// The same for the driver and the graphics kernel alone. Used by demo_load and kernel tests.
void driver_load_state();

// Sets mode 13h, points vga_screen at display memory and fills row_offset. Used by demo_main and
// the tests.
void set_mode_13h();
// Sets text mode 03h. Used by demo_main.
void set_text_mode();
// Start-up: seed, back_buffer, trig_table, target_palette, MAIN.FNT. Used by demo_main and tests.
void demo_init();
// Releases back_buffer and font_glyphs. Used by demo_main and the tests.
void demo_shutdown();
// Allocates and clears back_buffer, or ends the program with its message. Used by demo_init and
// the scene tests that run without start-up.
void alloc_back_buffer();

// Seeds the random generator from the low 16 bits of the calendar seconds. Used by demo_init,
// Chemistry, Geography and the Finale.
void seed_random();
// An integer in 0..n-1 (n >= 1) from the random generator. Used by the scenes.
int16_t random_below(int16_t n);
// INT 1Ch routine: adds 1 to tick_count. Installed by the Intro, removed by Math.
void tick_handler();
// tick_count as one 32-bit read. Used by the Intro and Math.
uint32_t get_ticks();
