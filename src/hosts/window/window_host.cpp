// The window host. The emulated PC runs on a thread of its own under the
// player core (handoff.h is the core's host there); this thread owns every
// SDL object, pumps the window's events, hands keys to the core and
// presents each new picture once its retrace is due (the event loop,
// event_loop.h), with the renderer chosen for the display (renderer.h).
#include "hosts/window/window_host.h"

#include <SDL.h>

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

int window_host_play(const std::function<int()>& program, const WindowRun& run) {
  using namespace window;
  reset_counters();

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
  // Constructed, it learns the timeline: the whole show at full speed, a
  // few hundredths of a second. With --from that comes first, so that a
  // moment the show lacks is told before the window opens; without, the
  // show runs only once a window is open.
  std::optional<player::Player> made;
  uint64_t from_ns = 0;
  if (run.from_given) {
    const player::Timeline& timeline = made.emplace(host, settings).timeline();
    if (!player::time_in_timeline(timeline, run.from_scene, run.from_offset_ns, from_ns)) {
      std::fprintf(stderr,
                   "lumapraxis: --from: the show has no scene \"%s\" (see lumapraxis --help)\n",
                   run.from_scene.c_str());
      return 64;
    }
    if (from_ns > timeline.end_ns) {
      std::fprintf(stderr, "lumapraxis: --from: %s is after the end of the show (%s, %s s)\n",
                   run.from_text.c_str(), player::moment_text(timeline, timeline.end_ns).c_str(),
                   player::moment_seconds(timeline, timeline.end_ns).c_str());
      return 64;
    }
  }

  Screen screen;
  bool bgra = false;
  if (!open_screen(screen, bgra)) return 2;
  player::Player& player = made.has_value() ? *made : made.emplace(host, settings);
  picture_event = SDL_RegisterEvents(1);
  if (picture_event == static_cast<uint32_t>(-1)) picture_event = SDL_USEREVENT;
  screen.integer_scale = run.integer_scale;
  if (run.fullscreen && SDL_SetWindowFullscreen(screen.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
    SDL_ShowCursor(SDL_DISABLE);
  link->bgra = bgra;
  if (run.from_given)
    player.command(player::Command{player::Action::seek_to, static_cast<int64_t>(from_ns)});
  if (run.say_start_time) {
    std::printf("start time %u; lumapraxis-record --start-time %u replays this run\n",
                player.start_time(), player.start_time());
    std::fflush(stdout);
  }
  if (run.paused) player.command(player::Command{player::Action::toggle_pause, 0});
  link->player = &player;

  int status = 0;
  std::exception_ptr failure;
  drop_injected();
  running_host = &host;
  running_player = &player;
  running = true;
  std::thread worker([&] {
    try {
      status = player.run();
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
  return link->closing.load() ? 0 : status;
}

int window_host_run(const std::function<int()>& program, const std::string& data_dir) {
  WindowRun run;
  run.data_dir = data_dir;
  run.start_time_given = window::test_setup.start_time != 0;
  run.start_time = window::test_setup.start_time;
  return window_host_play(program, run);
}
