// SPDX-License-Identifier: MIT
// The child the OS unit's tests start, the same program on every system:
//
//   lp_os_child [write FD TEXT] [cat PATH]...   writes TEXT to the descriptor
//                                               FD it was handed, then each
//                                               file's bytes to standard output
//   lp_os_child sleep SECONDS                   waits, for the deadlines
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  ::_setmode(::_fileno(stdout), _O_BINARY);
#endif
  for (int i = 1; i < argc; ++i) {
    const std::string what = argv[i];
    if (what == "sleep" && i + 1 < argc) {
      std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[++i])));
    } else if (what == "write" && i + 2 < argc) {
      const int fd = std::atoi(argv[++i]);
      const char* text = argv[++i];
      if (::write(fd, text, static_cast<unsigned>(std::strlen(text))) < 0) return 2;
    } else if (what == "cat" && i + 1 < argc) {
      std::FILE* f = std::fopen(argv[++i], "rb");
      if (f == nullptr) return 3;
      char buffer[256];
      size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) std::fwrite(buffer, 1, n, stdout);
      std::fclose(f);
    } else {
      return 1;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 4;
}
