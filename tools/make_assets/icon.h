// SPDX-License-Identifier: MIT
// The program's icon for the desktop: pixel art from assets/icon, written
// in the hicolor theme's layout.
#pragma once
#include <string>

namespace assets {

// Writes ICON_DIR/hicolor/NxN/apps/lumapraxis.png for N = 16, 32, 48, 64,
// 128 and 256, each an exact whole-number enlargement of the 16- or
// 32-pixel art, and ICON_DIR/hicolor/scalable/apps/lumapraxis.svg, one
// square a pixel of the 32-pixel art; ICON_DIR/lumapraxis.ico, those PNGs
// in one Windows icon file; ICON_DIR/window_icon_rgb.inc, the 32-pixel
// art's RGB bytes as C++ initializers for the window program; and the web
// page's ICON_DIR/web/icon-192.png, icon-512.png and icon-maskable-512.png
// (the art within a launcher's safe circle).
void write_icons(const std::string& asset_dir, const std::string& icon_dir);

}  // namespace assets
