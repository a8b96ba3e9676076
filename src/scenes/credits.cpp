// The Credits scene.
#include "scenes/credits.h"

#include "platform/runtime.h"
#include "scenes/city.h"
#include "scenes/finale.h"

void credits_scene() {}

void credits_load_state() {}

void closing_scenes() {
  runtime_scene_marker("city");
  city_scene();
  runtime_scene_marker("finale");
  finale_scene();
  runtime_scene_marker("credits");
  credits_scene();
}
