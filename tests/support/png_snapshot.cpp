// Scanouts widened to RGB and written by the programs' PNG writer.
#include "support/png_snapshot.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/png_file.h"

namespace png_snapshot {

std::string folder() {
  const char* dir = std::getenv("LP_SNAPSHOT_DIR");
  return dir != nullptr ? std::string(dir) : std::string();
}

bool write_scanout(const std::string& path, const machine::Scanout& s) {
  constexpr int WIDTH = 320;
  constexpr int HEIGHT = 200;
  std::vector<uint8_t> rgb(static_cast<size_t>(WIDTH) * HEIGHT * 3);
  machine::scanout_to_rgb(s, rgb.data());
  std::string error;
  return app::write_png_file(path, WIDTH, HEIGHT, rgb.data(), error);
}

}  // namespace png_snapshot
