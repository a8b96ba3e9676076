// Files for the tests: the show's own data files as the build made them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lp_test {

// MAIN.FNT from the build's data folder (8320 bytes: 26 glyphs of 20 rows
// of 16 cells); a missing or short file fails the test.
inline std::vector<uint8_t> read_main_font() {
  std::vector<uint8_t> font(8320, 0);
  const std::string path = std::string(LP_DATA_DIR) + "/MAIN.FNT";
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  if (f != nullptr) {
    EXPECT_EQ(std::fread(font.data(), 1, font.size(), f), font.size());
    std::fclose(f);
  }
  return font;
}

}  // namespace lp_test
