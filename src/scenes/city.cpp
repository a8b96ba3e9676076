// SPDX-License-Identifier: MIT
// The City scene. A 160x100 window in the middle of a black screen, framed by
// a rectangle and four pairs of lines, shows three picture layers: the far
// layer opaque, the middle and near ones with colour 0 see-through. A script
// scrolls them against each other (near twice as fast as middle, far the
// other way), makes a sprite beside the window glow, gives one red flash and
// from then on rotates a band of seven palette entries.
#include "scenes/city.h"

#include <cstdint>
#include <cstring>

#include "graphics/frame.h"
#include "graphics/line.h"
#include "graphics/palette.h"
#include "graphics/pcx.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "services/finale_timer.h"

namespace {

// What a script step does; every value not named here holds the frame still.
enum class CityCommand : int16_t {
  end = 1,
  hold = 50,
  flash = 51,
  glow = 55,
  scroll_forward = 58,
  scroll_back = 59,
};

// One script entry: a command run for `repeat` frames.
struct CityStep {
  CityCommand command;
  int16_t repeat;
};

// Room for script entries; the ones after the end step are zero.
constexpr int16_t CITY_SCRIPT_ROOM = 250;

constexpr CityStep city_script[CITY_SCRIPT_ROOM] = {
    {CityCommand::hold, 70},             //  1: 70 still frames
    {CityCommand::scroll_forward, 160},  //  2: 80 frames of scrolling, 80 still at the limit
    {CityCommand::glow, 1},              //  3: the sprite pulses, then one frame
    {CityCommand::scroll_back, 40},      //  4: near layer from 160 back to 80
    {CityCommand::flash, 1},             //  5: red flash, patch, lights start
    {CityCommand::hold, 70},             //  6
    {CityCommand::scroll_forward, 80},   //  7: 40 frames of scrolling, 40 still
    {CityCommand::hold, 210},            //  8
    {CityCommand::hold, 70},             //  9
    {CityCommand::hold, 210},            // 10
    {CityCommand::end, 1},               // 11: fade out, release, return
};

constexpr uint32_t CITY_BUFFER_BYTES = 64000;
constexpr int16_t LAYER_WIDTH = 320;
constexpr int16_t WINDOW_WIDTH = 160;
constexpr int16_t WINDOW_HEIGHT = 100;
// Back-buffer offset of the window's top-left pixel (80, 50).
constexpr uint16_t window_origin = 50 * 320 + 80;
constexpr int16_t MIDDLE_FIRST_ROW = 100;  // rows 100..199 of city_layers
constexpr int16_t NEAR_LIMIT = 160;        // near_offset runs 0..160 in steps of 2

constexpr uint8_t FRAME_COLOUR = 84;
constexpr uint8_t FIRST_LIGHT = 248;  // the rotating lights are 248..254
constexpr uint8_t LAST_LIGHT = 254;
constexpr int16_t CYCLE_FRAMES = 8;  // frames between two rotations, less one
constexpr uint8_t GLOW_ENTRY = 4;
constexpr int16_t GLOW_STEPS = 46;
constexpr int16_t GLOW_PULSES = 3;

struct CityLine {
  int16_t x1;
  int16_t y1;
  int16_t x2;
  int16_t y2;
};

// draw_line leaves out its end point: the edges close into a rectangle over
// x 79..240, y 49..150, and pair i covers x 77-8i..242+8i on both its rows.
// clang-format off
constexpr CityLine city_frame_lines[] = {
    {79, 49, 240, 49},                         // top edge
    {240, 49, 240, 150},                       // right edge
    {79, 49, 79, 150},                         // left edge
    {79, 150, 241, 150},                       // bottom edge
    {69, 40, 251, 40}, {69, 160, 251, 160},    // pair 1
    {61, 30, 259, 30}, {61, 170, 259, 170},    // pair 2
    {53, 20, 267, 20}, {53, 180, 267, 180},    // pair 3
    {45, 10, 275, 10}, {45, 190, 275, 190},    // pair 4
};
// clang-format on

// The detail patched in by the flash: 23x14 pixels from (291, 105) to (291, 91).
constexpr int16_t PATCH_X = 291;
constexpr int16_t PATCH_FROM_Y = 105;
constexpr int16_t PATCH_TO_Y = 91;
constexpr int16_t PATCH_WIDTH = 23;
constexpr int16_t PATCH_HEIGHT = 14;

uint8_t* city_layers = nullptr;    // rows 0..99 near layer, 100..199 middle layer
uint8_t* city_backdrop = nullptr;  // rows 0..99 far layer
int16_t far_offset = 160;
int16_t middle_offset = 0;
int16_t near_offset = 0;
bool cycling_on = false;
int16_t cycle_countdown = CYCLE_FRAMES;
Sprite glow_sprite = {};

// The timer handler is already in place when the scene fails: INT 1Ch goes
// back to the routine found at the start of the scene before the program
// ends, so no routine of the show stays hooked to the tick.
[[noreturn]] void fail_city_allocation(bool wait_for_key) {
  restore_finale_saved_vector();
  dos_printf("Error:can't allocate memory...");
  if (wait_for_key) {
    dos_wait_key();
  }
  dos_exit(1);
}

// One 64000-byte picture buffer, or the fatal message without a key wait.
uint8_t* alloc_city_buffer() {
  uint8_t* block = static_cast<uint8_t*>(far_alloc(CITY_BUFFER_BYTES));
  if (block == nullptr) {
    fail_city_allocation(false);
  }
  return block;
}

// The 160 bytes of each of 100 rows of a layer, opaque.
void copy_window_layer(const uint8_t* image, int16_t column_offset, int16_t first_row) {
  for (int16_t r = 0; r < WINDOW_HEIGHT; ++r) {
    const uint16_t from = static_cast<uint16_t>((first_row + r) * LAYER_WIDTH + column_offset);
    const uint16_t to = static_cast<uint16_t>(window_origin + LAYER_WIDTH * r);
    std::memcpy(back_buffer + to, image + from, WINDOW_WIDTH);
  }
}

// The same window of a layer, colour 0 letting what lies beneath show through.
void overlay_window_layer(const uint8_t* image, int16_t column_offset, int16_t first_row) {
  for (int16_t r = 0; r < WINDOW_HEIGHT; ++r) {
    const uint16_t from = static_cast<uint16_t>((first_row + r) * LAYER_WIDTH + column_offset);
    const uint16_t to = static_cast<uint16_t>(window_origin + LAYER_WIDTH * r);
    for (uint16_t k = 0; k < WINDOW_WIDTH; ++k) {
      const uint8_t pixel = image[from + k];
      if (pixel != 0) {
        back_buffer[to + k] = pixel;
      }
    }
  }
}

// Far, middle, near; nothing outside the window is touched.
void draw_city_window() {
  copy_window_layer(city_backdrop, far_offset, 0);
  overlay_window_layer(city_layers, middle_offset, MIDDLE_FIRST_ROW);
  overlay_window_layer(city_layers, near_offset, 0);
}

// The rectangle round the window and the four pairs of lines, drawn once.
void draw_city_frame() {
  for (const CityLine& line : city_frame_lines) {
    draw_line(line.x1, line.y1, line.x2, line.y2, FRAME_COLOUR, back_buffer);
  }
}

// Gives DAC entry `index` the red component `red`, keeping its green and blue.
void set_red(uint8_t index, uint8_t red) {
  uint8_t old_red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  get_dac_color(index, &old_red, &green, &blue);
  set_dac_color(index, red, green, blue);
}

// Every entry but 0 and 255 turns full red for a moment; the picture does
// not change while the flash lasts (at least 754 ms).
void flash_city() {
  save_palette();
  for (int16_t i = 1; i <= 254; ++i) {
    set_red(static_cast<uint8_t>(i), 63);
    delay(1);
  }
  delay(500);
  restore_palette();
}

// Copies the 23x14 block at (291, 105) up to (291, 91); the areas do not
// overlap. The destination straddles the near and middle layers.
void patch_city_layers() {
  for (int16_t r = 0; r < PATCH_HEIGHT; ++r) {
    const uint16_t from = static_cast<uint16_t>((PATCH_FROM_Y + r) * LAYER_WIDTH + PATCH_X);
    const uint16_t to = static_cast<uint16_t>((PATCH_TO_Y + r) * LAYER_WIDTH + PATCH_X);
    std::memcpy(city_layers + to, city_layers + from, PATCH_WIDTH);
  }
}

// The two words set_dac_packed takes, from the bytes get_dac_packed gives.
uint16_t packed_first(const uint8_t* packed) {
  return static_cast<uint16_t>(packed[0] | packed[1] << 8);
}

uint16_t packed_second(const uint8_t* packed) {
  return static_cast<uint16_t>(packed[2] | packed[3] << 8);
}

// Entries 248..253 each take the colour of the next one up, 254 that of 248;
// 255 stays. Whole entries move, as packed colours.
void rotate_city_lights() {
  uint8_t first[4] = {};
  uint8_t next[4] = {};
  get_dac_packed(FIRST_LIGHT, first);
  for (int16_t i = FIRST_LIGHT; i < LAST_LIGHT; ++i) {
    get_dac_packed(static_cast<uint8_t>(i + 1), next);
    set_dac_packed(static_cast<uint8_t>(i), packed_first(next), packed_second(next));
  }
  set_dac_packed(LAST_LIGHT, packed_first(first), packed_second(first));
}

// Right of the window, straight on the screen and without retrace waits:
// the sprite is drawn over what is there, and entry 4 climbs from red 0 to
// 46 and back three times (about 1.4 s a pulse). Entry 4 keeps red 0.
void pulse_glow_sprite() {
  glow_sprite.x = 250;
  glow_sprite.y = 130;
  glow_sprite.prev_x = 250;
  glow_sprite.prev_y = 130;
  glow_sprite.width = 68;
  glow_sprite.height = 23;
  glow_sprite.background = static_cast<uint8_t*>(
      far_alloc(static_cast<uint32_t>(glow_sprite.width * glow_sprite.height)));
  if (glow_sprite.background == nullptr) {
    fail_city_allocation(true);
  }
  sprite_grab(city_layers, &glow_sprite, 250, 133);
  set_red(GLOW_ENTRY, 0);
  sprite_save_background(&glow_sprite, vga_screen);
  sprite_draw(&glow_sprite, vga_screen);
  for (int16_t pulse = 0; pulse < GLOW_PULSES; ++pulse) {
    for (int16_t red = 1; red <= GLOW_STEPS; ++red) {
      set_red(GLOW_ENTRY, static_cast<uint8_t>(red));
      delay(10);
    }
    for (int16_t red = GLOW_STEPS - 1; red >= 0; --red) {
      set_red(GLOW_ENTRY, static_cast<uint8_t>(red));
      delay(20);
    }
  }
  sprite_restore_background(&glow_sprite, vga_screen);
}

// The sprite's image stays: the kernel owns it until the end of the run.
void end_city() {
  fade_out();
  far_free(city_layers);
  far_free(city_backdrop);
  far_free(glow_sprite.background);
  city_layers = nullptr;
  city_backdrop = nullptr;
  glow_sprite.background = nullptr;
}

// One step of the layers' scroll: near 2 pixels, middle 1 the same way, far
// 1 the other way; nothing moves once the near layer is at its limit.
void scroll_forward() {
  if (near_offset == NEAR_LIMIT) {
    return;
  }
  near_offset = static_cast<int16_t>(near_offset + 2);
  middle_offset = static_cast<int16_t>(middle_offset + 1);
  far_offset = static_cast<int16_t>(far_offset - 1);
  draw_city_window();
}

// The same step backwards; nothing moves once the near layer is back at 0.
void scroll_back() {
  if (near_offset == 0) {
    return;
  }
  near_offset = static_cast<int16_t>(near_offset - 2);
  middle_offset = static_cast<int16_t>(middle_offset - 1);
  far_offset = static_cast<int16_t>(far_offset + 1);
  draw_city_window();
}

// One frame's command; false when the scene has ended.
bool run_city_command(CityCommand command) {
  switch (command) {
    case CityCommand::end:
      end_city();
      clear_frame(vga_screen);
      return false;
    case CityCommand::scroll_forward:
      scroll_forward();
      break;
    case CityCommand::scroll_back:
      scroll_back();
      break;
    case CityCommand::flash:
      flash_city();
      patch_city_layers();
      draw_city_window();
      cycling_on = true;
      break;
    case CityCommand::glow:
      pulse_glow_sprite();
      break;
    default:  // hold: the frame is shown unchanged
      break;
  }
  return true;
}

// The first rotation comes on the ninth frame counted from the flash frame
// itself, then every nine frames.
void cycle_city_lights() {
  if (!cycling_on) {
    return;
  }
  if (cycle_countdown == 0) {
    rotate_city_lights();
    cycle_countdown = CYCLE_FRAMES;
  } else {
    cycle_countdown = static_cast<int16_t>(cycle_countdown - 1);
  }
}

// Each run of a step's command is one frame; a step whose repeat is 0 or
// less takes none.
void play_city_script() {
  for (const CityStep& step : city_script) {
    for (int16_t n = 0; n < step.repeat; ++n) {
      if (!run_city_command(step.command)) {
        return;
      }
      cycle_city_lights();
      wait_retrace();
      copy_frame(back_buffer, vga_screen);
    }
  }
}

}  // namespace

// back_buffer comes in all zeros from the scene before; the frame lines are
// drawn into it once and never cleared.
void city_scene() {
  // The Finale's handler goes in first and only counts ticks during the
  // City: the Finale gives it its tick work as it starts.
  install_finale_tick_handler();

  city_layers = alloc_city_buffer();
  city_backdrop = alloc_city_buffer();
  // Both loads program the palette: data.002's is the one in effect, and it
  // gives colours 4 (glow), 84 (frame lines) and 248..254 (lights) their roles.
  load_pcx("data.001", city_layers, CITY_BUFFER_BYTES, 1);
  load_pcx("data.002", city_backdrop, CITY_BUFFER_BYTES, 1);
  clear_frame(vga_screen);
  draw_city_window();
  draw_city_frame();
  wait_retrace();
  copy_frame(back_buffer, vga_screen);
  delay(1000);
  play_city_script();
}

void city_load_state() {
  city_layers = nullptr;
  city_backdrop = nullptr;
  far_offset = 160;
  middle_offset = 0;
  near_offset = 0;
  cycling_on = false;
  cycle_countdown = CYCLE_FRAMES;
  glow_sprite = Sprite{};
}
