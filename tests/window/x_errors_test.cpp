// SPDX-License-Identifier: MIT
// The window on a real X server (Xvfb, skipped without it): SDL wakes its
// event wait from the machine's thread with an X event sent to the window,
// which the server may take only once the window is gone. Such a BadWindow
// on X_SendEvent must not end the program (Xlib's default handler exits
// with status 1); the window host makes it harmless when it opens.
#include <gtest/gtest.h>

#if LP_TEST_X11
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "driver/demo.h"
#include "hosts/window/window_testing.h"

// Last: Xlib's macros (KeyPress ...) would clash with the player's names.
#include <X11/Xlib.h>

namespace {

bool have_xvfb() {
  return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

TEST(WindowOnX, ASendEventToAWindowGoneDoesNotEndTheProgram) {
  if (!have_xvfb()) GTEST_SKIP() << "needs Xvfb";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // -noreset: when its last client (the window) leaves, an X server resets
    // and for a moment takes no connection, which the late sender below
    // would meet under load.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-noreset",
           "-nolisten", "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  setenv("DISPLAY", (":" + number).c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  // All in a child of its own that ends with _exit: on a real X server the
  // system's display libraries keep buffers (libdbus) that a build with the
  // sanitizers would report as leaks at exit; the window host's own leaks
  // are the other tests' (the same code on SDL's dummy driver).
  EXPECT_EXIT(
      {
        // A window runs and closes, as the show's does.
        std::thread user([] {
          window_host_player_reaches([](const player::State& s) { return s.position_ns > 0; });
          window_host_inject(WindowInput::close);
        });
        const int status = window_host_run(
            [] {
              demo_load();
              return demo_main();
            },
            LP_DATA_DIR);
        user.join();
        if (status != 0) _exit(2);
        // A late wake-up: an event sent to a window that is no more.
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) _exit(3);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.format = 32;
        XSendEvent(display, 0x1fffff, False, NoEventMask, &e);
        XSync(display, False);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  unsetenv("SDL_VIDEODRIVER");
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
}

}  // namespace
#endif  // LP_TEST_X11
