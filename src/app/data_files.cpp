// The data folder, listed once and matched as DOS matches names.
#include "app/data_files.h"

#include <strings.h>

#include <filesystem>

namespace app {

namespace {

// For each data file, the path in `folder` that matches it, or "".
std::vector<std::string> match(const std::string& folder) {
  std::vector<std::string> found(std::size(DATA_FILES));
  std::error_code ec;
  for (const std::filesystem::directory_entry& e :
       std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    for (size_t i = 0; i < found.size(); ++i)
      if (strcasecmp(name.c_str(), DATA_FILES[i]) == 0 && e.is_regular_file(ec))
        found[i] = e.path().string();
  }
  return found;
}

}  // namespace

std::vector<std::string> data_file_paths(const std::string& folder) {
  std::vector<std::string> paths;
  for (const std::string& p : match(folder))
    if (!p.empty()) paths.push_back(p);
  return paths;
}

std::vector<std::string> missing_data_files(const std::string& folder) {
  const std::vector<std::string> found = match(folder);
  std::vector<std::string> missing;
  for (size_t i = 0; i < found.size(); ++i)
    if (found[i].empty()) missing.push_back(DATA_FILES[i]);
  return missing;
}

}  // namespace app
