// SPDX-License-Identifier: MIT
// The show order: mode 13h, start-up, the eight scenes, shutdown, text mode.
#include <cstddef>

#include "driver/demo.h"
#include "graphics/screen.h"
#include "platform/runtime.h"
#include "scenes/astronomy.h"
#include "scenes/chemistry.h"
#include "scenes/city.h"
#include "scenes/credits.h"
#include "scenes/finale.h"
#include "scenes/geography.h"
#include "scenes/intro.h"
#include "scenes/math.h"

namespace {

// One scene of the show: the marker announced as it starts, and its entry.
struct SceneStep {
  const char* name;
  void (*play)();
};

// The eight scenes in show order.
constexpr SceneStep SHOW[] = {
    {"intro", intro_scene},         {"chemistry", chemistry_scene}, {"geography", geography_scene},
    {"astronomy", astronomy_scene}, {"math", math_scene},           {"city", city_scene},
    {"finale", finale_scene},       {"credits", credits_scene},
};
constexpr size_t SHOW_SCENES = sizeof SHOW / sizeof SHOW[0];
// The closing scenes (City, Finale, Credits) start here.
constexpr size_t FIRST_CLOSING_SCENE = 5;
static_assert(SHOW[FIRST_CLOSING_SCENE].play == city_scene);

// Plays SHOW[first] up to, not including, SHOW[end], each after its marker.
void play_scenes(size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) {
    runtime_scene_marker(SHOW[i].name);
    SHOW[i].play();
  }
}

}  // namespace

void demo_load() {
  driver_load_state();
  intro_load_state();
  chemistry_load_state();
  geography_load_state();
  astronomy_load_state();
  math_load_state();
  city_load_state();
  finale_load_state();
  credits_load_state();
}

void closing_scenes() {
  play_scenes(FIRST_CLOSING_SCENE, SHOW_SCENES);
}

const char* demo_scene_name(size_t index) {
  return index < SHOW_SCENES ? SHOW[index].name : nullptr;
}

int demo_main() {
  set_mode_13h();
  demo_init();
  play_scenes(0, FIRST_CLOSING_SCENE);
  closing_scenes();
  demo_shutdown();
  set_text_mode();
  return 0;
}
