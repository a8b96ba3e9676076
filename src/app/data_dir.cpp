// SPDX-License-Identifier: MIT
// Finding the data folder: the order is in data_dir.h and, for users, in the manual pages.
#include "app/data_dir.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "os/os.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// The show's first read; a folder without it cannot play the show.
bool holds_data(const std::string& dir) {
  std::error_code ec;
  return fs::is_regular_file(os::u8path(dir) / "MAIN.FNT", ec);
}

// The first of `candidates` that holds the data, each noted as tried.
DataLookup first_holding(std::initializer_list<std::string> candidates) {
  DataLookup lookup;
  for (const std::string& dir : candidates) {
    if (dir.empty()) continue;
    lookup.tried.push_back(dir);
    if (holds_data(dir)) {
      lookup.dir = dir;
      break;
    }
  }
  return lookup;
}

}  // namespace

DataLookup find_data_dir(const DataPlaces& places) {
  if (!places.explicit_dir.empty()) return first_holding({places.explicit_dir});
  if (!places.env_dir.empty()) return first_holding({places.env_dir});
  std::string installed;
  if (!places.program_dir.empty()) {
    installed = (os::u8path(places.program_dir).parent_path() / "share" / "lumapraxis").string();
  }
  return first_holding({places.current_dir, places.program_dir, installed});
}

DataPlaces data_places(const std::string& explicit_dir, const char* argv0) {
  DataPlaces places;
  places.explicit_dir = explicit_dir;
  const char* env = std::getenv("LUMAPRAXIS_DATA");
  if (env != nullptr) places.env_dir = env;
  places.current_dir = std::string(".");
  const fs::path self = os::program_path(argv0);
  if (self.has_parent_path()) places.program_dir = self.parent_path().string();
  return places;
}

std::string data_dir_error(const DataLookup& lookup) {
  std::string line = "cannot find the data files (MAIN.FNT and data.001..006); looked in: ";
  for (size_t i = 0; i < lookup.tried.size(); ++i) {
    if (i > 0) line += ", ";
    line += lookup.tried[i];
  }
  return line;
}

const char* data_dir_help() {
  return "  The data files are looked for in the first of: --data DIR, else\n"
         "  $LUMAPRAXIS_DATA, else the current folder when it holds MAIN.FNT,\n"
         "  else the program's own folder, else ../share/lumapraxis beside it.\n";
}

}  // namespace app
