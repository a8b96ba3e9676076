// SPDX-License-Identifier: MIT
// The --help paragraph that says which options need which, made from the
// option table's `needs` rules.
#include <gtest/gtest.h>

#include <string>

#include "app/options_table.h"

namespace {

TEST(NeedsHelp, GroupsTheOptionsOfEachRuleInTheTablesOrder) {
  const app::OptionWords options[] = {
      {"video", 0, "FILE", "a video", "needs a file"},
      {"fps", 0, "N", "its rate", "needs a rate", false, "video"},
      {"size", 0, "WxH", "its size", "needs a size", false, "video shot"},
      {"speed", 0, "F", "its pace", "needs a speed", false, "video"},
      {"secret", 0, "FD", nullptr, "needs a descriptor", false, "video"},
      {"jobs", 0, "N", "its parts", "needs a number", false, "video"},
      {"shot", 0, "TIME", "a picture", "needs a time"},
      {"prefix", 0, "P", "its name", "needs a prefix", false, "shot"},
  };
  // One line of at most 75 columns at a time; the hidden option is left out.
  std::string text = app::needs_help(options);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 75u) << text;
  for (char& c : text)
    if (c == '\n') c = ' ';
  EXPECT_EQ(text,
            "An option that only shapes an output needs that output: --fps, --speed and "
            "--jobs need --video, --size needs --video or --shot, --prefix needs --shot; "
            "given alone it is a mistake (status 64), not ignored. ");
}

TEST(NeedsHelp, NothingWhenNoOptionNeedsAnother) {
  const app::OptionWords options[] = {
      {"video", 0, "FILE", "a video", "needs a file"},
      {"secret", 0, "FD", nullptr, "needs a descriptor", false, "video"},
  };
  EXPECT_EQ(app::needs_help(options), "");
}

}  // namespace
