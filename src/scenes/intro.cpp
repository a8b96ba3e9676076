// SPDX-License-Identifier: MIT
// The Intro scene: KORVA, PRESENTS and the title, turned into one another by
// palette cross-fades on vga_screen. It also starts the timer-tick counter.
#include "scenes/intro.h"

#include <cmath>
#include <cstdint>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "graphics/text.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "services/ticks.h"

namespace {

struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

constexpr Rgb INTRO_BLACK = {0, 0, 0};
constexpr Rgb INTRO_BLUE = {0, 0, 63};
constexpr Rgb INTRO_LIGHT_BLUE = {31, 39, 63};

// Colours 3..8 before a cross-fade. New text on empty ground (3, 4) is
// invisible; new text over old text (5..8) looks like the old colour it
// covers, so drawing the overlay changes nothing on the screen.
constexpr Rgb OVERLAY_START[6] = {
    INTRO_BLACK,       // 3: new " " cell on empty ground
    INTRO_BLACK,       // 4: new "O" cell on empty ground
    INTRO_LIGHT_BLUE,  // 5: new " " cell over an old "O" cell
    INTRO_BLUE,        // 6: new "O" cell over an old " " cell
    INTRO_BLUE,        // 7: new " " cell over an old " " cell
    INTRO_LIGHT_BLUE,  // 8: new "O" cell over an old "O" cell
};

constexpr const char* GROUP_NAME = "KORVA";
constexpr const char* PRESENTS = "PRESENTS";
constexpr const char* TITLE = "LUMAPRAXIS";
constexpr int16_t TITLE_LETTERS = 10;

// Top-left corners: each text centred on the 320-pixel screen, 16 pixels a letter.
constexpr int16_t GROUP_NAME_X = 120;
constexpr int16_t PRESENTS_X = 96;
constexpr int16_t TITLE_X = 80;
constexpr int16_t TEXT_Y = 90;

// The turned title: letter i's cell (r, k) lands at (97 + 16i - k, 111 - r).
constexpr int16_t TURNED_RIGHT_X = 97;
constexpr int16_t TURNED_BOTTOM_Y = 111;
constexpr int16_t GLYPH_ROWS = 20;
constexpr int16_t GLYPH_COLUMNS = 16;

constexpr uint16_t PRESENTS_STEP_MS = 80;
constexpr uint16_t TITLE_STEP_MS = 100;

// The moment, in ticks of tick_count since the scene began, when the final
// fade starts; ticks turn into seconds at 18.2 a second.
constexpr uint32_t INTRO_END_TICK = 536;
constexpr double TICKS_PER_SECOND = 18.2;

// Puts colours 3..8 back to OVERLAY_START before an overlay is drawn.
void set_overlay_start_colours() {
  for (uint8_t i = 0; i < 6; ++i) {
    const Rgb& c = OVERLAY_START[i];
    set_dac_color(static_cast<uint8_t>(3 + i), c.red, c.green, c.blue);
  }
}

// The title with every letter turned by 180 degrees in its own cell, the
// letters keeping their left-to-right order; colours 1 and 2 like
// draw_font_text. Without a font there is nothing to draw.
void draw_turned_title() {
  if (font_glyphs == nullptr) {
    return;
  }
  for (int16_t i = 0; i < TITLE_LETTERS; ++i) {
    const uint8_t* glyph = font_glyphs + (TITLE[i] - 'A') * FONT_GLYPH_BYTES;
    for (int16_t r = 0; r < GLYPH_ROWS; ++r) {
      for (int16_t k = 0; k < GLYPH_COLUMNS; ++k) {
        const uint8_t cell = glyph[r * GLYPH_COLUMNS + k];
        const int16_t x = static_cast<int16_t>(TURNED_RIGHT_X + 16 * i - k);
        const int16_t y = static_cast<int16_t>(TURNED_BOTTOM_Y - r);
        if (cell == ' ') {
          put_pixel(x, y, 1, vga_screen);
        } else if (cell == 'O') {
          put_pixel(x, y, 2, vga_screen);
        }
      }
    }
  }
}

}  // namespace

void intro_cross_fade(uint16_t step_delay_ms) {
  for (int s = 0; s < 64; ++s) {
    wait_retrace();
    // The old text sinks to black while the new text on empty ground rises
    // from it; new text over old text slides from the old colour to its own.
    // Colours 7 and 8 already show their final colour.
    const auto fade = [s](int full) { return static_cast<uint8_t>(full * s / 63); };
    set_dac_color(1, 0, 0, static_cast<uint8_t>(63 - s));
    set_dac_color(2, static_cast<uint8_t>(31 - fade(31)), static_cast<uint8_t>(39 - fade(39)),
                  static_cast<uint8_t>(63 - s));
    set_dac_color(3, 0, 0, static_cast<uint8_t>(s));
    set_dac_color(4, fade(31), fade(39), static_cast<uint8_t>(s));
    set_dac_color(5, static_cast<uint8_t>(31 - fade(31)), static_cast<uint8_t>(39 - fade(39)), 63);
    set_dac_color(6, fade(31), fade(39), 63);
    delay(step_delay_ms);
  }
}

void intro_wait_until_tick() {
  const uint32_t t = get_ticks();
  // The difference is taken as a signed 32-bit value, so a count past the
  // end tick gives a negative remainder and no wait.
  const int32_t remaining = static_cast<int32_t>(INTRO_END_TICK - t);
  const double seconds = remaining / TICKS_PER_SECOND;
  uint16_t ms = 0;
  if (seconds > 0) {
    // std::round takes halves away from zero; the delay counts in 16 bits.
    ms = static_cast<uint16_t>(static_cast<int64_t>(std::round(seconds * 1000.0)));
  }
  delay(ms);
}

void intro_scene() {
  // The tick counter starts with the scene: every later tick is one of ours.
  old_timer_vector = dos_get_vector(INT_TIMER_TICK);
  dos_set_vector(INT_TIMER_TICK, tick_handler);

  // The text colours join the start-up palette that fade_in climbs to.
  set_dac_color(1, INTRO_BLUE.red, INTRO_BLUE.green, INTRO_BLUE.blue);
  set_dac_color(2, INTRO_LIGHT_BLUE.red, INTRO_LIGHT_BLUE.green, INTRO_LIGHT_BLUE.blue);
  capture_target_palette();
  set_overlay_start_colours();

  delay(500);
  draw_font_text(GROUP_NAME_X, TEXT_Y, GROUP_NAME, vga_screen);
  draw_overlay_text(PRESENTS_X, TEXT_Y, PRESENTS);
  delay(3000);
  intro_cross_fade(PRESENTS_STEP_MS);
  delay(3000);
  fade_out();
  clear_frame(vga_screen);

  // The DAC is black now; the turned title appears with the fade-in.
  draw_turned_title();
  fade_in();
  set_overlay_start_colours();
  draw_overlay_text(TITLE_X, TEXT_Y, TITLE);
  intro_cross_fade(TITLE_STEP_MS);

  intro_wait_until_tick();
  fade_out();
  clear_frame(vga_screen);
  // Every pixel is colour 0 now, so bringing back the palette shows nothing
  // but leaves the colours for the next scene.
  restore_palette();
  delay(8000);
}

void intro_load_state() {
  // The Intro keeps no state of its own between runs.
}
