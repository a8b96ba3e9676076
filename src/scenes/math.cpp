// The Math scene.
#include "scenes/math.h"

void math_scene() {}

void math_load_state() {}
