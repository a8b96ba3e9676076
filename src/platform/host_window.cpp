// The window host. The emulated PC runs on a thread of its own; this thread
// owns every SDL object, pumps the window's events and presents each new
// scanout once its retrace is due, with a least gap between presents that
// follows the display's refresh. The machine's thread sleeps in `pace` until
// the host clock reaches the emulated clock, so the show plays at the speed
// of the real machine while its timeline stays the one it has headless.
#include "platform/host_window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/bios.h"
#include "platform/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int SCREEN_W = 320;
constexpr int SCREEN_H = 200;
constexpr int PICTURE_PITCH = SCREEN_W * 4;
constexpr size_t PICTURE_BYTES = static_cast<size_t>(SCREEN_W) * SCREEN_H * 4;
constexpr size_t SCREEN_BYTES = static_cast<size_t>(SCREEN_W) * SCREEN_H;
constexpr size_t DAC_BYTES = 768;
constexpr int WINDOW_W = 960;
constexpr int WINDOW_H = 720;
// Used when the display does not tell its refresh rate.
constexpr int FALLBACK_REFRESH_HZ = 60;
// SDL's name for its own software renderer.
constexpr const char* SDL_SOFTWARE_RENDERER_NAME = "software";

// What the machine's thread and the window's thread share. The machine's
// thread converts each scanout into the picture that is not being shown and
// then, under the lock, makes it the shown one; the window's thread uploads
// the shown picture under the lock. So neither ever sees half a picture.
struct Link {
  std::mutex lock;
  std::condition_variable wake;  // wakes the machine's thread from pace and key waits
  uint8_t pictures[2][PICTURE_BYTES];
  int shown = 0;             // the newest whole picture
  bool fresh = false;        // `shown` changed since the window last uploaded it
  bool filled = false;       // `shown` holds a picture (none before the first)
  Clock::time_point due[2];  // host time at which each picture's retrace started
  uint32_t keys = 0;         // key presses in the window so far
  // Set under the lock (so waits cannot miss it), read without it by
  // quit_requested, which the machine asks at every platform call.
  std::atomic<bool> closing{false};
  std::atomic<bool> finished{false};
  // Set when a picture is made the shown one and an event was pushed to
  // wake the window's thread; cleared when that thread uploads it. So a
  // sleeping window wakes once for a picture, never for each one.
  std::atomic<bool> signalled{false};
  // The machine's thread alone: what the last picture was made from, so an
  // unchanged screen is neither converted nor drawn again.
  uint8_t last_memory[SCREEN_BYTES];
  uint8_t last_dac[DAC_BYTES];
  uint8_t last_mask = 0;
  bool have_last = false;
  // Pictures are made with blue in the first byte and red in the third, as
  // the window's surface holds them (set before the machine starts).
  bool bgra = false;
};

// Turns RGBA pixels into BGRA in place.
void swap_red_blue(uint8_t* picture) {
  for (size_t i = 0; i < PICTURE_BYTES; i += 4) std::swap(picture[i], picture[i + 2]);
}

// Counters for window_host_stats; written by both threads.
std::atomic<uint32_t> stat_scanouts{0};
std::atomic<uint32_t> stat_presents{0};
std::atomic<uint32_t> stat_key_waits{0};
std::atomic<bool> stat_fullscreen{false};
// Lateness of the presented pictures, written by the window's thread.
std::atomic<int64_t> stat_late_max_ns{0};
std::atomic<int64_t> stat_late_total_ns{0};
std::atomic<uint32_t> stat_late_counts[WINDOW_LATE_BINS];
std::atomic<int64_t> stat_refresh_ns{0};
std::atomic<bool> stat_software{false};

// The event that wakes the window's thread for a new picture.
uint32_t picture_event = 0;

// Inputs fed by window_host_inject, one bit per WindowInput, turned into
// SDL events on the window's thread.
std::atomic<bool> window_running{false};
std::atomic<uint32_t> injected_inputs{0};

