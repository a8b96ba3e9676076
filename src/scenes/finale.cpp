// The Finale scene.
#include "scenes/finale.h"

void finale_scene() {}

void finale_load_state() {}
