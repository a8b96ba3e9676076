// The Chemistry scene.
#include "scenes/chemistry.h"

void chemistry_scene() {}

void chemistry_load_state() {}
