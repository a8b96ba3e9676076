// SPDX-License-Identifier: MIT
// The Geography scene: the map unfolds from its two middle rows, then a
// magnifying glass travels over it along a scripted path and shows the map
// under its centre enlarged in four colours of its own. At the end of the
// path a spot picture replaces the glass, the land is repainted in bands
// in random order, a larger picture blinks three times and the scene fades.
#include "scenes/geography.h"

#include <cstddef>
#include <cstring>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/pcx.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "services/random.h"

// --- the script ---------------------------------------------------------------

namespace {

// Command codes (the low byte of GeographyStep::command). The four straight
// moves are the PC keyboard scan codes of the arrow keys.
constexpr uint8_t GEO_END = 1;
constexpr uint8_t GEO_UP_LEFT = 30;
constexpr uint8_t GEO_DOWN_LEFT = 31;
constexpr uint8_t GEO_UP_RIGHT = 33;
constexpr uint8_t GEO_DOWN_RIGHT = 34;
constexpr uint8_t GEO_PAUSE = 35;
constexpr uint8_t GEO_SPEED_1 = 37;
constexpr uint8_t GEO_SPEED_2 = 38;
constexpr uint8_t GEO_SPEED_3 = 39;
constexpr uint8_t GEO_SPOT = 40;
constexpr uint8_t GEO_DISSOLVE = 41;
constexpr uint8_t GEO_BLINK = 42;
constexpr uint8_t GEO_UP = 72;
constexpr uint8_t GEO_LEFT = 75;
constexpr uint8_t GEO_RIGHT = 77;
constexpr uint8_t GEO_DOWN = 80;

// A run of script entries: `times` repetitions of the pair (first, second),
// or of `first` alone when `pair` is false.
struct ScriptRun {
  int16_t times;
  GeographyStep first;
  GeographyStep second;
  bool pair;
};

// rep(n, {a, b}, {c, d}): the pair (code a, count b), (code c, count d) n times.
constexpr ScriptRun rep(int16_t times, GeographyStep first, GeographyStep second) {
  return {times, first, second, true};
}
// fill(n, {a, b}): the entry (code a, count b) n times.
constexpr ScriptRun fill(int16_t times, GeographyStep entry) {
  return {times, entry, {0, 0}, false};
}
// one({a, b}): the single entry (code a, count b).
constexpr ScriptRun one(GeographyStep entry) {
  return fill(1, entry);
}

// Codes: 30 up-left, 31 down-left, 33 up-right, 34 down-right, 72 up,
// 75 left, 77 right, 80 down, 35 one-second pause, 40 spot picture,
// 41 dissolve, 42 blink, 1 end.

// Leg 1, entries 0-69: down to the bottom of the map; the glass ends at (52, 148).
constexpr ScriptRun leg1[] = {
    rep(5, {34, 1}, {80, 1}), rep(5, {34, 1}, {80, 2}), rep(5, {34, 1}, {80, 3}),
    rep(5, {34, 1}, {80, 4}), rep(2, {34, 1}, {80, 3}), rep(2, {34, 1}, {80, 2}),
    rep(3, {34, 1}, {80, 1}), rep(1, {34, 2}, {80, 1}), rep(3, {34, 2}, {77, 1}),
    rep(1, {34, 1}, {77, 1}), rep(2, {34, 1}, {77, 2}), rep(1, {34, 1}, {77, 5}),
};
// Leg 2, entries 70-159: up to the top; the glass ends at (126, 27).
constexpr ScriptRun leg2[] = {
    rep(2, {33, 1}, {77, 2}), rep(2, {33, 1}, {77, 1}), rep(2, {33, 2}, {77, 1}),
    rep(2, {33, 2}, {72, 1}), rep(2, {33, 1}, {72, 1}), rep(2, {33, 1}, {72, 2}),
    rep(2, {33, 1}, {72, 3}), rep(5, {33, 1}, {72, 4}), rep(5, {33, 1}, {72, 3}),
    rep(5, {33, 1}, {72, 2}), rep(8, {33, 1}, {72, 1}), rep(1, {33, 2}, {72, 1}),
    rep(3, {33, 2}, {77, 1}), rep(1, {33, 1}, {77, 1}), rep(2, {33, 1}, {77, 2}),
    rep(1, {33, 1}, {77, 5}),
};
// Leg 3, entries 160-249: down again; the glass ends at (200, 148).
constexpr ScriptRun leg3[] = {
    rep(2, {34, 1}, {77, 2}), rep(2, {34, 1}, {77, 1}), rep(2, {34, 2}, {77, 1}),
    rep(2, {34, 2}, {80, 1}), rep(7, {34, 1}, {80, 1}), rep(5, {34, 1}, {80, 2}),
    rep(5, {34, 1}, {80, 3}), rep(5, {34, 1}, {80, 4}), rep(2, {34, 1}, {80, 3}),
    rep(2, {34, 1}, {80, 2}), rep(3, {34, 1}, {80, 1}), rep(1, {34, 2}, {80, 1}),
    rep(3, {34, 2}, {77, 1}), rep(1, {34, 1}, {77, 1}), rep(2, {34, 1}, {77, 2}),
    rep(1, {34, 1}, {77, 5}),
};
// Leg 4, entries 250-347: up to the top right corner; the glass ends at (261, 16).
constexpr ScriptRun leg4[] = {
    rep(2, {33, 1}, {77, 2}), rep(2, {33, 1}, {77, 1}),  rep(2, {33, 2}, {77, 1}),
    rep(2, {33, 2}, {72, 1}), rep(2, {33, 1}, {72, 1}),  rep(2, {33, 1}, {72, 2}),
    rep(2, {33, 1}, {72, 3}), rep(5, {33, 1}, {72, 4}),  rep(5, {33, 1}, {72, 3}),
    rep(5, {33, 1}, {72, 2}), rep(20, {33, 1}, {72, 1}),
};
// Leg 5, entries 348-354: a pause, 160 pixels left along the top to (101, 16),
// a pause, the three events and the end.
constexpr ScriptRun leg5[] = {
    one({35, 1}), one({75, 160}), one({35, 1}), one({40, 1}),
    one({41, 1}), one({42, 1}),   one({1, 1}),
};
// Entries 355-399: empty; they follow the end command and never run.
constexpr ScriptRun tail[] = {fill(45, {0, 0})};

// Entries a list of runs expands to.
template <size_t N>
constexpr int entries_of(const ScriptRun (&runs)[N]) {
  int entries = 0;
  for (const ScriptRun& run : runs) entries += run.times * (run.pair ? 2 : 1);
  return entries;
}
static_assert(entries_of(leg1) == 70);
static_assert(entries_of(leg2) == 90);
static_assert(entries_of(leg3) == 90);
static_assert(entries_of(leg4) == 98);
static_assert(entries_of(leg5) == 7);
static_assert(entries_of(leg1) + entries_of(leg2) + entries_of(leg3) + entries_of(leg4) +
                  entries_of(leg5) + entries_of(tail) ==
              GEOGRAPHY_SCRIPT_ENTRIES);

// The whole script as one value, so that it is built at compile time.
struct ScriptTable {
  GeographyStep steps[GEOGRAPHY_SCRIPT_ENTRIES];
};

// Writes the entries of `runs` into `table` from entry `at` on, leaving `at` after the last.
template <size_t N>
constexpr void expand(ScriptTable& table, int& at, const ScriptRun (&runs)[N]) {
  for (const ScriptRun& run : runs) {
    for (int16_t i = 0; i < run.times; ++i) {
      table.steps[at++] = run.first;
      if (run.pair) table.steps[at++] = run.second;
    }
  }
}

constexpr ScriptTable build_geography_script() {
  ScriptTable table{};
  int at = 0;
  expand(table, at, leg1);
  expand(table, at, leg2);
  expand(table, at, leg3);
  expand(table, at, leg4);
  expand(table, at, leg5);
  expand(table, at, tail);
  return table;
}

constexpr ScriptTable geography_table = build_geography_script();

}  // namespace

