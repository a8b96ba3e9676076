// SPDX-License-Identifier: MIT
// The PNG writer the programs share: a picture is written whole under its
// name or not at all.
#include "app/png_file.h"

#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

TEST(PngFile, ReplacesAFileWholeAndLeavesNothingElse) {
  const fs::path dir = lp_test::scratch_dir("png_file");
  const fs::path path = dir / "shot.png";
  lp_test::write_file(path, {1, 2, 3});
  const std::vector<uint8_t> rgb(320 * 200 * 3, 0x55);
  std::string error;
  ASSERT_TRUE(app::write_png_file(path.string(), 320, 200, rgb.data(), error)) << error;
  const std::vector<uint8_t> bytes = lp_test::read_file(path);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  EXPECT_EQ(lp_test::files_below(dir), std::vector<std::string>{"shot.png"});
  EXPECT_FALSE(
      app::write_png_file((dir / "no/such/folder.png").string(), 320, 200, rgb.data(), error));
  EXPECT_EQ(lp_test::files_below(dir), std::vector<std::string>{"shot.png"});
}

// On a full file system the write fails, the older file stays as it was and
// no temporary file is left.
TEST(PngFile, AFullFileSystemKeepsTheOlderFile) {
#ifndef __linux__
  GTEST_SKIP() << "a small file system to fill is mounted as a Linux tmpfs";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const fs::path small = lp_test::scratch_dir("png_full") / "small";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  lp_test::write_file(small / "shot.png", {1, 2, 3});
  // Noise does not compress, so the picture cannot fit in 4 KB.
  std::vector<uint8_t> rgb(320 * 200 * 3);
  uint32_t x = 1;
  for (uint8_t& b : rgb) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  std::string error;
  EXPECT_FALSE(app::write_png_file((small / "shot.png").string(), 320, 200, rgb.data(), error));
  EXPECT_EQ(lp_test::files_below(small), std::vector<std::string>{"shot.png"});
  EXPECT_TRUE(lp_test::read_file(small / "shot.png") == (std::vector<uint8_t>{1, 2, 3}));
  ::umount(small.c_str());
#endif
}

// A folder named with blanks and letters beyond ASCII (UTF-8 in the
// programs' strings): the picture lands there, replacing an older one.
TEST(PngFile, AFolderWithBlanksAndNonAsciiLettersTakesThePicture) {
  const fs::path dir =
      lp_test::scratch_dir("png_names") / fs::path(u8"Bilder \u00fcber \u0141\u00f3d\u017a");
  fs::create_directories(dir);
  const std::u8string name = (dir / u8"\u00e9t\u00e9 shot.png").u8string();
  const std::string path(name.begin(), name.end());
  const std::vector<uint8_t> rgb(320 * 200 * 3, 0x22);
  std::string error;
  ASSERT_TRUE(app::write_png_file(path, 320, 200, rgb.data(), error)) << error;
  ASSERT_TRUE(app::write_png_file(path, 320, 200, rgb.data(), error)) << error;
  EXPECT_EQ(lp_test::files_below(dir).size(), 1u);
  EXPECT_GT(lp_test::read_file(dir / u8"\u00e9t\u00e9 shot.png").size(), 8u);
}

}  // namespace
