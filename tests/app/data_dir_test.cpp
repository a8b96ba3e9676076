// SPDX-License-Identifier: MIT
// The data folder lookup: one row per place, with the places before it
// empty or missing the data, and the places looked in when none holds it.
#include "app/data_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/env.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// A folder given by the user: not given, given without the data, given with it.
enum Given { none, empty, full };

// One lookup case. The strings in found and tried are keys of the dirs map in the test below, not
// paths, so a new row may name only keys that exist there.
struct Row {
  const char* what;
  Given explicit_dir, env_dir;
  bool current_holds, program_holds, installed_holds;
  const char* found;               // the place found, or "" for none
  std::vector<const char*> tried;  // the places looked in, in order
};

TEST(DataDir, LooksInTheDocumentedOrder) {
  // A prefix laid out as installed, plus folders for the other places.
  const fs::path root = lp_test::scratch_dir("data_dir");
  const fs::path bin = root / "prefix" / "bin";
  // The installed place is spelled through "..", starting from the program's own folder, so paths
  // are compared in normalised form further down.
  const std::map<std::string, fs::path> dirs = {
      {"explicit", root / "given"},
      {"env", root / "env"},
      {"current", root / "current"},
      {"program", bin},
      {"installed", bin / ".." / "share" / "lumapraxis"},
  };
  for (const auto& [key, dir] : dirs) fs::create_directories(dir);
  // Makes a place hold the data or not by creating or removing a one-byte MAIN.FNT. Removing a
  // file that is already absent is no error, so rows can come in any order.
  const auto hold = [&](const char* key, bool holds) {
    const fs::path font = dirs.at(key) / "MAIN.FNT";
    if (holds) {
      lp_test::write_file(font, {0});
    } else {
      fs::remove(font);
    }
  };

  const Row rows[] = {
      {"explicit wins over all", full, full, true, true, true, "explicit", {"explicit"}},
      {"explicit is never passed over", empty, full, true, true, true, "", {"explicit"}},
      {"environment", none, full, true, true, true, "env", {"env"}},
      {"environment is never passed over", none, empty, true, true, true, "", {"env"}},
      {"current folder", none, none, true, true, true, "current", {"current"}},
      {"program folder", none, none, false, true, true, "program", {"current", "program"}},
      {"installed tree",
       none,
       none,
       false,
       false,
       true,
       "installed",
       {"current", "program", "installed"}},
      {"none", none, none, false, false, false, "", {"current", "program", "installed"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // All five places are set again for each row, so no font file survives from the row before.
    // Here none and empty both remove the font; they differ only in whether the folder is passed
    // to the lookup below.
    hold("explicit", row.explicit_dir == full);
    hold("env", row.env_dir == full);
    hold("current", row.current_holds);
    hold("program", row.program_holds);
    hold("installed", row.installed_holds);
    app::DataPlaces places;
    if (row.explicit_dir != none) places.explicit_dir = dirs.at("explicit").string();
    if (row.env_dir != none) places.env_dir = dirs.at("env").string();
    places.current_dir = dirs.at("current").string();
    // No field is filled for the installed tree: the lookup has to reach prefix/share/lumapraxis
    // from prefix/bin by itself.
    places.program_dir = bin.string();

    const app::DataLookup lookup = app::find_data_dir(places);
    const std::string found = *row.found != '\0' ? dirs.at(row.found).string() : "";
    EXPECT_EQ(fs::path(lookup.dir).lexically_normal(), fs::path(found).lexically_normal());
    // A fatal check, because the loop below indexes both lists by the row's size; a mismatch ends
    // the whole test, later rows included.
    ASSERT_EQ(lookup.tried.size(), row.tried.size());
    for (size_t i = 0; i < row.tried.size(); ++i) {
      EXPECT_EQ(fs::path(lookup.tried[i]).lexically_normal(),
                dirs.at(row.tried[i]).lexically_normal());
    }
  }
}

TEST(DataDir, TheErrorNamesEveryPlaceLookedIn) {
  app::DataLookup lookup;
  // Filled by hand, so the message is tested without touching the disk; the places must appear in
  // this order, joined by a comma and a space.
  lookup.tried = {".", "/opt/lp/bin", "/opt/lp/share/lumapraxis"};
  EXPECT_EQ(app::data_dir_error(lookup),
            "cannot find the data files (MAIN.FNT and data.001..006); looked in: ., /opt/lp/bin, "
            "/opt/lp/share/lumapraxis");
}

TEST(DataDir, TheRunningProgramsPlacesComeFromItsOwnFolder) {
  lp_test::set_env("LUMAPRAXIS_DATA", "/somewhere/else");
  const app::DataPlaces places = app::data_places("given", nullptr);
  lp_test::unset_env("LUMAPRAXIS_DATA");
  EXPECT_EQ(places.explicit_dir, "given");
  EXPECT_EQ(places.env_dir, "/somewhere/else");
  EXPECT_EQ(places.current_dir, ".");
  // This test program's own folder, however the system tells it.
#ifdef _WIN32
  constexpr const char* SELF = "test_app.exe";
#else
  constexpr const char* SELF = "test_app";
#endif
  EXPECT_TRUE(fs::is_regular_file(fs::path(places.program_dir) / SELF)) << places.program_dir;
}

}  // namespace