const GeographyStep (&geography_script)[GEOGRAPHY_SCRIPT_ENTRIES] = geography_table.steps;

// --- scene state ----------------------------------------------------------------

namespace {

constexpr int16_t MAGNIFIER_WIDTH = 58;
constexpr int16_t MAGNIFIER_HEIGHT = 45;
constexpr int16_t BLINK_WIDTH = 235;
constexpr int16_t BLINK_HEIGHT = 65;
constexpr uint32_t BLINK_BACKGROUND_BYTES = 15275;
constexpr uint32_t SMALL_PICTURE_BYTES = 20000;  // data.003 and data.004
constexpr uint32_t BLINK_PICTURE_BYTES = 30000;  // data.006

// Magnifier image values.
constexpr uint8_t GLASS_CLEAR = 0;    // the map shows through
constexpr uint8_t GLASS_FRAME = 250;  // drawn as itself

// Map colours and the lens colours they are shown in.
constexpr uint8_t MAP_LAND = 251;
constexpr uint8_t MAP_COAST = 1;
constexpr uint8_t MAP_WHITE = 255;
constexpr uint8_t LENS_LAND = 249;
constexpr uint8_t LENS_COAST = 252;
constexpr uint8_t LENS_WHITE = 254;
constexpr uint8_t LENS_OTHER = 253;

// Dissolve bands: rows 0-64, rows 65-134, rows 135-199.
constexpr uint16_t BAND_1_END = 20800;
constexpr uint16_t BAND_2_END = 43200;
constexpr uint8_t BAND_1_COLOUR = 172;
constexpr uint8_t BAND_2_COLOUR = 1;
constexpr uint8_t BAND_3_COLOUR = 248;
constexpr int DISSOLVE_SWAPS = 50000;
constexpr int32_t PIXELS_PER_PAUSE = 22;

// The scene's out-of-memory messages.
constexpr const char* SPRITE_MEMORY_MESSAGE = "\nError: couldn't allocate memory for sprite...\n";
constexpr const char* SCREEN_BUFFER_MESSAGE = "\nError: couldn't allocate screen buffer..\n";
constexpr const char* BLINK_MEMORY_MESSAGE = "\nError: couldn't allocate memory..\n";

Sprite magnifier;
Sprite spot_inset;
Sprite blink_inset;
uint8_t* zoom_buffer;
int16_t step_speed;
int16_t zoom_rows;
int16_t zoom_cols;
int16_t zoom_origin;
// Scratch of the dissolve: screen offsets of the land pixels, shuffled.
uint16_t land_offsets[LAND_OFFSETS_MAX];

// Allocates `bytes`, or prints `message`, waits for a key and ends the
// program with `status`.
uint8_t* alloc_or_exit(uint32_t bytes, const char* message, int status) {
  auto* block = static_cast<uint8_t*>(far_alloc(bytes));
  if (block == nullptr) {
    dos_printf("%s", message);
    dos_wait_key();
    dos_exit(status);
  }
  return block;
}

// Loads a 320-wide picture into a temporary buffer and cuts the sprite's
// image out of its top-left corner.
void grab_picture(const char* file_name, Sprite* sprite, uint32_t bytes, const char* message,
                  int status) {
  uint8_t* buffer = alloc_or_exit(bytes, message, status);
  load_pcx(file_name, buffer, static_cast<int32_t>(bytes), 1);
  sprite_grab(buffer, sprite, 0, 0);
  far_free(buffer);
}

// Copies row y of back_buffer to the screen.
void reveal_row(int16_t y) {
  for (int16_t x = 0; x < SCREEN_WIDTH; ++x) {
    put_pixel(x, y, get_pixel(x, y, back_buffer), vga_screen);
  }
}

// One displayed frame of movement: put the map back at the previous place,
// save it at the new one, compose the glass and show the frame.
void magnifier_step() {
  sprite_restore_background(&magnifier, back_buffer);
  sprite_save_background(&magnifier, back_buffer);
  zoom_under_lens();
  draw_lens();
  wait_retrace();
  copy_frame(back_buffer, vga_screen);
}

// Moves the glass by (dx, dy) times the step speed and shows the frame.
void move_magnifier(int16_t dx, int16_t dy) {
  magnifier.prev_x = magnifier.x;
  magnifier.prev_y = magnifier.y;
  magnifier.x = static_cast<int16_t>(magnifier.x + dx * step_speed);
  magnifier.y = static_cast<int16_t>(magnifier.y + dy * step_speed);
  magnifier_step();
}

// Event 40: the spot picture in place of the glass for three seconds.
void show_spot_inset() {
  spot_inset.x = magnifier.x;
  spot_inset.y = magnifier.y;
  spot_inset.width = magnifier.width;
  spot_inset.height = magnifier.height;
  grab_picture("data.004", &spot_inset, SMALL_PICTURE_BYTES, SCREEN_BUFFER_MESSAGE, 1);
  delay(2000);
  sprite_draw(&spot_inset, back_buffer);
  wait_retrace();
  copy_frame(back_buffer, vga_screen);
  delay(3000);
  wait_retrace();
  // The background was saved at the glass's current place by the last
  // step, so it goes back there (not at prev_x, prev_y): the plain map.
  for (int16_t row = 0; row < magnifier.height; ++row) {
    std::memcpy(back_buffer + row_offset[magnifier.y + row] + magnifier.x,
                magnifier.background + row * magnifier.width, static_cast<size_t>(magnifier.width));
  }
  wait_retrace();
  copy_frame(back_buffer, vga_screen);
}

// Event 42: the blink picture shown and removed three times on the screen.
void blink_picture() {
  grab_picture("data.006", &blink_inset, BLINK_PICTURE_BYTES, BLINK_MEMORY_MESSAGE, 255);
  sprite_save_background(&blink_inset, vga_screen);
  for (int i = 0; i < 3; ++i) {
    sprite_draw(&blink_inset, vga_screen);
    wait_retrace();
    delay(1500);
    wait_retrace();
    sprite_restore_background(&blink_inset, vga_screen);
    wait_retrace();
    delay(1500);
  }
}

// The end command: fade away, clear the screen and release the buffers.
void finish_geography() {
  fade_out();
  clear_frame(vga_screen);
  far_free(magnifier.background);
  magnifier.background = nullptr;
  far_free(zoom_buffer);
  zoom_buffer = nullptr;
  far_free(blink_inset.background);
  blink_inset.background = nullptr;
}

// Runs one repetition of a command.
void run_command(uint8_t code) {
  switch (code) {
    case GEO_UP_LEFT:
      move_magnifier(-1, -1);
      break;
    case GEO_DOWN_LEFT:
      move_magnifier(-1, 1);
      break;
    case GEO_UP_RIGHT:
      move_magnifier(1, -1);
      break;
    case GEO_DOWN_RIGHT:
      move_magnifier(1, 1);
      break;
    case GEO_PAUSE:
      delay(1000);
      break;
    case GEO_SPEED_1:
      step_speed = 1;
      break;
    case GEO_SPEED_2:
      step_speed = 2;
      break;
    case GEO_SPEED_3:
      step_speed = 3;
      break;
    case GEO_SPOT:
      show_spot_inset();
      break;
    case GEO_DISSOLVE:
      dissolve_land();
      break;
    case GEO_BLINK:
      blink_picture();
      break;
    case GEO_UP:
      move_magnifier(0, -1);
      break;
    case GEO_LEFT:
      move_magnifier(-1, 0);
      break;
    case GEO_RIGHT:
      move_magnifier(1, 0);
      break;
    case GEO_DOWN:
      move_magnifier(0, 1);
      break;
    default:
      break;  // unknown codes use up their repeats and do nothing
  }
}

}  // namespace

