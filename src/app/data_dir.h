// SPDX-License-Identifier: MIT
// Finding the folder of the show's data files (MAIN.FNT, data.001..006),
// the same way for every program: an explicit folder, the environment, the
// current folder, the program's own folder (the build tree), then the
// installed tree beside the program's folder.
#pragma once
#include <string>
#include <vector>

namespace app {

// What the programs know when they look: each may be empty.
struct DataPlaces {
  std::string explicit_dir;  // --data DIR
  std::string env_dir;       // $LUMAPRAXIS_DATA
  std::string current_dir;   // the current folder
  std::string program_dir;   // the folder holding the running program
};

// The outcome of a look: the folder found (empty when none) and every
// place looked in, in order.
struct DataLookup {
  std::string dir;
  std::vector<std::string> tried;
};

// The data folder for `places`. An explicit folder or the environment's is
// taken at the user's word: only it is looked in. Otherwise the current
// folder when it holds MAIN.FNT, then the program's folder, then
// PROGRAM/../share/lumapraxis.
DataLookup find_data_dir(const DataPlaces& places);

// The places of the running program: `explicit_dir`, $LUMAPRAXIS_DATA, ".",
// and the folder of the running program (os::program_path).
DataPlaces data_places(const std::string& explicit_dir, const char* argv0);

// One line for a failed look: "cannot find the data files (MAIN.FNT and
// data.001..006); looked in: A, B, C".
std::string data_dir_error(const DataLookup& lookup);

// The lookup order for --help texts, one line each, indented by two blanks.
const char* data_dir_help();

}  // namespace app
