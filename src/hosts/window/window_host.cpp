// SPDX-License-Identifier: MIT
// The window host. The emulated PC runs on a thread of its own under the
// player core (handoff.h is the core's host there); this thread owns every
// SDL object, pumps the window's events, hands keys to the core and
// presents each new picture once its retrace is due (the event loop,
// event_loop.h), with the renderer chosen for the display (renderer.h).
#include "hosts/window/window_host.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "hosts/player/player.h"
#include "hosts/window/counters.h"
#include "hosts/window/event_loop.h"
#include "hosts/window/handoff.h"
#include "hosts/window/renderer.h"
#include "os/os.h"

int window_host_play(const std::function<int()>& program, const WindowRun& run) {
  using namespace window;
  reset_counters();

  // The terminal's hang-up is watched from the start until the window is
  // gone: one that comes while the timeline is learnt or as the window
  // appears, before the event loop runs, still ends the run as a close does
  // (the loop reads it when it starts) rather than killing the program.
  struct HangupWatch {
    HangupWatch() { os::watch_hangup(); }
    ~HangupWatch() { os::stop_watching_hangup(); }
    HangupWatch(const HangupWatch&) = delete;
    HangupWatch& operator=(const HangupWatch&) = delete;
  } hangup_watch;

  // The shared pictures are too big for the stack.
  auto link = std::make_unique<Link>();
  // Without a test's tap the markers, text and end go to a listener that does nothing.
  machine::Observer no_tap;
  CountingTap tap(test_setup.tap != nullptr ? *test_setup.tap : no_tap);
  WindowPlayerHost host(*link, tap);
  player::Settings settings;
  settings.config.data_dir = run.data_dir;
  settings.start_time_given = run.start_time_given;
  settings.config.start_time = run.start_time;
  settings.program = program;
  settings.tap = &tap;
  // Learns the timeline: the whole show at full speed, a few hundredths of
  // a second. With --from or --loop, before the display is looked for, so
  // that a mistake in their times is told as one with or without a display.
  std::optional<player::Player> player;
  if (run.from_given || run.loop) {
    player.emplace(host, settings);
    uint64_t from_ns = 0;
    uint64_t to_ns = 0;
    std::string error;
    if (!player::resolve_span(player->timeline(), run.from_given ? &run.from : nullptr,
                              run.to_given ? &run.to : nullptr, run.loop, from_ns, to_ns, error)) {
      std::fprintf(stderr, "lumapraxis: %s (see lumapraxis --help)\n", error.c_str());
      return 64;
    }
    if (run.loop) player->command(player::Command::set_loop(from_ns, to_ns));
    if (run.from_given) player->command(player::Command::seek_to(from_ns));
  }

  Screen screen;
  bool bgra = false;
  if (!open_screen(screen, bgra)) return 2;
  picture_event = SDL_RegisterEvents(1);
  if (picture_event == static_cast<uint32_t>(-1)) picture_event = SDL_USEREVENT;
  screen.integer_scale = run.integer_scale;
  if (run.fullscreen && SDL_SetWindowFullscreen(screen.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
    SDL_ShowCursor(SDL_DISABLE);
  // Set before the machine's thread starts.
  link->bgra = bgra;
  if (!player) player.emplace(host, settings);
  if (run.say_start_time) {
    std::printf("start time %u; lumapraxis-record --start-time %u replays this run\n",
                player->start_time(), player->start_time());
    std::fflush(stdout);
  }
  if (run.paused) player->command(player::Command::of(player::Action::toggle_pause));
  if (run.speed != 1.0) player->command(player::Command::speed_set(run.speed));
  link->screenshot_dir = run.screenshot_dir;
  link->player = &*player;

  int status = 0;
  std::exception_ptr failure;
  drop_injected();
  running_host = &host;
  running_player = &*player;
  running = true;
  std::thread worker([&] {
    try {
      status = player->run();
    } catch (...) {
      // Handed to the caller once the window is gone.
      failure = std::current_exception();
    }
    link->finished = true;
    // Wakes the window's thread to end.
    SDL_Event e{};
    e.type = picture_event;
    SDL_PushEvent(&e);
  });

  event_loop(screen, *link);
  worker.join();
  running = false;
  running_player = nullptr;
  running_host = nullptr;
  counters.fullscreen = (SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  close_screen(screen);

  if (failure) std::rethrow_exception(failure);
  // A close while the show plays ends it with 0 (the core's run says so);
  // a close during the hold of a failed ending keeps the show's status, as a key does.
  return status;
}

int window_host_run(const std::function<int()>& program, const std::string& data_dir) {
  WindowRun run;
  run.data_dir = data_dir;
  run.start_time_given = window::test_setup.start_time != 0;
  run.start_time = window::test_setup.start_time;
  return window_host_play(program, run);
}
