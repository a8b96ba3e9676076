// The Geography scene.
#include "scenes/geography.h"

void geography_scene() {}

void geography_load_state() {}