void run_geography_script(const GeographyStep* script, int entries) {
  for (;;) {
    for (int i = 0; i < entries; ++i) {
      const GeographyStep& step = script[i];
      const auto code = static_cast<uint8_t>(step.command & 0xFF);
      for (int16_t r = 0; r < step.count; ++r) {
        if (code == GEO_END) {
          finish_geography();
          return;
        }
        run_command(code);
      }
    }
  }
}

// --- operations ---------------------------------------------------------------

void setup_geography_sprites() {
  magnifier.x = 0;
  magnifier.y = 45;
  magnifier.prev_x = 0;
  magnifier.prev_y = 45;
  magnifier.width = MAGNIFIER_WIDTH;
  magnifier.height = MAGNIFIER_HEIGHT;
  const auto glass_bytes = static_cast<uint32_t>(magnifier.width * magnifier.height);
  magnifier.background = alloc_or_exit(glass_bytes, SPRITE_MEMORY_MESSAGE, 1);
  zoom_buffer = alloc_or_exit(glass_bytes, SPRITE_MEMORY_MESSAGE, 1);
  // The enlargement fills rows 0-43 only; row 44 stays colour 0.
  std::memset(zoom_buffer, 0, glass_bytes);
  blink_inset.x = 42;
  blink_inset.y = 67;
  blink_inset.prev_x = 42;
  blink_inset.prev_y = 67;
  blink_inset.width = BLINK_WIDTH;
  blink_inset.height = BLINK_HEIGHT;
  blink_inset.background = alloc_or_exit(BLINK_BACKGROUND_BYTES, SPRITE_MEMORY_MESSAGE, 1);
}

