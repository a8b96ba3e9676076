// SPDX-License-Identifier: MIT
// The title font: MAIN.FNT's cells from the text art under assets/font.
#include "font.h"

#include "sources.h"

namespace assets {

namespace {

constexpr int FONT_BYTES = 26 * GLYPH_BYTES;  // 8320, the whole of MAIN.FNT
// Differs from both CELL_BODY and CELL_HIGHLIGHT, so draw_title writes no pixel for it.
constexpr uint8_t CELL_CLEAR = '.';           // left transparent

}  // namespace

// Letter blocks may stand in any order in the art, since each is stored by its letter and not by
// its place in the file. `seen` catches a letter given twice here and a letter left out at the
// end.
std::vector<uint8_t> read_font(const std::string& path) {
  const std::vector<std::string> rows = read_text_art(path);
  std::vector<uint8_t> font(FONT_BYTES, 0);
  std::vector<bool> seen(26, false);
  size_t i = 0;
  while (i < rows.size()) {
    const std::string& head = rows[i];
    if (head.size() != 1 || head[0] < 'A' || head[0] > 'Z') {
      fail("expected a letter line in " + path + ", got '" + head + "'");
    }
    const int letter = head[0] - 'A';
    if (seen[static_cast<size_t>(letter)]) fail("letter " + head + " twice in " + path);
    seen[static_cast<size_t>(letter)] = true;
    // The block's last row is rows[i + 20], so that index must exist: with i = 0 the art needs at
    // least 21 lines.
    if (i + GLYPH_ROWS >= rows.size()) {
      fail("letter " + head + " is cut short in " + path);
    }
    for (int r = 0; r < GLYPH_ROWS; ++r) {
      const std::string& row = rows[i + 1 + static_cast<size_t>(r)];
      if (row.size() != GLYPH_COLUMNS) fail("letter " + head + ": a row is not 16 cells wide");
      for (int k = 0; k < GLYPH_COLUMNS; ++k) {
        uint8_t cell = 0;
        switch (row[static_cast<size_t>(k)]) {
          case '#':
            cell = CELL_BODY;
            break;
          case 'o':
            cell = CELL_HIGHLIGHT;
            break;
          case '.':
            cell = CELL_CLEAR;
            break;
          default:
            fail("letter " + head + ": unknown cell '" + row.substr(k, 1) + "'");
        }
        // Same layout as font_cell reads: letter B, row 2, column 3 lands at 320 + 32 + 3 = 355.
        font[static_cast<size_t>(letter * GLYPH_BYTES + r * GLYPH_COLUMNS + k)] = cell;
      }
    }
    // Steps over the letter line and its 20 rows, so the next line must be another letter.
    i += 1 + GLYPH_ROWS;
  }
  for (int l = 0; l < 26; ++l) {
    if (!seen[static_cast<size_t>(l)])
      fail(std::string("letter ") + static_cast<char>('A' + l) + " missing");
  }
  return font;
}

}  // namespace assets
