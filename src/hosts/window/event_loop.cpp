// SPDX-License-Identifier: MIT
// The window's event loop: window events, the player's keys and the
// window's own actions (screenshot, fullscreen, integer scale, quit), injected test
// inputs, and presents paced to the display's refresh.
#include "hosts/window/event_loop.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "app/options_table.h"
#include "app/png_file.h"
#include "hosts/player/osd.h"
#include "hosts/window/counters.h"
#include "hosts/window/keymap.h"
#include "os/os.h"

namespace window {

namespace {

// Switches between the window and the whole desktop, hiding the cursor on the desktop.
void set_fullscreen(Screen& screen, bool full) {
  if (SDL_SetWindowFullscreen(screen.window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
    SDL_ShowCursor(full ? SDL_DISABLE : SDL_ENABLE);
}

bool is_fullscreen(Screen& screen) {
  return (SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

// Turns the inputs fed by window_host_inject into events in SDL's queue, so
// they take the same way as the user's.
void push_injected() {
  for (const Injected& in : take_injected()) {
    SDL_Event e{};
    if (in.mark != 0) {
      e.type = picture_event;
      e.user.code = static_cast<Sint32>(in.mark);
    } else if (in.close) {
      e.type = SDL_QUIT;
    } else {
      e.type = SDL_KEYDOWN;
      e.key.state = SDL_PRESSED;
      e.key.keysym.scancode = scancode_of(in.key);
      e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
      e.key.keysym.mod = static_cast<Uint16>((in.alt ? KMOD_LALT : KMOD_NONE) |
                                             (needs_shift(in.key) ? KMOD_LSHIFT : KMOD_NONE));
      e.key.timestamp = SDL_GetTicks();
      SDL_PushEvent(&e);
      // And its release, as a keyboard sends it.
      e.type = SDL_KEYUP;
      e.key.state = SDL_RELEASED;
    }
    SDL_PushEvent(&e);
  }
}

// False while the window is hidden or minimised.
bool visible(const Screen& screen) {
  return (SDL_GetWindowFlags(screen.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

// Where a screenshot named `name` goes without --screenshot-dir: the
// current folder, or where that cannot be written (a program started from
// the Windows Start menu runs in its install folder) the user's
// Pictures\lumapraxis, made when missing.
std::string screenshot_path(const std::string& name) {
  if (os::write_access(".") == 0) return name;
  const std::filesystem::path pictures = os::pictures_folder();
  if (pictures.empty()) return name;
  const std::filesystem::path folder = pictures / "lumapraxis";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return (folder / name).string();
}

// Writes the picture shown as a PNG into `dir` (empty: screenshot_path),
// under the name the recorder gives its shot of the same moment, with the
// recorder's writer (so the bytes are the same), and says where, or why
// not, on standard output (standard error) and on the display.
void screenshot(player::Player& player, const std::string& dir) {
  player::Shot shot;
  if (!player.shot(shot)) return;
  const auto say = [&player](const std::string& text) {
    record_notice(text);
    player.notice(text);
  };
  const std::string path = dir.empty() ? screenshot_path(shot.name) : dir + "/" + shot.name;
  std::string error;
  if (!app::write_png_file(path, SCREEN_WIDTH, SCREEN_HEIGHT, shot.rgb.data(), error)) {
    std::fprintf(stderr, "lumapraxis: screenshot: %s\n", app::printable(error).c_str());
    say("screenshot failed: " + error);
    return;
  }
  std::printf("screenshot %s\n", app::printable(path).c_str());
  std::fflush(stdout);
  say("screenshot " + path);
}

// State of the event loop between events.
struct LoopState {
  bool closed = false;  // the user closed the window
  // A quit key went down: the window closes when it comes up (or focus goes,
  // or a second passes), so that whoever sent the press can send the
  // release to a window that is still there (xdotool fails otherwise).
  SDL_Scancode quit_key = SDL_SCANCODE_UNKNOWN;
  uint32_t quit_at = 0;   // SDL's time of the press
  bool dirty = true;      // the window must be drawn again even without a new picture
  bool reset = false;     // the renderer lost its textures
  bool picture = false;   // the machine's thread said a new picture is there
  bool dragging = false;  // the left button went down on the time bar and is held
  bool pressed = false;   // the left button went down on the picture and is held ...
  int pressed_x = 0;      // ... there, in the window's points
  int pressed_y = 0;
  bool moved = false;         // ... and the pointer moved away since: a drag, not a click
  bool click_paused = false;  // paused before the first click of a double click ...
  uint64_t click_at_ns = 0;   // ... at this moment
  int pointed = -1;           // the palette entry under the pointer
  uint32_t shown_at = 0;      // SDL's time of the last motion that showed the display
};

// How long a quit key's release is waited for.
constexpr uint32_t QUIT_RELEASE_MS = 1000;

// How often the pointer's motion tells the player to show the display.
constexpr uint32_t SHOW_EVERY_MS = 250;

// The emulated time the seek wheel moves by.
constexpr int64_t WHEEL_SEEK_NS = 5000000000;

// A point of the window in the drawable's pixels (more of them on a HiDPI display).
void to_drawable(const Screen& screen, int x, int y, int& dx, int& dy, int& ow, int& oh) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(screen.window, &ww, &wh);
  SDL_GetRendererOutputSize(screen.renderer, &ow, &oh);
  dx = ww > 0 ? x * ow / ww : x;
  dy = wh > 0 ? y * oh / wh : y;
}

// True when the display shows its time bar and (x, y) of the drawable is on
// it (or just above or below the thin rail, where a finger or a pointer lands).
bool on_time_bar(const Screen& screen, int x, int y, int ow, int oh) {
  if (!screen.osd.visible || !screen.osd.bar) return false;
  player::OsdRect r = player::time_bar_rail(ow, oh);
  r.y -= r.h;
  r.h *= 3;
  return r.contains(x, y);
}

// Seeks to where x of the drawable lies along the time bar.
void seek_on_bar(Link& link, int x, int ow, int oh) {
  const player::OsdRect r = player::time_bar_rail(ow, oh);
  const int64_t along = std::clamp(x - r.x, 0, std::max(r.w, 1));
  const int64_t total = static_cast<int64_t>(link.player->state().total_ns);
  link.player->command(
      player::Command::seek_to(static_cast<uint64_t>(total / std::max(r.w, 1) * along)));
}

// A press and release within this many points of each other is a click; further, a drag.
constexpr int CLICK_SLOP = 4;

// The mouse: a click pauses or plays, a double click toggles fullscreen
// instead and leaves the moment where it was, a drag on the picture does
// nothing, the time bar takes clicks and drags, the wheel seeks, and over
// the palette panel the pointer names the entry under it.
void handle_mouse(const SDL_Event& e, Screen& screen, Link& link, LoopState& state) {
  int x = 0, y = 0, ow = 0, oh = 0;
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button != SDL_BUTTON_LEFT) break;
      to_drawable(screen, e.button.x, e.button.y, x, y, ow, oh);
      if (on_time_bar(screen, x, y, ow, oh)) {
        state.dragging = true;
        seek_on_bar(link, x, ow, oh);
      } else if (!screen.osd.palette_dac.empty() &&
                 player::swatch_at(ow, oh, x, y, screen.osd.picture) >= 0) {
        // A click on a swatch names it, as pointing does.
      } else {
        // The click is taken when the button comes up where it went down.
        state.pressed = true;
        state.moved = false;
        state.pressed_x = e.button.x;
        state.pressed_y = e.button.y;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT) break;
      state.dragging = false;
      if (!state.pressed || state.moved) {
        state.pressed = false;
        break;
      }
      state.pressed = false;
      if (!screen.osd.help.empty()) {
        // A click closes the key list, as a key does, and does nothing else.
        link.player->command(player::Command::of(player::Action::help));
      } else if (e.button.clicks >= 2 && e.button.clicks % 2 == 0) {
        // The first click paused or played: undo it, back to its moment.
        link.player->command(player::Command::of(player::Action::toggle_pause));
        if (state.click_paused) link.player->command(player::Command::seek_to(state.click_at_ns));
        set_fullscreen(screen, !is_fullscreen(screen));
        state.dirty = true;
      } else {
        const player::State before = link.player->state();
        state.click_paused = before.paused;
        state.click_at_ns = before.position_ns;
        link.player->command(player::Command::of(player::Action::toggle_pause));
      }
      break;
    case SDL_MOUSEMOTION: {
      if (state.pressed && (std::abs(e.motion.x - state.pressed_x) > CLICK_SLOP ||
                            std::abs(e.motion.y - state.pressed_y) > CLICK_SLOP))
        state.moved = true;
      to_drawable(screen, e.motion.x, e.motion.y, x, y, ow, oh);
      if (state.dragging) seek_on_bar(link, x, ow, oh);
      // Moving the mouse shows the display and its time bar, as mpv does,
      // telling the player at most a few times a second.
      if (e.motion.timestamp - state.shown_at >= SHOW_EVERY_MS) {
        state.shown_at = e.motion.timestamp;
        link.player->command(player::Command::of(player::Action::show_display));
      }
      const int entry =
          screen.osd.palette_dac.empty() ? -1 : player::swatch_at(ow, oh, x, y, screen.osd.picture);
      if (entry != state.pointed) {
        state.pointed = entry;
        link.player->command(player::Command::point_swatch(static_cast<int16_t>(entry)));
      }
      break;
    }
    case SDL_MOUSEWHEEL:
      if (e.wheel.y != 0)
        link.player->command(
            player::Command::seek_by(e.wheel.y > 0 ? WHEEL_SEEK_NS : -WHEEL_SEEK_NS));
      break;
    default:
      break;
  }
}

// One window event: close, redraw, refresh change, or a key for the player.
void handle(const SDL_Event& e, Screen& screen, Link& link, LoopState& state) {
  if (e.type == picture_event) {
    if (e.user.code != 0) {
      mark_handled(static_cast<uint32_t>(e.user.code));
    } else {
      state.picture = true;
    }
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      state.closed = true;
      break;
    case SDL_WINDOWEVENT:
      // Whatever happened to the window, its surface is drawn whole again.
      forget_surface(screen);
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          state.closed = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // The quit key's release goes elsewhere now.
          if (state.quit_key != SDL_SCANCODE_UNKNOWN) state.closed = true;
          state.dirty = true;
          break;
        case SDL_WINDOWEVENT_ENTER:
        case SDL_WINDOWEVENT_LEAVE:
          // Paused, the display and its bar go while the pointer is away.
          link.player->command(
              player::Command::pointer_away(e.window.event == SDL_WINDOWEVENT_LEAVE));
          break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          set_refresh(screen);
          state.dirty = true;
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          bound_window(screen);
          state.dirty = true;
          break;
        default:
          state.dirty = true;
          break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
      handle_mouse(e, screen, link, state);
      break;
    case SDL_KEYDOWN: {
      player::KeyPress press = key_press(e.key.keysym);
      press.repeat = e.key.repeat != 0;
      const player::Command c = link.player->key(press);
      switch (c.action) {
        case player::Action::fullscreen:
          set_fullscreen(screen, !is_fullscreen(screen));
          state.dirty = true;
          break;
        case player::Action::leave_fullscreen:
          if (is_fullscreen(screen)) set_fullscreen(screen, false);
          state.dirty = true;
          break;
        case player::Action::integer_scale: {
          screen.integer_scale = !screen.integer_scale;
          state.dirty = true;
          const std::string said =
              screen.integer_scale ? "whole-number scale on" : "whole-number scale off";
          record_notice(said);
          link.player->notice(said);
          break;
        }
        case player::Action::quit:
          state.quit_key = e.key.keysym.scancode;
          state.quit_at = e.key.timestamp;
          if (state.quit_key == SDL_SCANCODE_UNKNOWN) state.closed = true;
          break;
        case player::Action::screenshot:
          screenshot(*link.player, link.screenshot_dir);
          break;
        default:
          break;
      }
      break;
    }
    case SDL_KEYUP:
      if (state.quit_key != SDL_SCANCODE_UNKNOWN && e.key.keysym.scancode == state.quit_key)
        state.closed = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
      forget_surface(screen);
      state.dirty = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      state.reset = true;
      break;
    default:
      break;
  }
}

// Pumps events until `until`, or sooner when `to_draw` and there is
// something to draw, or when the program ends or the window closes.
void wait_events(Clock::time_point until, bool to_draw, Screen& screen, Link& link,
                 LoopState& state) {
  for (;;) {
    push_injected();
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) handle(e, screen, link, state);
    // The terminal closed (SDL leaves its hang-up alone): the show ends as
    // a closed window ends it, as SDL turns Ctrl+C and SIGTERM into a quit.
    if (os::hung_up()) state.closed = true;
    // A quit key whose release never came.
    if (state.quit_key != SDL_SCANCODE_UNKNOWN && SDL_GetTicks() - state.quit_at >= QUIT_RELEASE_MS)
      state.closed = true;
    if (state.closed || link.finished.load()) return;
    if (to_draw && (state.picture || state.dirty || state.reset)) return;
    const Clock::time_point now = Clock::now();
    if (now >= until) return;
    // Whole milliseconds, rounded up so the loop never spins on a remainder.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    if (SDL_WaitEventTimeout(&e, static_cast<int>(std::min<int64_t>(ms, 100))) != 0)
      handle(e, screen, link, state);
  }
}

}  // namespace

// The thread sleeps until a new picture or a window event wants drawing, and
// then draws at once, though never sooner than `present_gap` after the last
// present ended (see set_refresh).
void event_loop(Screen& screen, Link& link) {
  LoopState state;
  Clock::time_point next = Clock::now();  // the earliest time for the next present
  while (!state.closed && !link.finished.load()) {
    // Hidden or minimised, nothing can be drawn: the thread only waits for
    // events (the one that shows the window again, a close), a tenth of a
    // second at a time, while the machine plays on. The newest picture is
    // uploaded once the window is shown.
    if (!visible(screen)) {
      wait_events(Clock::now() + std::chrono::milliseconds(100), false, screen, link, state);
      continue;
    }
    if (!(state.picture || state.dirty || state.reset)) {
      wait_events(Clock::now() + std::chrono::seconds(1), true, screen, link, state);
      continue;
    }
    if (Clock::now() < next) wait_events(next, false, screen, link, state);
    if (state.closed || link.finished.load()) break;
    if (state.reset) {
      drop_textures(screen);
      screen.filled = false;
      if (!make_picture(screen)) {
        // Nothing can be shown any more: end as if the window were closed.
        std::fprintf(stderr, "lumapraxis: the display was lost (SDL: %s)\n", SDL_GetError());
        state.closed = true;
        break;
      }
      upload(screen, link, true);
      state.reset = false;
      state.dirty = true;
    }
    state.picture = false;
    if (upload(screen, link, false) || state.dirty) {
      present(screen);
      state.dirty = false;
      next = Clock::now() + screen.present_gap;
    }
  }
  if (state.closed) {
    link.closing = true;
    link.player->quit();
  }
}

}  // namespace window
