// SPDX-License-Identifier: MIT
// The Finale scene: rockets rise from the two bottom corners, curve towards
// the middle and burst into sparks, which burst into particles, around the
// words THE END. The main loop moves and draws once a frame; the timer tick
// ages everything, bursts what has lived out its time, launches the second
// pair of rockets and ends the scene.
#include "scenes/finale.h"

#include <cmath>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "graphics/text.h"
#include "platform/runtime.h"
#include "services/finale_timer.h"
#include "services/random.h"

namespace {

constexpr int16_t ROCKET_SIZE = 7;
constexpr int16_t SPARK_SIZE = 5;
constexpr int16_t ROCKET_LIFETIME = 27;  // ticks, about 1.5 s
constexpr int16_t SPARK_LIFETIME = 10;   // ticks, about 0.55 s
constexpr int16_t PARTICLE_LIFETIME = 10;
constexpr int16_t SPARKS_PER_ROCKET = 3;
constexpr int16_t PARTICLES_PER_SPARK = 10;
// The second pair of rockets goes up on the first whole tick past 0.6 s
// (10.92 ticks at 18.2 a second).
constexpr int32_t SECOND_PAIR_TICK = 11;
// 10 s at 18.2 ticks a second.
constexpr int32_t FINALE_TICKS = 182;

// The pools, shared by the main loop and finale_tick_work.
Rocket rockets[ROCKET_COUNT];
Spark sparks[SPARK_COUNT];
Particle particles[PARTICLE_COUNT];

// 1 while finale_tick_work does the scene's tick work.
volatile int16_t finale_running = 0;
// Set by the handler when the Finale's time is up.
volatile int16_t finale_done = 0;
// Side of the next launch: 0 left, 1 right.
int16_t launch_on_right = 0;

// Colour band of the next rocket launched: 0, 1 or 2, times 64.
int16_t next_colour_band = 0;

// Colour offsets of a rocket's block; row = y offset, column = x offset.
// clang-format off
constexpr int16_t rocket_bitmap[ROCKET_SIZE][ROCKET_SIZE] = {
    { 0,   0,  90,  90,  90,   0,  0},  // row 0
    { 0, 103, 100, 100, 100, 103,  0},  // row 1
    {90, 100, 105, 107, 105, 100, 90},  // row 2
    {90, 100, 107, 115, 107, 100, 90},  // row 3
    {90, 100, 105, 107, 105, 100, 90},  // row 4
    { 0, 103, 100, 100, 100, 103,  0},  // row 5
    { 0,   0,  90,  90,  90,   0,  0},  // row 6
};

// The same for a spark's block.
constexpr int16_t spark_bitmap[SPARK_SIZE][SPARK_SIZE] = {
    { 0,  90,  90,  90,  0},  // row 0
    {90, 105, 105, 105, 90},  // row 1
    {90, 105, 115, 105, 90},  // row 2
    {90, 105, 105, 105, 90},  // row 3
    { 0,  90,  90,  90,  0},  // row 4
};
// clang-format on

struct FloatSpeed {
  float x;
  float y;
};

// The three sparks of a burst: up, down-left, up-right.
constexpr FloatSpeed spark_speeds[SPARKS_PER_ROCKET] = {
    {0.0f, -2.0f},
    {-1.0f, 1.0f},
    {1.0f, -1.0f},
};

struct WholeSpeed {
  int16_t x;
  int16_t y;
};

// The ten particles of a spark burst.
constexpr WholeSpeed particle_speeds[PARTICLES_PER_SPARK] = {
    {2, 0},   // 0
    {1, 0},   // 1
    {1, -1},  // 2
    {0, -1},  // 3
    {0, -2},  // 4
    {0, 2},   // 5
    {0, 1},   // 6
    {-1, 1},  // 7
    {-1, 0},  // 8
    {-2, 0},  // 9
};

// Clears one cell of back_buffer. An object erased right after it left its
// range (a particle at column 320, a falling rocket below row 193) names
// cells off the frame; those are skipped, and since back_buffer is cleared
// at every frame the presented pictures are the same.
void clear_cell(int32_t x, int32_t y) {
  if (x < 0 || x >= SCREEN_WIDTH || y < 0 || y >= SCREEN_HEIGHT) {
    return;
  }
  put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), 0, back_buffer);
}

