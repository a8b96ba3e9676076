// SPDX-License-Identifier: MIT
// The data folder, listed once and matched as DOS matches names.
#include "app/data_files.h"

#include <strings.h>

#include <filesystem>

#include "graphics/text.h"
#include "os/os.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// For each data file, the path in `folder` that matches it (a regular file
// when one does), or "".
std::vector<std::string> match(const std::string& folder) {
  // Slot i belongs to DATA_FILES[i], and a slot left empty means no entry matched; callers rely on
  // both.
  std::vector<std::string> found(std::size(DATA_FILES));
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty loop, so all its files count as
  // absent instead of throwing.
  for (const fs::directory_entry& e : fs::directory_iterator(os::u8path(folder), ec)) {
    const std::string name = e.path().filename().string();
    // The first match takes the slot whatever its kind; a later one replaces it only if it is a
    // regular file. With a folder DATA.001 and a file data.001, the file wins in either order.
    for (size_t i = 0; i < found.size(); ++i)
      if (strcasecmp(name.c_str(), DATA_FILES[i]) == 0 &&
          (found[i].empty() || e.is_regular_file(ec)))
        found[i] = e.path().string();
  }
  return found;
}

// What a path that is not a regular file is, for messages.
const char* kind_of(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // status follows links, so a link to a folder reads as a folder, while a dangling one sets ec.
  if (ec) return "a symbolic link to nothing";
  switch (st.type()) {
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    default:
      return "not a regular file";
  }
}

}  // namespace

std::vector<std::string> data_file_paths(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code ec;
  // match may hand back a folder or device when nothing better has the name, hence the second
  // check.
  for (const std::string& p : match(folder))
    if (!p.empty() && fs::is_regular_file(os::u8path(p), ec)) paths.push_back(p);
  return paths;
}

std::vector<std::string> data_file_faults(const std::string& folder) {
  std::vector<std::string> faults;
  for (const std::string& p : match(folder)) {
    if (p.empty()) continue;
    const fs::path path = os::u8path(p);
    const std::string name = path.filename().string();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      faults.push_back(name + " is " + kind_of(path) + ", not a file");
      continue;
    }
    const uintmax_t bytes = fs::file_size(path, ec);
    // file_size returns the largest uintmax_t on failure, so without !ec that would be reported as
    // the size.
    if (strcasecmp(name.c_str(), DATA_FILES[0]) == 0 && !ec && bytes != FONT_FILE_BYTES)
      faults.push_back(name + " is " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                       ", not the " + std::to_string(FONT_FILE_BYTES) +
                       " of the show's font: the intro's big letters will be wrong or missing");
  }
  return faults;
}

std::vector<std::string> missing_data_files(const std::string& folder) {
  const std::vector<std::string> found = match(folder);
  std::vector<std::string> missing;
  // A folder named data.003 fills its slot and is not missing; data_file_faults reports it.
  for (size_t i = 0; i < found.size(); ++i)
    if (found[i].empty()) missing.push_back(DATA_FILES[i]);
  return missing;
}

}  // namespace app
