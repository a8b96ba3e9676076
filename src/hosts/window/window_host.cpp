// The window host. The emulated PC runs on a thread of its own (the
// hand-off, handoff.h); this thread owns every SDL object, pumps the
// window's events and presents each new scanout once its retrace is due
// (the event loop, event_loop.h), with the renderer chosen for the display
// (renderer.h).
#include "hosts/window/window_host.h"

#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "hosts/window/counters.h"
#include "hosts/window/event_loop.h"
#include "hosts/window/handoff.h"
#include "hosts/window/renderer.h"
#include "platform/machine.h"

int window_host_run(const std::function<int()>& program, const std::string& data_dir) {
  using namespace window;
  reset_counters();

  Screen screen;
  bool bgra = false;
  if (!open_screen(screen, bgra)) return 2;
  picture_event = SDL_RegisterEvents(1);
  if (picture_event == static_cast<uint32_t>(-1)) picture_event = SDL_USEREVENT;

  // The shared pictures are too big for the stack.
  auto link = std::make_unique<Link>();
  link->bgra = bgra;
  // Without a test's tap the markers, text and end go to a listener that does nothing.
  machine::Observer no_tap;
  WindowObserver observer(*link, test_setup.tap != nullptr ? *test_setup.tap : no_tap);
  running_observer = &observer;
  machine::Config config;
  config.data_dir = data_dir;
  config.host_calendar = test_setup.start_time == 0;
  if (test_setup.start_time != 0) config.start_time = test_setup.start_time;
  config.echo_stdout = true;

  int status = 0;
  std::exception_ptr failure;
  injected_inputs = 0;
  running = true;
  observer.start_clock();
  std::thread worker([&] {
    try {
      status = machine::run(config, observer, program);
    } catch (...) {
      // Handed to the caller once the window is gone.
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> hold(link->lock);
    link->finished = true;
  });

  event_loop(screen, *link);
  worker.join();
  running = false;
  running_observer = nullptr;
  counters.fullscreen = (SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  close_screen(screen);

  if (failure) std::rethrow_exception(failure);
  return link->closing.load() ? 0 : status;
}