void setup_zoom() {
  step_speed = 1;
  zoom_rows = static_cast<int16_t>(magnifier.height / 2);
  zoom_cols = static_cast<int16_t>(magnifier.width / 2);
  zoom_origin =
      static_cast<int16_t>((magnifier.height / 4) * magnifier.width + magnifier.width / 4);
}

void zoom_under_lens() {
  const int16_t stride = magnifier.width;
  for (int16_t row = 0; row < zoom_rows; ++row) {
    for (int16_t col = 0; col < zoom_cols; ++col) {
      const uint8_t s = magnifier.background[zoom_origin + row * stride + col];
      uint8_t d = LENS_OTHER;
      if (s == MAP_LAND) {
        d = LENS_LAND;
      } else if (s == MAP_COAST) {
        d = LENS_COAST;
      } else if (s == MAP_WHITE) {
        d = LENS_WHITE;
      }
      uint8_t* block = zoom_buffer + (2 * row) * stride + 2 * col;
      block[0] = d;
      block[1] = d;
      block[stride] = d;
      block[stride + 1] = d;
    }
  }
}

void draw_lens() {
  // The glass, its place and both buffers stay put while it is drawn; held
  // here, they are not fetched again after every stored pixel.
  const int16_t stride = magnifier.width;
  const int16_t height = magnifier.height;
  const int16_t left = magnifier.x;
  const int16_t top = magnifier.y;
  const uint8_t* const glass = magnifier.image;
  const uint8_t* const zoom = zoom_buffer;
  uint8_t* const frame = back_buffer;
  for (int16_t row = 0; row < height; ++row) {
    for (int16_t col = 0; col < stride; ++col) {
      const uint8_t p = glass[row * stride + col];
      if (p == GLASS_CLEAR) continue;
      const uint8_t value = p == GLASS_FRAME ? GLASS_FRAME : zoom[row * stride + col];
      put_pixel(static_cast<int16_t>(left + col), static_cast<int16_t>(top + row), value, frame);
    }
  }
}

