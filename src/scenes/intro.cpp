// The Intro scene.
#include "scenes/intro.h"

void intro_scene() {}

void intro_load_state() {}
