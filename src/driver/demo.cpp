// SPDX-License-Identifier: MIT
// Start-up and shutdown: the driver allocates and fills the state the scenes
// share, and releases it at the end.
#include "driver/demo.h"

#include <cmath>
#include <cstring>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "graphics/text.h"
#include "platform/dos.h"
#include "services/finale_timer.h"
#include "services/random.h"
#include "services/ticks.h"
#include "services/trig.h"

namespace {

// MAIN.FNT is read as 320 records of 26 bytes, the whole 8320-byte file.
constexpr size_t FONT_RECORD_BYTES = 26;
constexpr size_t FONT_RECORDS = 320;

}  // namespace

void driver_load_state() {
  screen_load_state();
  text_load_state();
  trig_load_state();
  ticks_load_state();
  finale_timer_load_state();
  palette_load_state();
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