// Clears the size x size block whose top left is the truncated (x, y).
void clear_block(float x, float y, int16_t size) {
  const int32_t x0 = static_cast<int16_t>(x);
  const int32_t y0 = static_cast<int16_t>(y);
  for (int16_t k = 0; k < size; ++k) {
    for (int16_t j = 0; j < size; ++j) {
      clear_cell(x0 + j, y0 + k);
    }
  }
}

// Frees rocket i and clears its block.
void erase_rocket(int16_t i) {
  rockets[i].active = 0;
  clear_block(rockets[i].x, rockets[i].y, ROCKET_SIZE);
}

// Frees spark i and clears its block.
void erase_spark(int16_t i) {
  sparks[i].active = 0;
  clear_block(sparks[i].x, sparks[i].y, SPARK_SIZE);
}

// The first free spark of the pool, or -1.
int16_t find_free_spark() {
  for (int16_t i = 0; i < SPARK_COUNT; ++i) {
    if (sparks[i].active == 0) {
      return i;
    }
  }
  return -1;
}

// The first free particle of the pool, or -1.
int16_t find_free_particle() {
  for (int16_t i = 0; i < PARTICLE_COUNT; ++i) {
    if (particles[i].active == 0) {
      return i;
    }
  }
  return -1;
}

void burst_and_relaunch(int16_t i) {
  burst_rocket(i);
  launch_rocket(i);
}

// One tick older: every active rocket, spark and particle.
void advance_ages() {
  for (Rocket& rocket : rockets) {
    if (rocket.active != 0) {
      ++rocket.age;
    }
  }
  for (Spark& spark : sparks) {
    if (spark.active != 0) {
      ++spark.age;
    }
  }
  for (Particle& particle : particles) {
    if (particle.active != 0) {
      ++particle.age;
    }
  }
}

// The first pair of rockets on the launch points; every other record free.
void start_finale() {
  launch_rocket(0);
  launch_rocket(1);
  rockets[2].active = 0;
  rockets[3].active = 0;
  for (Spark& spark : sparks) {
    spark.active = 0;
  }
  for (Particle& particle : particles) {
    particle.active = 0;
  }
}

// Over the ramps: glyph cells in blue and pale blue, colour 16 black.
void set_finale_palette() {
  set_dac_color(1, 0, 0, 63);
  set_dac_color(2, 31, 39, 63);
  set_dac_color(16, 0, 0, 0);
}

// THE END in the big font, one word under the other.
void draw_the_end() {
  draw_font_text(136, 100, "THE", back_buffer);
  draw_font_text(136, 130, "END", back_buffer);
}

// Every cell is drawn, value 0 too: it comes out in colour colour_band,
// black in the Finale's palette.
void draw_rockets() {
  for (const Rocket& rocket : rockets) {
    if (rocket.active == 0) {
      continue;
    }
    const int16_t x0 = static_cast<int16_t>(rocket.x);
    const int16_t y0 = static_cast<int16_t>(rocket.y);
    for (int16_t j = 0; j < ROCKET_SIZE; ++j) {
      for (int16_t k = 0; k < ROCKET_SIZE; ++k) {
        const uint8_t colour = static_cast<uint8_t>(rocket_bitmap[k][j] + rocket.colour_band);
        put_pixel(static_cast<int16_t>(x0 + j), static_cast<int16_t>(y0 + k), colour, back_buffer);
      }
    }
  }
}

void draw_sparks() {
  for (const Spark& spark : sparks) {
    if (spark.active == 0) {
      continue;
    }
    const int16_t x0 = static_cast<int16_t>(spark.x);
    const int16_t y0 = static_cast<int16_t>(spark.y);
    for (int16_t j = 0; j < SPARK_SIZE; ++j) {
      for (int16_t k = 0; k < SPARK_SIZE; ++k) {
        const uint8_t colour = static_cast<uint8_t>(spark_bitmap[k][j] + spark.colour_band);
        put_pixel(static_cast<int16_t>(x0 + j), static_cast<int16_t>(y0 + k), colour, back_buffer);
      }
    }
  }
}

void draw_particles() {
  for (const Particle& particle : particles) {
    if (particle.active != 0) {
      put_pixel(particle.x, particle.y, static_cast<uint8_t>(particle.colour), back_buffer);
    }
  }
}

// Fades the last frame out while the tick work still runs (its erasures only
// reach back_buffer, which is no longer shown), then gives INT 1Ch back.
void stop_finale() {
  fade_out();
  restore_finale_saved_vector();
}

}  // namespace

