// SPDX-License-Identifier: MIT
// The scratch folder of the fuzz targets.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace fuzz {

namespace {

char g_dir[256];

// The folder and whatever the targets wrote into it go when the fuzzer ends.
void remove_scratch_dir() {
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
}

}  // namespace

const char* scratch_dir() {
  if (g_dir[0] == '\0') {
    struct stat st {};
    const char* base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    std::snprintf(g_dir, sizeof g_dir, "%s/lp_fuzz_XXXXXX", base);
    if (mkdtemp(g_dir) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit(remove_scratch_dir);
  }
  return g_dir;
}

void write_scratch_file(const char* name, const uint8_t* data, size_t size) {
  char path[512];
  std::snprintf(path, sizeof path, "%s/%s", scratch_dir(), name);
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    std::perror(path);
    std::abort();
  }
  if (size != 0 && std::fwrite(data, 1, size, f) != size) {
    std::perror(path);
    std::abort();
  }
  std::fclose(f);
}

}  // namespace fuzz
