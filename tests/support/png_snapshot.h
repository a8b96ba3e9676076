// Pictures of what the emulated VGA shows, written as PNG files so that a
// person can look at a scene's frames. Used by the scene tests.
#pragma once
#include <string>

#include "platform/machine.h"

namespace png_snapshot {

// The folder named by LP_SNAPSHOT_DIR, or empty when pictures are not wanted.
std::string folder();
// Writes 320x200 RGB pixels (3 bytes each) as a PNG file; false on failure.
bool write_rgb(const std::string& path, const unsigned char* rgb);
// Writes what a scanout shows (through mask and DAC) as a PNG file.
bool write_scanout(const std::string& path, const machine::Scanout& s);

}  // namespace png_snapshot