void dissolve_land() {
  delay(500);
  // Collect the land pixels in scan order, at most LAND_OFFSETS_MAX of them.
  int32_t held = 0;
  for (uint32_t offset = 0; offset < FRAME_BYTES && held < LAND_OFFSETS_MAX; ++offset) {
    const uint8_t p = screen_get_byte(offset);
    if (p == MAP_LAND || p == MAP_COAST) land_offsets[held++] = static_cast<uint16_t>(offset);
  }
  seed_random();
  // A map with fewer land pixels than the table holds shuffles and repaints
  // only the offsets collected, so every write stays on the screen; with
  // none there is nothing to shuffle.
  if (held > 0) {
    for (int i = 0; i < DISSOLVE_SWAPS; ++i) {
      const int32_t a = runtime_rand() % held;
      const int32_t b = runtime_rand() % held;
      const uint16_t t = land_offsets[a];
      land_offsets[a] = land_offsets[b];
      land_offsets[b] = t;
    }
  }
  for (int32_t k = 0; k < held; ++k) {
    const uint16_t o = land_offsets[k];
    uint8_t colour = BAND_3_COLOUR;
    if (o < BAND_1_END) {
      colour = BAND_1_COLOUR;
    } else if (o < BAND_2_END) {
      colour = BAND_2_COLOUR;
    }
    screen_put_byte(o, colour);
    if ((k + 1) % PIXELS_PER_PAUSE == 0) delay(1);
  }
  delay(1000);
}

Sprite* geography_magnifier() {
  return &magnifier;
}

uint8_t* geography_zoom_buffer() {
  return zoom_buffer;
}

void geography_scene() {
  setup_geography_sprites();
  setup_zoom();
  load_pcx("data.005", back_buffer, FRAME_BYTES, 1);
  // Unfold the map from rows 99 and 100 towards both edges.
  for (int16_t i = 0; i < 100; ++i) {
    reveal_row(static_cast<int16_t>(100 + i));
    reveal_row(static_cast<int16_t>(99 - i));
    delay(3);
  }
  grab_picture("data.003", &magnifier, SMALL_PICTURE_BYTES, SCREEN_BUFFER_MESSAGE, 1);
  sprite_save_background(&magnifier, back_buffer);
  wait_retrace();
  copy_frame(back_buffer, vga_screen);
  delay(500);
  zoom_under_lens();
  draw_lens();
  wait_retrace();
  copy_frame(back_buffer, vga_screen);
  delay(1000);
  run_geography_script(geography_script, GEOGRAPHY_SCRIPT_ENTRIES);
}

void geography_load_state() {
  magnifier = Sprite{};
  spot_inset = Sprite{};
  blink_inset = Sprite{};
  zoom_buffer = nullptr;
  step_speed = 0;
  zoom_rows = 0;
  zoom_cols = 0;
  zoom_origin = 0;
}
