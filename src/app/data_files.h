// SPDX-License-Identifier: MIT
// The seven files the show reads from its data folder, named once for every program.
#pragma once
#include <string>
#include <vector>

namespace app {

// Their names as the show asks for them; DOS takes any case of a name.
constexpr const char* DATA_FILES[] = {"MAIN.FNT", "data.001", "data.002", "data.003",
                                      "data.004", "data.005", "data.006"};

// The paths in `folder` the show would open as its data files (a name in any case).
std::vector<std::string> data_file_paths(const std::string& folder);
// The data files `folder` lacks (nothing there in any case of the name), in the order above.
std::vector<std::string> missing_data_files(const std::string& folder);
// What is wrong with the data files that are there, one phrase each ("data.003 is a
// folder, not a file"): something other than a regular file in a data file's place,
// or a MAIN.FNT whose size is not the font's (which the show reads without a word).
std::vector<std::string> data_file_faults(const std::string& folder);

}  // namespace app
