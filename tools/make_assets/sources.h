// SPDX-License-Identifier: MIT
// Readers for the picture sources under assets/: palette tables, text art
// and shape lists.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "raster.h"

namespace assets {

// A palette table and the role names given to its entries.
struct PaletteTable {
  Palette colours{};
  std::map<std::string, int> names;
};

// Reads a palette table. Lines (";" starts a comment):
//   set I R G B [name]              entry I, components 0..63
//   ramp I J R0 G0 B0 R1 G1 B1 [name]  entries I..J blended from one colour to the other
// A name stands for the first entry; "name+k" in shape lists for the k-th after it.
PaletteTable read_palette(const std::string& path);

// The rows of a text-art file: every line that is not empty and does not
// start with ";" (rows are returned as written).
std::vector<std::string> read_text_art(const std::string& path);

// Paints a shape list onto `img`. Commands, one a line; a line starting with
// a blank continues the previous one; C is an entry number or a palette name:
//   fill C
//   rect C X0 Y0 X1 Y1
//   ramp C0 C1 X0 Y0 X1 Y1          rows X0..X1 x Y0..Y1 in bands C0..C1
//   ellipse C CX CY RX RY
//   poly C x,y x,y ...
//   rough C AMOUNT LEVELS SEED x,y ...   closed outline with a natural edge
//   line C x,y x,y ...
//   river C AMOUNT LEVELS SEED x,y ...   open course with natural bends
//   art FILE X Y                     text art with its top left at X, Y: lines
//                                    "key CHAR COLOUR" give each character its colour,
//                                    the other lines are rows of pixels, "." clear
//   only C                           later shapes paint only over colour C
//   only any                         ... over every colour again
// Offsets DX, DY shift every coordinate (for pictures placed in a bigger one).
void paint_shapes(Image& img, const std::string& path, const PaletteTable& pal, int dx = 0,
                  int dy = 0);

// Looks up a colour written as a number, a palette name or "name+k".
int colour_of(const std::string& word, const PaletteTable& pal);

// Stops the tool with a message on standard error (bad or missing source).
[[noreturn]] void fail(const std::string& message);

}  // namespace assets
