// Pictures of single scanouts for people to look at: written as binary PPM
// into the folder named by LP_SHOT_DIR, nothing when it is unset. Used by
// the Intro and Chemistry tests.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace ppm_shot {

inline void write(const machine::Scanout& s, const char* name) {
  const char* dir = std::getenv("LP_SHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  std::vector<uint8_t> rgb(64000 * 3);
  machine::scanout_to_rgb(s, rgb.data());
  const std::string path = std::string(dir) + "/" + name + ".ppm";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fprintf(f, "P6\n320 200\n255\n");
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
  }
}

}  // namespace ppm_shot
