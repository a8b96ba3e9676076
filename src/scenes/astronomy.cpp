// SPDX-License-Identifier: MIT
// The Astronomy scene: a red disc, brightest at its centre, stands in the
// middle of the screen while 1000 blue stars stream outwards from behind it.
// The disc is drawn once; each frame only erases the stars at their previous
// places and draws them at the new ones. After 300 frames the screen flashes
// to white.
#include "scenes/astronomy.h"

#include <cmath>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/runtime.h"
#include "services/random.h"
#include "services/trig.h"

namespace {

// Square root of 2, set by static initialisation before the show starts.
double sqrt_two = std::sqrt(2.0);

constexpr int16_t CENTRE_X = 160;
constexpr int16_t CENTRE_Y = 100;
constexpr int16_t disc_radius = 54;
// Star depths run 1..DEPTH_RANGE; a star nears the viewer by DEPTH_STEP a frame.
constexpr int32_t DEPTH_RANGE = 1000;
constexpr int32_t DEPTH_STEP = 2;
// Perspective scale: a star at depth z shows at 128 / z of its offset.
constexpr int32_t PERSPECTIVE = 128;
constexpr int16_t FLIGHT_FRAMES = 300;

constexpr uint8_t STAR_COLOUR = 1;
constexpr uint8_t SKY_COLOUR = 0;

Star star_field[STAR_COUNT];
ScreenPoint star_screen[STAR_COUNT];
ScreenPoint star_previous[STAR_COUNT];
// Sine and cosine of every half degree, 0 to 359.5.
TrigEntry half_degree_table[720];
int16_t star_frames;
int16_t astronomy_done;

// Fills half_degree_table; built at the scene's start, not at start-up.
void build_half_degree_table() {
  for (int i = 0; i < 720; ++i) {
    const double a = deg_to_rad(i / 2.0);
    half_degree_table[i].sin = std::sin(a);
    half_degree_table[i].cos = std::cos(a);
  }
}

// 720 points of a circle, one every half degree; several may fall on the
// same pixel.
void draw_circle_points(int16_t cx, int16_t cy, int16_t radius, uint8_t colour, uint8_t* buffer) {
  for (const TrigEntry& e : half_degree_table) {
    put_pixel(static_cast<int16_t>(cx + radius * e.cos), static_cast<int16_t>(cy + radius * e.sin),
              colour, buffer);
  }
}

// Concentric circles from the centre outwards, colour 64 (brightest red)
// inside down to colour 12 at the rim.
void draw_disc() {
  for (int16_t r = 1; r < disc_radius; ++r) {
    draw_circle_points(CENTRE_X, CENTRE_Y, r, static_cast<uint8_t>(65 - r), back_buffer);
  }
}

// Screen positions of the stars now: the perspective projection through the centre.
void project_stars() {
  for (int i = 0; i < STAR_COUNT; ++i) {
    const Star& s = star_field[i];
    star_screen[i].x = static_cast<int16_t>(CENTRE_X + (PERSPECTIVE * s.x) / s.z);
    star_screen[i].y = static_cast<int16_t>(CENTRE_Y + (PERSPECTIVE * s.y) / s.z);
  }
}

// Draws the visible stars at their new screen positions.
void draw_stars() {
  for (const ScreenPoint& p : star_screen) {
    if (star_visible(p.x, p.y)) put_pixel(p.x, p.y, STAR_COLOUR, back_buffer);
  }
}

// Paints the visible stars at their previous positions back in the sky colour.
void erase_stars() {
  for (const ScreenPoint& p : star_previous) {
    if (star_visible(p.x, p.y)) put_pixel(p.x, p.y, SKY_COLOUR, back_buffer);
  }
}

// Remembers where the stars are now, for the next frame's erasure.
void keep_star_positions() {
  for (int i = 0; i < STAR_COUNT; ++i) star_previous[i] = star_screen[i];
}

// The closing flash: a blank screen whose colour 0 climbs from black to white.
void fade_to_white() {
  clear_frame(vga_screen);
  set_dac_color(0, 0, 0, 0);
  for (uint8_t i = 0; i < 64; ++i) {
    delay(5);
    set_dac_color(0, i, i, i);
  }
}

// Counts a frame of the flight; after the last one the screen flashes to
// white and the scene's loop ends.
void count_star_frame() {
  star_frames = static_cast<int16_t>(star_frames + 1);
  if (star_frames >= FLIGHT_FRAMES) {
    star_frames = 0;
    fade_to_white();
    astronomy_done = 1;
  }
}

}  // namespace

int16_t star_visible(int16_t x, int16_t y) {
  if (x <= 0 || y <= 0 || x >= SCREEN_WIDTH || y >= SCREEN_HEIGHT) return 0;
  const auto dx = static_cast<int16_t>(x - CENTRE_X);
  const auto dy = static_cast<int16_t>(y - CENTRE_Y);
  // Quick rejection: the square inscribed in the disc's circle.
  const auto h = static_cast<int16_t>(disc_radius / sqrt_two);
  if (abs_value(dx) <= h && abs_value(dy) <= h) return 0;
  const int32_t distance2 = static_cast<int32_t>(dx) * dx + static_cast<int32_t>(dy) * dy;
  return distance2 > static_cast<int32_t>(disc_radius) * disc_radius ? 1 : 0;
}

void generate_stars() {
  for (int i = 0; i < STAR_COUNT; ++i) {
    Star& s = star_field[i];
    // A star on the line of sight through the centre would never move.
    do {
      s.x = random_below(320) - 160;
      s.y = random_below(200) - 100;
      s.z = i + 1;
    } while (s.x == 0 && s.y == 0);
  }
}

void move_stars() {
  for (Star& s : star_field) {
    s.z -= DEPTH_STEP;
    if (s.z < 1) s.z += DEPTH_RANGE;
  }
}

Star* astronomy_stars() {
  return star_field;
}

void astronomy_scene() {
  clear_frame(back_buffer);
  build_half_degree_table();
  save_palette();
  draw_disc();
  generate_stars();
  project_stars();
  draw_stars();
  // Entries 2..64 a red ramp for the disc, entry 1 blue for the stars.
  for (uint8_t j = 2; j <= 64; ++j) set_dac_color(j, static_cast<uint8_t>(j - 1), 0, 0);
  set_dac_color(STAR_COLOUR, 0, 0, 63);
  copy_frame(back_buffer, vga_screen);
  for (;;) {
    keep_star_positions();
    project_stars();
    wait_retrace();
    erase_stars();
    draw_stars();
    count_star_frame();
    if (astronomy_done) break;
    copy_frame(back_buffer, vga_screen);
    move_stars();
  }
  delay(2000);
  clear_frame(vga_screen);
  clear_frame(back_buffer);
  restore_palette();
}

void astronomy_load_state() {
  star_frames = 0;
  astronomy_done = 0;
}