// What window_host_test_setup asked for; read by the machine's thread.
WindowTestSetup test_setup{};

class WindowObserver final : public machine::Observer {
 public:
  explicit WindowObserver(Link& link) : link_(link) {}

  // The host time that stands for emulated time 0.
  void start_clock() { start_ = Clock::now(); }
  // Makes the host clock stand at emulated time `time_ns` now (the tests' jump).
  void jump_clock(uint64_t time_ns) {
    start_ = Clock::now() -
             std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(time_ns));
  }

  // The machine sends a retrace's picture before pacing to its time, so
  // it is converted now and shown in `pace`, when the retrace is due on the
  // host clock: the window never shows a picture ahead of the machine.
  void scanout(const machine::Scanout& s) override {
    stat_scanouts.fetch_add(1, std::memory_order_relaxed);
    if (test_setup.tap != nullptr) test_setup.tap->scanout(s);
    // Once the window is closed nobody looks: the machine unwinds faster.
    if (link_.closing.load(std::memory_order_relaxed)) return;
    pending_ = convert(s);
  }

  // Blocks until a key goes down in the window while waiting, or the window
  // closes. What the show printed before the wait is put on the window
  // first: no retrace may have shown it yet. The emulated clock stands
  // still meanwhile, so the host clock it follows is moved on by the time
  // spent here: the show does not race through the waited time afterwards.
  void key_wait() override {
    if (machine::video_mode() == BIOS_MODE_320x200) {
      const machine::Scanout now{machine::scanout_count(), machine::now_ns(),
                                 machine::display_memory(), machine::dac(), machine::pixel_mask()};
      if (convert(now)) publish(Clock::now());
      pending_ = false;
    }
    const Clock::time_point began = Clock::now();
    {
      std::unique_lock<std::mutex> hold(link_.lock);
      const uint32_t seen = link_.keys;
      link_.wake.wait(hold, [&] { return link_.closing.load() || link_.keys != seen; });
    }
    start_ += Clock::now() - began;
    stat_key_waits.fetch_add(1, std::memory_order_relaxed);
  }

  // Sleeps until the host clock reaches emulated time `time_ns`. When the
  // host is behind, the wait is already over and the machine runs on at
  // full speed until it is ahead again; nothing of the show is skipped.
  void pace(uint64_t time_ns) override {
    const Clock::time_point due = start_ + std::chrono::nanoseconds(time_ns);
    if (Clock::now() < due) {
      std::unique_lock<std::mutex> hold(link_.lock);
      link_.wake.wait_until(hold, due, [this] { return link_.closing.load(); });
    }
    if (pending_) publish(due);
    pending_ = false;
  }

  bool quit_requested() override { return link_.closing.load(std::memory_order_relaxed); }

  // The rest only tells a test's tap.
  void scene(uint64_t time_ns, const char* name) override {
    if (test_setup.tap != nullptr) test_setup.tap->scene(time_ns, name);
  }
  void text(uint64_t time_ns, const char* bytes, size_t n) override {
    if (test_setup.tap != nullptr) test_setup.tap->text(time_ns, bytes, n);
  }
  bool fail_allocation(uint32_t index, uint32_t bytes) override {
    return test_setup.tap != nullptr && test_setup.tap->fail_allocation(index, bytes);
  }
  void end(uint64_t time_ns, int status) override {
    if (test_setup.tap != nullptr) test_setup.tap->end(time_ns, status);
  }

 private:
  // Converts a picture into the spare buffer, unless it is the same as the
  // last one; true when it did.
  bool convert(const machine::Scanout& s) {
    if (link_.have_last && s.mask == link_.last_mask &&
        std::memcmp(s.memory, link_.last_memory, SCREEN_BYTES) == 0 &&
        std::memcmp(s.dac, link_.last_dac, DAC_BYTES) == 0)
      return false;
    std::memcpy(link_.last_memory, s.memory, SCREEN_BYTES);
    std::memcpy(link_.last_dac, s.dac, DAC_BYTES);
    link_.last_mask = s.mask;
    link_.have_last = true;
    machine::scanout_to_rgba(s, link_.pictures[back_]);
    if (link_.bgra) swap_red_blue(link_.pictures[back_]);
    return true;
  }

  // Makes the spare buffer the shown picture, due on the host clock at
  // `due`, and wakes the window's thread unless it is already woken.
  void publish(Clock::time_point due) {
    {
      std::lock_guard<std::mutex> hold(link_.lock);
      link_.shown = back_;
      link_.due[back_] = due;
      link_.fresh = true;
      link_.filled = true;
    }
    back_ ^= 1;
    if (!link_.signalled.exchange(true)) {
      SDL_Event e{};
      e.type = picture_event;
      SDL_PushEvent(&e);
    }
  }

  Link& link_;
  int back_ = 1;
  bool pending_ = false;  // the spare buffer holds a picture waiting for its time
  Clock::time_point start_{};
};

