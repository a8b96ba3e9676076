// The Astronomy scene.
#include "scenes/astronomy.h"

void astronomy_scene() {}

void astronomy_load_state() {}
