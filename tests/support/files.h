// SPDX-License-Identifier: MIT
// Files for the tests: scratch folders, whole files read and written, and
// the show's own data files as the build made them.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace lp_test {

// The scratch folders this test process made; removed when it exits.
inline std::vector<std::filesystem::path>& scratch_dirs_made() {
  static std::vector<std::filesystem::path> dirs;
  return dirs;
}

// A fresh empty folder under the system's temporary folder, named after
// `name` and this test process. It is removed when the process exits, so
// test runs leave nothing behind.
inline std::filesystem::path scratch_dir(const std::string& name) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lp_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<std::filesystem::path>& made = scratch_dirs_made();
  if (made.empty()) {
    // Registered after the list exists, so it runs before the list is destroyed.
    std::atexit([] {
      for (const std::filesystem::path& d : scratch_dirs_made()) {
        std::error_code ignored;
        std::filesystem::remove_all(d, ignored);
      }
    });
  }
  made.push_back(dir);
  return dir;
}

// Writes `bytes` as the whole file at `path`.
inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The whole file at `path` (empty when it cannot be read).
inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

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

// Every name below `dir` relative to it, folders and hidden files included,
// sorted: what a run left there.
inline std::vector<std::string> files_below(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& e :
       std::filesystem::recursive_directory_iterator(dir))
    names.push_back(e.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace lp_test