// The observer of the running window_host_run, for window_host_jump_clock.
WindowObserver* running_observer = nullptr;

// The window and what draws into it; all of it lives on the window's thread.
struct Screen {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;  // 320x200, filled from the shared picture
  // The picture enlarged by whole numbers; in software, to the whole
  // rectangle, by `enlarge`.
  SDL_Texture* prescaled = nullptr;
  int prescaled_w = 0;
  int prescaled_h = 0;
  // In software: the picture last uploaded, and whether `prescaled` still
  // holds an older one.
  std::unique_ptr<uint32_t[]> source;
  bool enlarged_stale = true;
  bool targets = false;                      // the renderer can draw into textures
  bool software = false;                     // SDL's own software renderer: plain nearest scaling
  bool vsync = false;                        // a present waits for the display's refresh
  uint32_t format = SDL_PIXELFORMAT_RGBA32;  // of `picture`
  bool filled = false;      // `picture` holds a picture (else the window stays black)
  Clock::time_point due{};  // when the picture in `picture` was due, for the lateness
  bool due_open = false;    // that picture has not been presented yet
  Clock::duration refresh{};
  Clock::duration present_gap{};  // the least time from one present's end to the next
};

void print_no_display(const char* why) {
  std::fprintf(stderr,
               "lumapraxis: no display available (SDL: %s); to watch the show without a window, "
               "record it: lumapraxis-record --video show.mp4\n",
               why);
}

// Drivers that show nothing to anyone.
bool is_invisible_driver(const char* name) {
  return SDL_strcmp(name, "offscreen") == 0 || SDL_strcmp(name, "dummy") == 0 ||
         SDL_strcmp(name, "evdev") == 0;
}

// A Wayland client needs its runtime folder unless given a socket path;
// without either, trying Wayland would only make libwayland print a line
// of its own.
bool wayland_possible() {
  const char* socket = SDL_getenv("WAYLAND_DISPLAY");
  const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
  return (socket != nullptr && socket[0] == '/') || (runtime != nullptr && runtime[0] != '\0');
}

// Starts SDL's video on a driver that shows something. A driver named in
// SDL_VIDEODRIVER is taken as it is (the tests use "dummy"); otherwise the
// drivers are tried in SDL's order, passing over those that put the window
// nowhere, which SDL would fall back to when there is no display. On
// failure `why` holds the first driver's complaint.
bool open_video(char* why, size_t why_size) {
  const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
  if (chosen != nullptr && chosen[0] != '\0') {
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    SDL_strlcpy(why, SDL_GetError(), why_size);
    SDL_Quit();
    return false;
  }
  SDL_strlcpy(why, "no video driver", why_size);
  bool first = true;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (name == nullptr || is_invisible_driver(name)) continue;
    if (SDL_strcmp(name, "wayland") == 0 && !wayland_possible()) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    if (first) SDL_strlcpy(why, SDL_GetError(), why_size);
    first = false;
    SDL_Quit();  // also forgets the hint
  }
  return false;
}

