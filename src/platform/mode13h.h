// SPDX-License-Identifier: MIT
// The picture of mode 13h in numbers: its size and the size of its palette.
// The one definition the show, the emulated adapter, the machine interface,
// the hosts and the tools share.
#pragma once
#include <cstdint>

// 320 columns by 200 rows, one byte a pixel, row-major.
constexpr int16_t SCREEN_WIDTH = 320;
constexpr int16_t SCREEN_HEIGHT = 200;
// Bytes of one whole frame (display memory or a frame in RAM).
constexpr uint16_t FRAME_BYTES = 64000;
// Bytes of one palette: 256 entries of (red, green, blue), each 0..63.
constexpr uint16_t DAC_BYTES = 768;
