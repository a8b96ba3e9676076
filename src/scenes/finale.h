// SPDX-License-Identifier: MIT
// The Finale scene: fireworks around THE END, driven partly by the timer tick.
#pragma once
#include <cstdint>

// Plays the whole scene once.
void finale_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void finale_load_state();

// The scene's share of each timer tick, which finale_scene gives finale_tick_handler: while the
// scene runs, ages, bursts and relaunches the fireworks and ends the scene after 182 ticks.
void finale_tick_work();

// --- For the tests only: the scene's steps and its inner state ---

// One rocket: a 7x7 block that climbs, steers towards the middle and bursts.
struct Rocket {
  float x;              // left column of the 7x7 block
  float y;              // top row of the block
  int16_t active;       // 1 while flying
  float speed_y;        // pixels per frame, negative upwards
  int16_t colour_band;  // 0, 64 or 128, added to every bitmap value
  int16_t lifetime;     // age at which the rocket bursts
  int16_t age;          // ticks since launch
  int16_t drift;        // 0: drifts right (left launch); 1: drifts left
};

// One spark of a rocket's burst: a 5x5 block that flies straight and bursts again.
struct Spark {
  float x;              // left column of the 5x5 block
  float y;              // top row of the block
  int16_t active;       // 1 while flying
  float speed_x;        // pixels per frame
  float speed_y;        // pixels per frame, negative upwards
  int16_t colour_band;  // taken from the rocket
  int16_t lifetime;     // age at which the spark bursts
  int16_t age;          // ticks since the burst that made it
};

// One particle of a spark's burst: a single pixel that flies until it leaves or ages out.
struct Particle {
  int16_t x;         // column
  int16_t y;         // row
  int16_t active;    // 1 while flying
  int16_t colour;    // its low byte is drawn
  int16_t speed_x;   // pixels per frame
  int16_t speed_y;   // pixels per frame, negative upwards
  int16_t age;       // ticks since the burst that made it
  int16_t lifetime;  // age at which the particle goes
};

// Sizes of the three pools.
constexpr int16_t ROCKET_COUNT = 4;
constexpr int16_t SPARK_COUNT = 12;      // three per rocket
constexpr int16_t PARTICLE_COUNT = 120;  // ten per spark

// Sets up rocket i at the launch point of the next side, whatever its state.
void launch_rocket(int16_t i);
// One frame's move of every active rocket; one that leaves its range bursts and is relaunched.
void move_rockets();
// One frame's move of every active spark; one that leaves its range bursts.
void move_sparks();
// One walk of the speed ladder over the rockets.
void adjust_rocket_speeds();
// Bursts or removes every object whose age has reached its lifetime.
void check_lifetimes();
// Makes up to three sparks from rocket i and erases it.
void burst_rocket(int16_t i);
// Makes up to ten particles from spark i and erases it.
void burst_spark(int16_t i);
// Frees particle i and clears its pixel.
void remove_particle(int16_t i);
// THE END, the rockets, the sparks and the particles into back_buffer, in that order.
void draw_finale_objects();

// The rocket pool (ROCKET_COUNT records).
Rocket* finale_rockets();
// The spark pool (SPARK_COUNT records).
Spark* finale_sparks();
// The particle pool (PARTICLE_COUNT records).
Particle* finale_particles();
// 1 while the tick handler does the Finale's tick work.
volatile int16_t& finale_running_flag();
// Set by the tick handler when the Finale's time is up.
volatile int16_t& finale_done_flag();
// Side of the next launch: 0 left, 1 right.
int16_t& finale_launch_on_right();
