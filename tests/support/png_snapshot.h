// Pictures of what the emulated VGA shows, written as PNG files so that a
// person can look at a scene's frames.
#pragma once
#include <string>

#include "platform/machine.h"

namespace png_snapshot {

// The folder named by LP_SNAPSHOT_DIR, or empty when pictures are not wanted.
std::string folder();
// Writes what a scanout shows (through mask and DAC) as a PNG file; false on failure.
bool write_scanout(const std::string& path, const machine::Scanout& s);

}  // namespace png_snapshot
