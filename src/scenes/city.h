// The City scene: a window onto three picture layers scrolled by a script,
// with a glowing sprite, a red flash and rotating lights.
#pragma once
#include <cstdint>

// Plays the whole scene once; leaves the Finale's timer handler in place. Used by closing_scenes.
void city_scene();
// Restores the scene's static storage to its load-time values. Used by demo_load.
void city_load_state();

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
// The scene's script. Used by the tests.
extern const CityStep city_script[CITY_SCRIPT_ROOM];