void launch_rocket(int16_t i) {
  Rocket& rocket = rockets[i];
  if (launch_on_right == 0) {
    rocket.x = 40.0f;
    rocket.drift = 0;
    launch_on_right = 1;
  } else {
    rocket.x = 280.0f;
    rocket.drift = 1;
    launch_on_right = 0;
  }
  rocket.y = 190.0f;
  rocket.active = 1;
  rocket.speed_y = -3.0f;
  rocket.colour_band = static_cast<int16_t>(64 * next_colour_band);
  next_colour_band = static_cast<int16_t>(next_colour_band + 1);
  if (next_colour_band > 2) {
    next_colour_band = 0;
  }
  rocket.age = 0;
  rocket.lifetime = ROCKET_LIFETIME;
}

void move_rockets() {
  for (int16_t i = 0; i < ROCKET_COUNT; ++i) {
    Rocket& rocket = rockets[i];
    if (rocket.active == 0) {
      continue;
    }
    rocket.y += rocket.speed_y;
    // The rocket steers harder towards the middle the higher it climbs.
    const double angle = (300.0 - static_cast<double>(rocket.y)) / 3.5;
    const int16_t step = static_cast<int16_t>(std::tan(deg_to_rad(angle)));
    if (rocket.drift == 0) {
      rocket.x += static_cast<float>(step);
    } else if (rocket.drift == 1) {
      rocket.x -= static_cast<float>(step);
    }
    if (rocket.x > 280.0f || rocket.x < 40.0f) {
      burst_and_relaunch(i);
    }
    // A rocket relaunched just above stands at the launch point and passes.
    if (rocket.y > 190.0f || rocket.y < 40.0f) {
      burst_and_relaunch(i);
    }
  }
}

void move_sparks() {
  for (int16_t i = 0; i < SPARK_COUNT; ++i) {
    Spark& spark = sparks[i];
    if (spark.active == 0) {
      continue;
    }
    spark.x += spark.speed_x;
    spark.y += spark.speed_y;
    // The two tests are independent: a spark out of both ranges bursts twice,
    // from the same place.
    if (spark.x > 310.0f || spark.x < 10.0f) {
      burst_spark(i);
    }
    if (spark.y > 190.0f || spark.y < 10.0f) {
      burst_spark(i);
    }
  }
}

// One frame's move of every active particle; one that leaves the screen goes.
static void move_particles() {
  for (int16_t i = 0; i < PARTICLE_COUNT; ++i) {
    Particle& particle = particles[i];
    if (particle.active == 0) {
      continue;
    }
    particle.x = static_cast<int16_t>(particle.x + particle.speed_x);
    particle.y = static_cast<int16_t>(particle.y + particle.speed_y);
    if (particle.x > 319 || particle.x < 1) {
      remove_particle(i);
    }
    if (particle.y > 199 || particle.y < 1) {
      remove_particle(i);
    }
  }
}

// A rocket climbs faster and faster while young, then slows and may fall.
// The first rung that holds for a rocket ends the walk; the fractions 0.9,
// 0.8 and 0.4 are double precision, 0.5 and 0.25 single, the increments
// single, as speed_y is.
void adjust_rocket_speeds() {
  for (Rocket& rocket : rockets) {
    if (rocket.active == 0) {
      continue;
    }
    const int16_t a = rocket.age;
    const int16_t life = rocket.lifetime;
    if (a >= 0.9 * life) {
      rocket.speed_y += 0.22f;
      return;
    }
    if (a >= 0.8 * life) {
      rocket.speed_y += 0.2f;
      return;
    }
    if (static_cast<float>(a) >= 0.5f * static_cast<float>(life)) {
      rocket.speed_y += 0.15f;
      return;
    }
    if (a >= 0.4 * life) {
      rocket.speed_y += 0.1f;
      return;
    }
    if (static_cast<float>(a) >= 0.25f * static_cast<float>(life)) {
      rocket.speed_y += 0.05f;
      return;
    }
    rocket.speed_y -= 0.13f;
  }
}

// New sparks and particles start at age 0, so a later pass of the same call
// does not catch them.
void check_lifetimes() {
  for (int16_t i = 0; i < ROCKET_COUNT; ++i) {
    if (rockets[i].active != 0 && rockets[i].age >= rockets[i].lifetime) {
      burst_and_relaunch(i);
    }
  }
  for (int16_t i = 0; i < SPARK_COUNT; ++i) {
    if (sparks[i].active != 0 && sparks[i].age >= sparks[i].lifetime) {
      burst_spark(i);
    }
  }
  for (int16_t i = 0; i < PARTICLE_COUNT; ++i) {
    if (particles[i].active != 0 && particles[i].age >= particles[i].lifetime) {
      remove_particle(i);
    }
  }
}

