// The driver's shared state, start-up and shutdown, the timer-tick counter
// and the random-number routines.
#include "driver/demo.h"

#include <cmath>
#include <cstring>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/text.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/vga.h"

uint8_t* vga_screen;
uint8_t* back_buffer;
uint16_t row_offset[200];
TrigEntry trig_table[360];
uint8_t* font_glyphs;
volatile uint32_t tick_count;
InterruptHandler old_timer_vector;

namespace {

// MAIN.FNT is read as 320 records of 26 bytes, the whole 8320-byte file.
constexpr size_t FONT_RECORD_BYTES = 26;
constexpr size_t FONT_RECORDS = 320;

// Releases back_buffer. Used by demo_shutdown.
void free_back_buffer() {
  far_free(back_buffer);
  back_buffer = nullptr;
}

}  // namespace

void driver_load_state() {
  vga_screen = nullptr;
  back_buffer = nullptr;
  std::memset(row_offset, 0, sizeof row_offset);
  std::memset(trig_table, 0, sizeof trig_table);
  font_glyphs = nullptr;
  tick_count = 0;
  old_timer_vector = nullptr;
  palette_load_state();
}

void set_mode_13h() {
  bios_set_video_mode(BIOS_MODE_320x200);
  vga_screen = vga_display_memory();
  for (uint16_t y = 0; y < SCREEN_HEIGHT; ++y) {
    row_offset[y] = static_cast<uint16_t>(y * SCREEN_WIDTH);
  }
}

void set_text_mode() {
  bios_set_video_mode(BIOS_MODE_TEXT);
}

void demo_init() {
  seed_random();
  alloc_back_buffer();

  for (int i = 0; i < 360; ++i) {
    trig_table[i].sin = std::sin(deg_to_rad(static_cast<double>(i)));
    trig_table[i].cos = std::cos(deg_to_rad(static_cast<double>(i)));
  }

  // The start-up palette (the mode 13h default) is what fade_in climbs back
  // to until a scene captures another one.
  capture_target_palette();

  font_glyphs = static_cast<uint8_t*>(far_alloc(FONT_FILE_BYTES));
  if (font_glyphs == nullptr) {
    dos_printf("Not enough memory for font\n");
    return;
  }
  // A short MAIN.FNT is not reported; whatever it leaves unread stays 0,
  // which the big-font renderers skip like any cell that is not " " or "O".
  std::memset(font_glyphs, 0, FONT_FILE_BYTES);
  DosFile* file = dos_fopen("MAIN.FNT", "rb");
  if (file == nullptr) {
    dos_printf("Couldn't open file MAIN.FNT\n");
    dos_exit(1);
  }
  dos_fread(font_glyphs, FONT_RECORD_BYTES, FONT_RECORDS, file);
  dos_fclose(file);
}

void demo_shutdown() {
  free_back_buffer();
  far_free(font_glyphs);
  font_glyphs = nullptr;
}

void alloc_back_buffer() {
  back_buffer = static_cast<uint8_t*>(far_alloc(FRAME_BYTES));
  if (back_buffer == nullptr) {
    dos_printf("ERROR:can't allocate memory...");
    dos_wait_key();
    dos_exit(1);
  }
  std::memset(back_buffer, 0, FRAME_BYTES);
}

void seed_random() {
  runtime_srand(static_cast<uint16_t>(runtime_calendar_seconds() & 0xFFFFu));
}

int16_t random_below(int16_t n) {
  // r * n / 32768 with r in 0..32767 lies in 0..n-1; the product needs 32 bits.
  const int32_t product = static_cast<int32_t>(runtime_rand()) * static_cast<int32_t>(n);
  return static_cast<int16_t>(product / 32768);
}

void tick_handler() {
  tick_count = tick_count + 1u;
}

uint32_t get_ticks() {
  return tick_count;
}