// True when `renderer` draws through OpenGL that is emulated on the CPU
// (Mesa's llvmpipe or softpipe, SwiftShader, Apple's software renderer), as
// on virtual displays. Its context is current on this thread once made.
bool is_software_gl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr ||
      SDL_strncmp(info.name, "opengl", 6) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const char* name = reinterpret_cast<const char*>(get_string(GL_RENDERER_NAME));
  if (name == nullptr) return false;
  return SDL_strstr(name, "llvmpipe") != nullptr || SDL_strstr(name, "softpipe") != nullptr ||
         SDL_strstr(name, "SwiftShader") != nullptr ||
         SDL_strstr(name, "Software Rasterizer") != nullptr;
}

// Accelerated with vsync when there is a GPU behind it. When the only
// "accelerated" renderer is OpenGL emulated on the CPU, SDL's own software
// renderer is taken instead: its nearest scaled blit of the 320x200 picture
// costs a fraction of what emulating the GPU's rasterising does. Else
// whatever SDL has.
SDL_Renderer* make_renderer(SDL_Window* window) {
  SDL_Renderer* r = SDL_CreateRenderer(
      window, -1,
      SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (r != nullptr && is_software_gl(r)) {
    SDL_DestroyRenderer(r);
    // The window's surface must not itself be drawn through that OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (r == nullptr) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (r == nullptr) r = SDL_CreateRenderer(window, -1, 0);
  return r;
}

// Refresh period of the display the window is on (also kept for window_host_timing).
Clock::duration refresh_period(SDL_Window* window) {
  SDL_DisplayMode mode;
  int hz = FALLBACK_REFRESH_HZ;
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
    hz = mode.refresh_rate;
  const Clock::duration period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / hz;
  stat_refresh_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(period).count();
  return period;
}

// Takes the refresh period of the window's display and the least gap
// between presents that follows from it. With vsync the present itself
// waits for the refresh, so the thread wakes an eighth of a refresh before
// it is due and shows the newest picture. Without vsync nothing waits:
// half a refresh keeps the window within the display's rate while no
// picture waits longer than that for its present.
void set_refresh(Screen& screen) {
  screen.refresh = refresh_period(screen.window);
  screen.present_gap = screen.vsync ? screen.refresh - screen.refresh / 8 : screen.refresh / 2;
}

// Makes the 320x200 texture; false when the renderer cannot.
bool make_picture(Screen& screen) {
  screen.picture = SDL_CreateTexture(screen.renderer, screen.format, SDL_TEXTUREACCESS_STREAMING,
                                     SCREEN_W, SCREEN_H);
  if (screen.picture == nullptr) return false;
  SDL_SetTextureScaleMode(screen.picture, SDL_ScaleModeNearest);
  // Every pixel is opaque: copying beats blending it.
  SDL_SetTextureBlendMode(screen.picture, SDL_BLENDMODE_NONE);
  return true;
}

// Frees the textures (they are made again when needed).
void drop_textures(Screen& screen) {
  if (screen.prescaled != nullptr) SDL_DestroyTexture(screen.prescaled);
  if (screen.picture != nullptr) SDL_DestroyTexture(screen.picture);
  screen.prescaled = nullptr;
  screen.picture = nullptr;
  screen.prescaled_w = screen.prescaled_h = 0;
  screen.enlarged_stale = true;
}

// Uploads the newest picture when it is new, or when `always`.
bool upload(Screen& screen, Link& link, bool always) {
  std::lock_guard<std::mutex> hold(link.lock);
  if ((!link.fresh && !always) || !link.filled) return false;
  if (screen.software) {
    std::memcpy(screen.source.get(), link.pictures[link.shown], PICTURE_BYTES);
    screen.enlarged_stale = true;
  } else {
    SDL_UpdateTexture(screen.picture, nullptr, link.pictures[link.shown], PICTURE_PITCH);
  }
  screen.due = link.due[link.shown];
  screen.due_open = link.fresh;
  link.fresh = false;
  link.signalled = false;
  screen.filled = true;
  return true;
}

// Counts how late the picture just presented came, against when its
// retrace was due on the host clock, in quarters of a refresh.
void note_lateness(Screen& screen, Clock::time_point shown) {
  if (!screen.due_open) return;
  screen.due_open = false;
  const int64_t late =
      std::chrono::duration_cast<std::chrono::nanoseconds>(shown - screen.due).count();
  const int64_t refresh =
      std::chrono::duration_cast<std::chrono::nanoseconds>(screen.refresh).count();
  const int64_t quarters = late <= 0 || refresh <= 0 ? 0 : late * 4 / refresh;
  const size_t bin = static_cast<size_t>(std::min<int64_t>(quarters, WINDOW_LATE_BINS - 1));
  stat_late_counts[bin].fetch_add(1, std::memory_order_relaxed);
  stat_late_total_ns.fetch_add(late, std::memory_order_relaxed);
  if (late > stat_late_max_ns.load(std::memory_order_relaxed)) stat_late_max_ns = late;
}

// In software: the picture enlarged to `w` x `h` with nearest sampling in
// a texture of that size, which SDL then copies into the window as it is.
// Each picture row is widened once and copied for the drawable rows that
// show it (3 or 4 at 720 rows): a third of the work of SDL's own scaling,
// which samples every pixel afresh. Null when the texture cannot be made.
SDL_Texture* enlarge(Screen& screen, int w, int h) {
  if (screen.prescaled == nullptr || screen.prescaled_w != w || screen.prescaled_h != h) {
    if (screen.prescaled != nullptr) SDL_DestroyTexture(screen.prescaled);
    screen.prescaled =
        SDL_CreateTexture(screen.renderer, screen.format, SDL_TEXTUREACCESS_STREAMING, w, h);
    screen.prescaled_w = w;
    screen.prescaled_h = h;
    screen.enlarged_stale = true;
    if (screen.prescaled == nullptr) return nullptr;
    SDL_SetTextureBlendMode(screen.prescaled, SDL_BLENDMODE_NONE);
  }
  if (!screen.enlarged_stale) return screen.prescaled;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(screen.prescaled, nullptr, &pixels, &pitch) != 0) return nullptr;
  // Positions in 16.16 fixed point, each drawable pixel sampling the
  // picture at its centre.
  const uint32_t step_x = (static_cast<uint32_t>(SCREEN_W) << 16) / static_cast<uint32_t>(w);
  const uint32_t step_y = (static_cast<uint32_t>(SCREEN_H) << 16) / static_cast<uint32_t>(h);
  const size_t row_bytes = static_cast<size_t>(w) * 4;
  uint8_t* const out = static_cast<uint8_t*>(pixels);
  uint32_t y_pos = step_y / 2;
  uint32_t last_row = UINT32_MAX;
  for (int y = 0; y < h; ++y, y_pos += step_y) {
    uint8_t* const row = out + static_cast<ptrdiff_t>(y) * pitch;
    const uint32_t source_row = y_pos >> 16;
    if (source_row == last_row) {
      std::memcpy(row, row - pitch, row_bytes);
      continue;
    }
    last_row = source_row;
    const uint32_t* const from = screen.source.get() + source_row * SCREEN_W;
    uint32_t* const to = reinterpret_cast<uint32_t*>(row);
    uint32_t x_pos = step_x / 2;
    for (int x = 0; x < w; ++x, x_pos += step_x) to[x] = from[x_pos >> 16];
  }
  SDL_UnlockTexture(screen.prescaled);
  screen.enlarged_stale = false;
  return screen.prescaled;
}

// Draws the picture into the 4:3 rectangle and shows it. On a GPU pixels
// stay square-edged at any size: the picture is first enlarged by whole
// numbers with nearest sampling, and only the remaining stretch (less than
// twice) is smoothed, so just the edges between pixels are blended. In
// software the picture is enlarged with nearest sampling straight to the
// rectangle (`enlarge`): every edge stays sharp, but where the rectangle is
// not a whole multiple some rows or columns come out one drawable pixel
// wider than others (at 960x720 the columns are all 3 wide and the rows 3
// or 4 high). Smoothing that stretch would cost more there than all the rest.
void present(Screen& screen) {
  int ow = 0;
  int oh = 0;
  SDL_GetRendererOutputSize(screen.renderer, &ow, &oh);
  const WindowLayout layout = window_layout(ow, oh);
  // In software, clearing a drawable the picture covers whole is a wasted pass over it.
  if (!(screen.software && screen.filled && layout.w == ow && layout.h == oh)) {
    SDL_SetRenderDrawColor(screen.renderer, 0, 0, 0, 255);
    SDL_RenderClear(screen.renderer);
  }
  if (!screen.filled) {
    SDL_RenderPresent(screen.renderer);
    return;
  }
  SDL_Texture* shown = screen.picture;
  if (screen.software) {
    SDL_Texture* enlarged = enlarge(screen, layout.w, layout.h);
    if (enlarged != nullptr)
      shown = enlarged;
    else  // SDL scales the picture itself
      SDL_UpdateTexture(screen.picture, nullptr, screen.source.get(), PICTURE_PITCH);
  } else if (screen.targets) {
    const int pw = SCREEN_W * layout.prescale_x;
    const int ph = SCREEN_H * layout.prescale_y;
    if (screen.prescaled == nullptr || screen.prescaled_w != pw || screen.prescaled_h != ph) {
      if (screen.prescaled != nullptr) SDL_DestroyTexture(screen.prescaled);
      screen.prescaled = SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_TARGET, pw, ph);
      screen.prescaled_w = pw;
      screen.prescaled_h = ph;
      if (screen.prescaled != nullptr)
        SDL_SetTextureScaleMode(screen.prescaled, SDL_ScaleModeLinear);
    }
    if (screen.prescaled != nullptr &&
        SDL_SetRenderTarget(screen.renderer, screen.prescaled) == 0) {
      SDL_RenderCopy(screen.renderer, screen.picture, nullptr, nullptr);
      SDL_SetRenderTarget(screen.renderer, nullptr);
      shown = screen.prescaled;
    }
  }
  const SDL_Rect rect{layout.x, layout.y, layout.w, layout.h};
  SDL_RenderCopy(screen.renderer, shown, nullptr, &rect);
  SDL_RenderPresent(screen.renderer);
  stat_presents.fetch_add(1, std::memory_order_relaxed);
  note_lateness(screen, Clock::now());
}