// With the spark pool full the burst makes fewer sparks (or none); the
// rocket is erased all the same.
void burst_rocket(int16_t i) {
  seed_random();
  const Rocket& rocket = rockets[i];
  for (int16_t k = 0; k < SPARKS_PER_ROCKET; ++k) {
    const int16_t s = find_free_spark();
    if (s < 0) {
      continue;
    }
    Spark& spark = sparks[s];
    spark.x = rocket.x;
    spark.y = rocket.y;
    spark.colour_band = rocket.colour_band;
    spark.active = 1;
    spark.age = 0;
    spark.lifetime = SPARK_LIFETIME;
    spark.speed_x = spark_speeds[k].x;
    spark.speed_y = spark_speeds[k].y;
  }
  erase_rocket(i);
}

// The generator is reseeded from the clock's whole seconds, so every burst
// within one second draws the same colour offsets. A particle that finds no
// free slot draws no random number.
void burst_spark(int16_t i) {
  seed_random();
  const Spark& spark = sparks[i];
  for (int16_t k = 0; k < PARTICLES_PER_SPARK; ++k) {
    const int16_t p = find_free_particle();
    if (p < 0) {
      continue;
    }
    Particle& particle = particles[p];
    particle.x = static_cast<int16_t>(spark.x);
    particle.y = static_cast<int16_t>(spark.y);
    particle.active = 1;
    particle.colour = static_cast<int16_t>(runtime_rand() % 25 + spark.colour_band + 90);
    particle.age = 0;
    particle.lifetime = PARTICLE_LIFETIME;
    particle.speed_x = particle_speeds[k].x;
    particle.speed_y = particle_speeds[k].y;
  }
  erase_spark(i);
}

void remove_particle(int16_t i) {
  particles[i].active = 0;
  clear_cell(particles[i].x, particles[i].y);
}

// Particles lie over sparks, sparks over rockets, all over the text.
void draw_finale_objects() {
  draw_the_end();
  draw_rockets();
  draw_sparks();
  draw_particles();
}

// The tick work runs as one unit, after the count. The emulated PC calls an
// INT 1Ch routine only inside a platform call that advances its clock (a
// delay, a retrace wait, a port access), never between two statements of
// the main loop; no record operation of this scene makes such a call, so
// the tick work never cuts into a move, launch, burst, erasure, removal or
// speed change of the main loop.
void finale_tick_work() {
  if (finale_running != 1) {
    return;
  }
  advance_ages();
  check_lifetimes();
  adjust_rocket_speeds();
  if (finale_ticks == SECOND_PAIR_TICK) {
    launch_rocket(2);
    launch_rocket(3);
  }
  if (finale_ticks >= FINALE_TICKS) {
    finale_done = 1;
  }
}

void finale_scene() {
  set_finale_tick_work(finale_tick_work);
  start_finale();
  set_rgb_ramps();
  set_finale_palette();
  finale_ticks = 0;
  finale_running = 1;
  // finale_done is tested before each frame: a frame once begun is finished.
  while (finale_done == 0) {
    clear_frame(back_buffer);
    move_rockets();
    move_sparks();
    move_particles();
    draw_finale_objects();
    wait_retrace();
    copy_frame(back_buffer, vga_screen);
    delay(10);
    check_lifetimes();
    adjust_rocket_speeds();
  }
  stop_finale();
  finale_running = 0;
}

void finale_load_state() {
  for (Rocket& rocket : rockets) {
    rocket = Rocket{};
  }
  for (Spark& spark : sparks) {
    spark = Spark{};
  }
  for (Particle& particle : particles) {
    particle = Particle{};
  }
  finale_running = 0;
  finale_done = 0;
  launch_on_right = 0;
  next_colour_band = 0;
}

Rocket* finale_rockets() {
  return rockets;
}

Spark* finale_sparks() {
  return sparks;
}

Particle* finale_particles() {
  return particles;
}

volatile int16_t& finale_running_flag() {
  return finale_running;
}

volatile int16_t& finale_done_flag() {
  return finale_done;
}

int16_t& finale_launch_on_right() {
  return launch_on_right;
}
