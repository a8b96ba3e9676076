// The City scene.
#include "scenes/city.h"

void city_scene() {}

void city_load_state() {}
