// The show sequence: mode 13h, start-up, the eight scenes, shutdown, text mode.
#include "driver/demo.h"
#include "platform/runtime.h"
#include "scenes/astronomy.h"
#include "scenes/chemistry.h"
#include "scenes/city.h"
#include "scenes/credits.h"
#include "scenes/finale.h"
#include "scenes/geography.h"
#include "scenes/intro.h"
#include "scenes/math.h"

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

int demo_main() {
  set_mode_13h();
  demo_init();
  runtime_scene_marker("intro");
  intro_scene();
  runtime_scene_marker("chemistry");
  chemistry_scene();
  runtime_scene_marker("geography");
  geography_scene();
  runtime_scene_marker("astronomy");
  astronomy_scene();
  runtime_scene_marker("math");
  math_scene();
  closing_scenes();
  demo_shutdown();
  set_text_mode();
  return 0;
}
