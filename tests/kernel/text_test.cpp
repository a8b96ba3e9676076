// SPDX-License-Identifier: MIT
// The three text renderers: ROM characters scaled up, the big font plain and
// as an overlay over old text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/frame.h"
#include "graphics/text.h"
#include "kernel_probe.h"
#include "platform/bios.h"

namespace {

using kernel_test::Probe;
using kernel_test::run_in_mode_13h;

// A small big-font file: A a diagonal pattern of " ", "O" and other cells,
// B all "O", C all " ", the other letters empty.
std::vector<uint8_t> test_font() {
  std::vector<uint8_t> font(FONT_FILE_BYTES, 0);
  for (int cell = 0; cell < FONT_GLYPH_BYTES; ++cell) {
    const int r = cell / 16, k = cell % 16;
    const int kind = (r + k) % 3;
    font[cell] = kind == 0 ? ' ' : kind == 1 ? 'O' : 'x';
    font[FONT_GLYPH_BYTES + cell] = 'O';
    font[2 * FONT_GLYPH_BYTES + cell] = ' ';
  }
  return font;
}

// Where the ROM font puts ink for `text` at (x, y) with `scale`, drawing
// only characters [from, to).
std::vector<uint8_t> rom_text_frame(int x, int y, const std::string& text, int scale, size_t from,
                                    size_t to, uint8_t colour, uint8_t ground) {
  std::vector<uint8_t> frame(FRAME_BYTES, ground);
  const uint8_t* rom = bios_rom_font();
  for (size_t i = from; i < to && i < text.size(); ++i) {
    const uint8_t code = static_cast<uint8_t>(text[i]);
    if (code >= 128) {
      continue;
    }
    for (int j = 0; j < 8; ++j) {
      for (int col = 0; col < 8; ++col) {
        if ((rom[code * 8 + j] & (0x80 >> col)) == 0) {
          continue;
        }
        for (int k = 0; k < scale; ++k) {
          for (int l = 0; l < scale; ++l) {
            const int px = x + 8 * scale * static_cast<int>(i) + col * scale + k;
            const int py = y + j * scale + l;
            if (px >= 0 && px < 320 && py >= 0 && py < 200) {
              frame[py * 320 + px] = colour;
            }
          }
        }
      }
    }
  }
  return frame;
}

TEST(Text, RomTextScalesAdvancesAndErasesWithColourZero) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    std::vector<uint8_t> frame(FRAME_BYTES, 0);
    const std::string text = "Hi!\x80Z";  // a code above 127 draws nothing but advances
    draw_rom_text(8, 16, 5, text.c_str(), 2, frame.data());
    EXPECT_EQ(frame, rom_text_frame(8, 16, text, 2, 0, text.size(), 5, 0));
    // Each character is 16x16 at scale 2: nothing below row 16 + 16.
    for (int i = 32 * 320; i < FRAME_BYTES; ++i) {
      ASSERT_EQ(frame[i], 0);
    }
    EXPECT_NE(frame, std::vector<uint8_t>(FRAME_BYTES, 0));

    draw_rom_text(8, 16, 0, text.c_str(), 2, frame.data());
    EXPECT_EQ(frame, std::vector<uint8_t>(FRAME_BYTES, 0));

    draw_rom_text(8, 16, 5, "", 3, frame.data());
    EXPECT_EQ(frame, std::vector<uint8_t>(FRAME_BYTES, 0));
  });
}

TEST(Text, RomTextDrawsAtMost128Characters) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    // Characters 125..127 land on the frame at x 0, 8 and 16; character 128
    // would land at 24 and is not drawn.
    const std::string text(131, 'W');
    std::vector<uint8_t> frame(FRAME_BYTES, 0);
    draw_rom_text(-1000, 50, 9, text.c_str(), 1, frame.data());
    EXPECT_EQ(frame, rom_text_frame(-1000, 50, text, 1, 125, 128, 9, 0));
    EXPECT_NE(frame, std::vector<uint8_t>(FRAME_BYTES, 0));
  });
}

TEST(Text, BigFontPlacesGlyphsInColoursOneAndTwo) {
  Probe probe;
  run_in_mode_13h(probe, [] {
    std::vector<uint8_t> font = test_font();
    font_glyphs = font.data();
    std::vector<uint8_t> frame(FRAME_BYTES, 200);
    draw_font_text(10, 20, "A b9B", frame.data());  // space, small letter, digit: empty cells
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        uint8_t expected = 200;
        const int r = y - 20, k = (x - 10) % 16, cell = (x - 10) / 16;
        if (r >= 0 && r < 20 && x >= 10) {
          if (cell == 0) {
            const int kind = (r + k) % 3;
            expected = kind == 0 ? 1 : kind == 1 ? 2 : 200;
          } else if (cell == 4) {
            expected = 2;
          }
        }
        ASSERT_EQ(frame[y * 320 + x], expected) << x << "," << y;
      }
    }

    // Without the font nothing is drawn, by either renderer.
    font_glyphs = nullptr;
    std::vector<uint8_t> untouched(FRAME_BYTES, 200);
    draw_font_text(10, 20, "ABC", untouched.data());
    EXPECT_EQ(untouched, std::vector<uint8_t>(FRAME_BYTES, 200));
    std::memset(vga_screen, 1, FRAME_BYTES);
    draw_overlay_text(0, 0, "ABC");
    EXPECT_TRUE(
        std::all_of(vga_screen, vga_screen + FRAME_BYTES, [](uint8_t b) { return b == 1; }));
  });
}

TEST(Text, OverlayPicksColoursByThePixelBeneath) {
  struct Case {
    uint8_t beneath;
    char cell;
    uint8_t shown;
  };
  const Case cases[] = {
      // beneath  cell  shown
      {0, ' ', 3},     {0, 'O', 4},  //
      {1, ' ', 7},     {1, 'O', 6},  //
      {2, ' ', 5},     {2, 'O', 8},  //
      {3, ' ', 3},     {3, 'O', 3},  // above 2: unchanged
      {255, ' ', 255}, {255, 'O', 255},
  };
  Probe probe;
  run_in_mode_13h(probe, [&] {
    std::vector<uint8_t> font = test_font();
    font_glyphs = font.data();
    for (const Case& c : cases) {
      std::memset(vga_screen, c.beneath, FRAME_BYTES);
      // B is all "O" cells, C all " " cells; a space between them.
      draw_overlay_text(100, 50, c.cell == 'O' ? "B B" : "C C");
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          const bool under_glyph =
              y >= 50 && y < 70 && ((x >= 100 && x < 116) || (x >= 132 && x < 148));
          ASSERT_EQ(vga_screen[y * 320 + x], under_glyph ? c.shown : c.beneath)
              << "beneath " << int(c.beneath) << " cell '" << c.cell << "' at " << x << "," << y;
        }
      }
    }
    font_glyphs = nullptr;
  });
}

}  // namespace
