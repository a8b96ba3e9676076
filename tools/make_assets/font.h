// SPDX-License-Identifier: MIT
// The title font: text art in, MAIN.FNT cells out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace assets {

// A glyph of MAIN.FNT: 20 rows of 16 cells, one byte a cell, row by row.
constexpr int GLYPH_COLUMNS = 16;
constexpr int GLYPH_ROWS = 20;
constexpr int GLYPH_BYTES = GLYPH_COLUMNS * GLYPH_ROWS;
// The two cell values the show draws; every other value is left transparent.
constexpr uint8_t CELL_BODY = ' ';       // drawn in colour 1
constexpr uint8_t CELL_HIGHLIGHT = 'O';  // drawn in colour 2

// Reads the font's text art ("#" body, "o" highlight, "." clear) and returns
// the 8320 cell bytes of MAIN.FNT, letters A..Z in order.
std::vector<uint8_t> read_font(const std::string& path);
// The cell at row r, column k of letter `ch` (A..Z) in the MAIN.FNT bytes.
inline uint8_t font_cell(const std::vector<uint8_t>& font, char ch, int r, int k) {
  return font[static_cast<size_t>((ch - 'A') * GLYPH_BYTES + r * GLYPH_COLUMNS + k)];
}

}  // namespace assets
