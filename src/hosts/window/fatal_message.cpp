// SPDX-License-Identifier: MIT
// The window program's last word: standard error, and a message box when
// nobody reads standard error.
#include "hosts/window/fatal_message.h"

#include <SDL.h>

#include <cstdio>

#include "os/os.h"

namespace window {

void say_fatal(const std::string& line) {
  std::fprintf(stderr, "lumapraxis: %s\n", line.c_str());
  // SDL shows a message box without being started, with no display of its
  // own yet: the one thing it can do when the display failed.
  if (!os::stderr_is_attached())
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "lumapraxis", line.c_str(), nullptr);
}

}  // namespace window