// Switches between the window and the whole desktop, hiding the cursor on the desktop.
void toggle_fullscreen(Screen& screen) {
  const bool full = (SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (SDL_SetWindowFullscreen(screen.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

// Keys that alone put nothing into the PC's keyboard buffer, so they do not
// end a key wait: shifts, controls, alts, the logo keys and the locks.
bool is_modifier(SDL_Scancode code) {
  return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) || code == SDL_SCANCODE_MODE ||
         code == SDL_SCANCODE_CAPSLOCK || code == SDL_SCANCODE_NUMLOCKCLEAR ||
         code == SDL_SCANCODE_SCROLLLOCK;
}

// Turns the inputs fed by window_host_inject into events in SDL's queue, so
// they take the same way as the user's.
void push_injected() {
  const uint32_t inputs = injected_inputs.exchange(0);
  if (inputs == 0) return;
  auto push_key = [](SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
  };
  if (inputs & (1u << static_cast<unsigned>(WindowInput::modifier_key)))
    push_key(SDL_SCANCODE_LSHIFT);
  if (inputs & (1u << static_cast<unsigned>(WindowInput::fullscreen_key)))
    push_key(SDL_SCANCODE_F11);
  if (inputs & (1u << static_cast<unsigned>(WindowInput::key))) push_key(SDL_SCANCODE_SPACE);
  if (inputs & (1u << static_cast<unsigned>(WindowInput::close))) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }
}

// State of the event loop between events.
struct LoopState {
  bool closed = false;   // the user closed the window
  bool dirty = true;     // the window must be drawn again even without a new picture
  bool reset = false;    // the renderer lost its textures
  bool picture = false;  // the machine's thread said a new picture is there
};

// One window event: close, redraw, refresh change, fullscreen toggle, or a key for the key wait.
void handle(const SDL_Event& e, Screen& screen, Link& link, LoopState& state) {
  if (e.type == picture_event) {
    state.picture = true;
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      state.closed = true;
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          state.closed = true;
          break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          set_refresh(screen);
          state.dirty = true;
          break;
        default:
          state.dirty = true;
          break;
      }
      break;
    case SDL_KEYDOWN: {
      if (e.key.repeat != 0) break;
      const SDL_Scancode code = e.key.keysym.scancode;
      const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
      if (code == SDL_SCANCODE_F11 || (enter && (e.key.keysym.mod & KMOD_ALT) != 0)) {
        toggle_fullscreen(screen);
        state.dirty = true;
      } else if (!is_modifier(code)) {
        std::lock_guard<std::mutex> hold(link.lock);
        ++link.keys;
        link.wake.notify_all();
      }
      break;
    }
    case SDL_RENDER_TARGETS_RESET:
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

// Shows pictures until the program ends or the window is closed. The
// thread sleeps until a new picture or a window event wants drawing, and
// then draws at once, though never sooner than `present_gap` after the last
// present ended (see set_refresh).
void event_loop(Screen& screen, Link& link) {
  LoopState state;
  Clock::time_point next = Clock::now();  // the earliest time for the next present
  while (!state.closed && !link.finished.load()) {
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
    const uint32_t flags = SDL_GetWindowFlags(screen.window);
    const bool visible = (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
    if (visible && (upload(screen, link, false) || state.dirty)) {
      present(screen);
      state.dirty = false;
      next = Clock::now() + screen.present_gap;
    }
  }
  if (state.closed) {
    std::lock_guard<std::mutex> hold(link.lock);
    link.closing = true;
    link.wake.notify_all();
  }
}

// Destroys what open_video and window_host_run made, and ends SDL.
void close_screen(Screen& screen) {
  drop_textures(screen);
  if (screen.renderer != nullptr) SDL_DestroyRenderer(screen.renderer);
  if (screen.window != nullptr) SDL_DestroyWindow(screen.window);
  screen.renderer = nullptr;
  screen.window = nullptr;
  SDL_Quit();
}

}  // namespace

WindowLayout window_layout(int output_w, int output_h) {
  WindowLayout layout{};
  // The widest 4:3 rectangle that fits, centred.
  if (static_cast<int64_t>(output_w) * 3 >= static_cast<int64_t>(output_h) * 4) {
    layout.h = output_h;
    layout.w = static_cast<int>(static_cast<int64_t>(output_h) * 4 / 3);
  } else {
    layout.w = output_w;
    layout.h = static_cast<int>(static_cast<int64_t>(output_w) * 3 / 4);
  }
  layout.x = (output_w - layout.w) / 2;
  layout.y = (output_h - layout.h) / 2;
  layout.prescale_x = std::max(1, layout.w / SCREEN_W);
  layout.prescale_y = std::max(1, layout.h / SCREEN_H);
  return layout;
}

void window_host_inject(WindowInput input) {
  if (!window_running.load()) return;
  injected_inputs.fetch_or(1u << static_cast<unsigned>(input));
}

void window_host_test_setup(const WindowTestSetup& setup) {
  test_setup = setup;
}

void window_host_jump_clock(uint64_t time_ns) {
  if (running_observer != nullptr) running_observer->jump_clock(time_ns);
}

WindowStats window_host_stats() {
  return WindowStats{stat_scanouts.load(), stat_presents.load(), stat_key_waits.load(),
                     stat_fullscreen.load()};
}

WindowTiming window_host_timing() {
  WindowTiming timing{};
  timing.refresh_ns = stat_refresh_ns.load();
  timing.late_max_ns = stat_late_max_ns.load();
  timing.late_total_ns = stat_late_total_ns.load();
  for (size_t i = 0; i < WINDOW_LATE_BINS; ++i) timing.late_counts[i] = stat_late_counts[i].load();
  timing.software = stat_software.load();
  return timing;
}

int window_host_run(const std::function<int()>& program, const std::string& data_dir) {
  stat_scanouts = 0;
  stat_presents = 0;
  stat_key_waits = 0;
  stat_fullscreen = false;
  stat_late_max_ns = 0;
  stat_late_total_ns = 0;
  for (std::atomic<uint32_t>& count : stat_late_counts) count = 0;
  stat_software = false;

  char why[256];
  if (!open_video(why, sizeof why)) {
    print_no_display(why);
    return 2;
  }
  Screen screen;
  screen.window =
      SDL_CreateWindow("lumapraxis", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WINDOW_W,
                       WINDOW_H, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (screen.window != nullptr) screen.renderer = make_renderer(screen.window);
  SDL_RendererInfo info{};
  if (screen.renderer != nullptr && SDL_GetRendererInfo(screen.renderer, &info) == 0) {
    screen.targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    screen.software = SDL_strcmp(info.name, SDL_SOFTWARE_RENDERER_NAME) == 0;
  }
  // In software the picture is made in the window surface's own layout:
  // SDL then scales it with a plain copy of pixels instead of converting
  // each one on the way.
  const uint32_t surface_format = SDL_GetWindowPixelFormat(screen.window);
  const bool bgra =
      screen.software && std::endian::native == std::endian::little &&
      (surface_format == SDL_PIXELFORMAT_RGB888 || surface_format == SDL_PIXELFORMAT_ARGB8888);
  if (bgra) screen.format = surface_format;
  if (screen.renderer == nullptr || !make_picture(screen)) {
    print_no_display(SDL_GetError());
    close_screen(screen);
    return 2;
  }
  SDL_SetWindowMinimumSize(screen.window, SCREEN_W, SCREEN_H * 6 / 5);
  stat_software = screen.software;
  // SDL's software renderer says it has vsync, but it puts its pictures
  // into the window's surface, which never waits for the display.
  screen.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 && !screen.software;
  set_refresh(screen);
  picture_event = SDL_RegisterEvents(1);
  if (picture_event == static_cast<uint32_t>(-1)) picture_event = SDL_USEREVENT;

  // The shared pictures are too big for the stack.
  auto link = std::make_unique<Link>();
  link->bgra = bgra;
  if (screen.software) screen.source = std::make_unique<uint32_t[]>(SCREEN_BYTES);
  WindowObserver observer(*link);
  running_observer = &observer;
  machine::Config config;
  config.data_dir = data_dir;
  config.host_calendar = test_setup.start_time == 0;
  if (test_setup.start_time != 0) config.start_time = test_setup.start_time;
  config.echo_stdout = true;

  int status = 0;
  std::exception_ptr failure;
  injected_inputs = 0;
  window_running = true;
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
  window_running = false;
  running_observer = nullptr;
  stat_fullscreen = (SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  close_screen(screen);

  if (failure) std::rethrow_exception(failure);
  return link->closing.load() ? 0 : status;
}
