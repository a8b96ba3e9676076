// SPDX-License-Identifier: MIT
// The window's renderer: a video driver and a renderer that show something
// (the GPU with vsync when there is one, SDL's own software renderer when
// the only OpenGL is emulated on the CPU), the picture's textures, and the
// present that puts each picture into the 4:3 rectangle.
#include "hosts/window/renderer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "hosts/player/osd.h"
#include "hosts/window/counters.h"
#include "hosts/window/enlarger.h"
#include "hosts/window/fatal_message.h"
#include "hosts/window/layout.h"
#include "hosts/window/window_icon.h"
#include "hosts/window/x_errors.h"

namespace window {

namespace {

constexpr int WINDOW_W = 960;
constexpr int WINDOW_H = 720;
// Used when the display does not tell its refresh rate.
constexpr int FALLBACK_REFRESH_HZ = 60;
// SDL's name for its own software renderer.
constexpr const char* SDL_SOFTWARE_RENDERER_NAME = "software";

void print_no_display(const char* why) {
  say_fatal(std::string("no display available (SDL: ") + why +
            "); to watch the show without a window, record it: lumapraxis-record --video "
            "show.mp4");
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
  tolerate_late_wakeups();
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
  counters.refresh_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(period).count();
  return period;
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
  counters.late_counts[bin].fetch_add(1, std::memory_order_relaxed);
  counters.late_total_ns.fetch_add(late, std::memory_order_relaxed);
  if (late > counters.late_max_ns.load(std::memory_order_relaxed)) counters.late_max_ns = late;
}

// True when `r` meets one of the display's parts that is opaque (or not).
bool meets_part(const Screen& screen, const player::OsdRect& r, bool opaque) {
  const SDL_Rect a{r.x, r.y, r.w, r.h};
  for (const player::OsdRect& p : screen.overlay_parts) {
    const SDL_Rect b{p.x, p.y, p.w, p.h};
    if (p.opaque == opaque && SDL_HasIntersection(&a, &b) == SDL_TRUE) return true;
  }
  return false;
}

// Sends rectangle `r` of the overlay's pixels (`pitch` bytes a row) to the
// overlay's textures, each in its layout; with two, only to the one that
// the display's parts there are drawn from (the palette panel's swatches
// of each picture go to the opaque one alone).
void upload_overlay(Screen& screen, const player::OsdRect& r, size_t pitch) {
  screen.kept_dirty.push_back(r);
  const SDL_Rect rect{r.x, r.y, r.w, r.h};
  const uint8_t* const from =
      screen.overlay_pixels.get() + r.y * pitch + static_cast<size_t>(r.x) * 4;
  if (screen.overlay_opaque == nullptr || meets_part(screen, r, false))
    SDL_UpdateTexture(screen.overlay, &rect, from, static_cast<int>(pitch));
  if (screen.overlay_opaque == nullptr || !meets_part(screen, r, true)) return;
  void* to = nullptr;
  int to_pitch = 0;
  if (SDL_LockTexture(screen.overlay_opaque, &rect, &to, &to_pitch) != 0) return;
  SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGBA32, from, static_cast<int>(pitch),
                    screen.overlay_format, to, to_pitch);
  SDL_UnlockTexture(screen.overlay_opaque);
}

// A clear texture of ow x oh pixels for the overlay, in `format`; null when
// it cannot be made.
SDL_Texture* make_overlay(Screen& screen, uint32_t format, int ow, int oh) {
  SDL_Texture* t = SDL_CreateTexture(screen.renderer, format, SDL_TEXTUREACCESS_STREAMING, ow, oh);
  if (t != nullptr) SDL_UpdateTexture(t, nullptr, screen.overlay_pixels.get(), ow * 4);
  return t;
}

// Frees the overlay's textures; the display is drawn afresh into new ones.
void drop_overlay(Screen& screen) {
  if (screen.overlay != nullptr) SDL_DestroyTexture(screen.overlay);
  if (screen.overlay_opaque != nullptr) SDL_DestroyTexture(screen.overlay_opaque);
  screen.overlay = screen.overlay_opaque = nullptr;
  screen.overlay_w = screen.overlay_h = 0;
  screen.overlay_parts.clear();
  screen.osd_drawn = player::Osd{};
  screen.osd_stale = true;
}

// Brings the overlay up to the on-screen display for the drawable of ow x
// oh pixels; false when nothing is to be drawn over the picture (the
// display is off, or the overlay cannot be made). The overlay is drawn
// again only when the display or the drawable's size changed, and then
// only where the display was or is (its parts: the palette panel changes
// with each picture, the rest of the drawable stays clear).
bool ready_overlay(Screen& screen, int ow, int oh) {
  if (!screen.osd.visible || ow <= 0 || oh <= 0) return false;
  // Where the picture lies: the palette panel takes a black bar beside it.
  const WindowLayout at = window_layout(ow, oh, screen.integer_scale);
  const player::OsdRect picture{at.x, at.y, at.w, at.h};
  if (!(screen.osd.picture == picture)) {
    screen.osd.picture = picture;
    screen.osd_stale = true;
  }
  const size_t pitch = static_cast<size_t>(ow) * 4;
  if (screen.overlay == nullptr || screen.overlay_w != ow || screen.overlay_h != oh) {
    drop_overlay(screen);
    screen.overlay_pixels = std::make_unique<uint8_t[]>(pitch * oh);  // clear
    screen.overlay = make_overlay(screen, SDL_PIXELFORMAT_RGBA32, ow, oh);
    if (screen.overlay != nullptr && screen.overlay_format != SDL_PIXELFORMAT_RGBA32) {
      screen.overlay_opaque = make_overlay(screen, screen.overlay_format, ow, oh);
      if (screen.overlay_opaque != nullptr)
        SDL_SetTextureBlendMode(screen.overlay_opaque, SDL_BLENDMODE_NONE);
    }
    if (screen.overlay == nullptr) return false;
    screen.overlay_w = ow;
    screen.overlay_h = oh;
  }
  if (screen.osd_stale) {
    screen.overlay_parts = player::osd_parts(screen.osd, ow, oh);
    for (const player::OsdRect& r : player::update_osd(screen.osd_drawn, screen.osd,
                                                       screen.overlay_pixels.get(), ow, oh, pitch))
      upload_overlay(screen, r, pitch);
    screen.osd_drawn = screen.osd;
    screen.osd_stale = false;
  }
  return true;
}

// Draws the on-screen display, made ready, over the picture: only its
// parts, and of the part at `keep` (when not null), which the surface still
// holds, only what changed since the last present. An opaque part is
// copied, from the texture in the drawable's own layout when there is one:
// blending it would give the same pixels, slower. The others are blended
// from the RGBA texture, whose blend in SDL rounds as it always did.
void draw_overlay(Screen& screen, int ow, int oh, const SDL_Rect* keep = nullptr) {
  if (!ready_overlay(screen, ow, oh)) return;
  for (const player::OsdRect& r : screen.overlay_parts) {
    const SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_Texture* from =
        r.opaque && screen.overlay_opaque != nullptr ? screen.overlay_opaque : screen.overlay;
    SDL_SetTextureBlendMode(from, r.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    if (keep == nullptr || SDL_RectEquals(keep, &rect) == SDL_FALSE) {
      SDL_RenderCopy(screen.renderer, from, &rect, &rect);
      continue;
    }
    for (const player::OsdRect& d : screen.kept_dirty) {
      const SDL_Rect changed{d.x, d.y, d.w, d.h};
      SDL_Rect in{};
      if (SDL_IntersectRect(&changed, &rect, &in) == SDL_TRUE)
        SDL_RenderCopy(screen.renderer, from, &in, &in);
    }
  }
  screen.kept_dirty.clear();
}

// True when `rect` is one of the display's opaque parts and meets no other.
bool lone_part(const Screen& screen, const SDL_Rect& rect) {
  bool found = false;
  for (const player::OsdRect& r : screen.overlay_parts) {
    const SDL_Rect part{r.x, r.y, r.w, r.h};
    if (r.opaque && SDL_RectEquals(&part, &rect) == SDL_TRUE && !found) {
      found = true;
    } else if (SDL_HasIntersection(&part, &rect) == SDL_TRUE) {
      return false;
    }
  }
  return found;
}

// The largest part of `rect` (of the drawable of ow x oh pixels) that an
// opaque part of the display (the key list, the palette panel) covers
// (empty: none). The picture need not be drawn there: that part is copied
// over it in the same present.
SDL_Rect covered(Screen& screen, const SDL_Rect& rect, int ow, int oh) {
  SDL_Rect hole{0, 0, 0, 0};
  if (!ready_overlay(screen, ow, oh)) return hole;
  for (const player::OsdRect& r : screen.overlay_parts) {
    const SDL_Rect part{r.x, r.y, r.w, r.h};
    SDL_Rect in{};
    if (r.opaque && SDL_IntersectRect(&part, &rect, &in) == SDL_TRUE &&
        in.w * in.h > hole.w * hole.h)
      hole = in;
  }
  return hole;
}

// Ends a present: shows what was drawn and counts it.
void finish_present(Screen& screen, int ow, int oh, const SDL_Rect* keep = nullptr) {
  draw_overlay(screen, ow, oh, keep);
  SDL_RenderPresent(screen.renderer);
  counters.presents.fetch_add(1, std::memory_order_relaxed);
  note_lateness(screen, Clock::now());
}

// In software, when the window surface holds pixels as the picture is made,
// the picture is enlarged straight into it and the bars are filled there:
// the enlarged texture's copy into the surface, a third of the drawing, is
// saved. Commands of the renderer (the display's overlay) run later, at the
// present, over it. False when that cannot be done here.
bool present_on_surface(Screen& screen, const WindowLayout& layout, int ow, int oh) {
  if (!screen.software || !screen.filled) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(screen.window);
  if (surface == nullptr || surface->w != ow || surface->h != oh ||
      surface->format->format != screen.format || SDL_MUSTLOCK(surface) || layout.x < 0 ||
      layout.y < 0 || layout.x + layout.w > ow || layout.y + layout.h > oh)
    return false;  // (a picture larger than the drawable is clipped by the renderer)
  const SDL_Rect bars[] = {{0, 0, ow, layout.y},
                           {0, layout.y + layout.h, ow, oh - layout.y - layout.h},
                           {0, layout.y, layout.x, layout.h},
                           {layout.x + layout.w, layout.y, ow - layout.x - layout.w, layout.h}};
  for (const SDL_Rect& bar : bars)
    if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 0, 0, 0));
  uint8_t* const at = static_cast<uint8_t*>(surface->pixels) +
                      static_cast<ptrdiff_t>(layout.y) * surface->pitch + layout.x * 4;
  const SDL_Rect rect{layout.x, layout.y, layout.w, layout.h};
  const SDL_Rect hole = covered(screen, rect, ow, oh);
  enlarge_into(screen, at, surface->pitch, layout.w, layout.h,
               SDL_Rect{hole.x - layout.x, hole.y - layout.y, hole.w, hole.h});
  // A part that lies whole within the picture, under nothing else, stays
  // in the surface from one present to the next: only what changed of it
  // is copied again (the key list then costs nothing while the show plays).
  const bool lone = lone_part(screen, hole);
  const bool kept = lone && screen.kept_surface == surface && SDL_RectEquals(&screen.kept, &hole);
  finish_present(screen, ow, oh, kept ? &hole : nullptr);
  screen.kept_surface = lone ? surface : nullptr;
  screen.kept = hole;
  return true;
}

}  // namespace

// With vsync the present itself
// waits for the refresh, so the thread wakes an eighth of a refresh before
// it is due and shows the newest picture. Without vsync nothing waits:
// half a refresh keeps the window within the display's rate while no
// picture waits longer than that for its present.
void set_refresh(Screen& screen) {
  screen.refresh = refresh_period(screen.window);
  screen.present_gap = screen.vsync ? screen.refresh - screen.refresh / 8 : screen.refresh / 2;
}

bool make_picture(Screen& screen) {
  screen.picture = SDL_CreateTexture(screen.renderer, screen.format, SDL_TEXTUREACCESS_STREAMING,
                                     SCREEN_WIDTH, SCREEN_HEIGHT);
  if (screen.picture == nullptr) return false;
  SDL_SetTextureScaleMode(screen.picture, SDL_ScaleModeNearest);
  // Every pixel is opaque: copying beats blending it.
  SDL_SetTextureBlendMode(screen.picture, SDL_BLENDMODE_NONE);
  return true;
}

void drop_textures(Screen& screen) {
  drop_overlay(screen);
  forget_surface(screen);
  if (screen.prescaled != nullptr) SDL_DestroyTexture(screen.prescaled);
  if (screen.picture != nullptr) SDL_DestroyTexture(screen.picture);
  screen.prescaled = nullptr;
  screen.picture = nullptr;
  screen.prescaled_w = screen.prescaled_h = 0;
  screen.enlarged_stale = true;
}

bool upload(Screen& screen, Link& link, bool always) {
  std::lock_guard<std::mutex> hold(link.lock);
  link.signalled = false;
  bool osd_changed = false;
  if (link.osd_fresh) {
    screen.osd = link.osd;
    screen.osd_stale = true;
    link.osd_fresh = false;
    osd_changed = true;
  }
  if (link.scene != screen.scene) {
    screen.scene = link.scene;
    const std::string title = "lumapraxis - " + screen.scene;
    SDL_SetWindowTitle(screen.window, title.c_str());
  }
  if ((!link.fresh && !always) || !link.filled) return osd_changed;
  if (screen.software) {
    std::memcpy(screen.source.get(), link.pictures[link.shown], PICTURE_BYTES);
    screen.enlarged_stale = true;
  } else {
    SDL_UpdateTexture(screen.picture, nullptr, link.pictures[link.shown], PICTURE_PITCH);
  }
  screen.due = link.due[link.shown];
  screen.due_open = link.fresh;
  link.fresh = false;
  screen.filled = true;
  return true;
}

// Copies the enlarged picture (as large as `rect`) into `rect`, but for
// where the display's largest opaque part (the key list, the palette
// panel) covers it: that part is copied over it right after, so drawing
// the picture there would cost a copy that is never seen.
void copy_around_cover(Screen& screen, SDL_Texture* enlarged, const SDL_Rect& rect, int ow,
                       int oh) {
  const SDL_Rect hole = covered(screen, rect, ow, oh);
  if (hole.w <= 0 || hole.h <= 0) {
    SDL_RenderCopy(screen.renderer, enlarged, nullptr, &rect);
    return;
  }
  // Above, below, left and right of the hole.
  const SDL_Rect parts[4] = {{rect.x, rect.y, rect.w, hole.y - rect.y},
                             {rect.x, hole.y + hole.h, rect.w, rect.y + rect.h - hole.y - hole.h},
                             {rect.x, hole.y, hole.x - rect.x, hole.h},
                             {hole.x + hole.w, hole.y, rect.x + rect.w - hole.x - hole.w, hole.h}};
  for (const SDL_Rect& d : parts) {
    if (d.w <= 0 || d.h <= 0) continue;
    const SDL_Rect src{d.x - rect.x, d.y - rect.y, d.w, d.h};
    SDL_RenderCopy(screen.renderer, enlarged, &src, &d);
  }
}

// On a GPU pixels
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
  const WindowLayout layout = window_layout(ow, oh, screen.integer_scale);
  if (present_on_surface(screen, layout, ow, oh)) return;
  forget_surface(screen);
  // In software, clearing a drawable the picture covers whole is a wasted pass over it.
  if (!(screen.software && screen.filled && layout.w == ow && layout.h == oh)) {
    SDL_SetRenderDrawColor(screen.renderer, 0, 0, 0, 255);
    SDL_RenderClear(screen.renderer);
  }
  if (!screen.filled) {
    draw_overlay(screen, ow, oh);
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
    const int pw = SCREEN_WIDTH * layout.prescale_x;
    const int ph = SCREEN_HEIGHT * layout.prescale_y;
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
  if (shown != screen.prescaled || !screen.software) {
    SDL_RenderCopy(screen.renderer, shown, nullptr, &rect);
  } else {
    copy_around_cover(screen, shown, rect, ow, oh);
  }
  finish_present(screen, ow, oh);
}

void forget_surface(Screen& screen) {
  screen.kept_surface = nullptr;
}

bool open_screen(Screen& screen, bool& bgra) {
  char why[256];
  if (!open_video(why, sizeof why)) {
    print_no_display(why);
    return false;
  }
  screen.window =
      SDL_CreateWindow("lumapraxis", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WINDOW_W,
                       WINDOW_H, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (screen.window != nullptr) {
    set_window_icon(screen.window);
    screen.renderer = make_renderer(screen.window);
  }
  SDL_RendererInfo info{};
  if (screen.renderer != nullptr && SDL_GetRendererInfo(screen.renderer, &info) == 0) {
    screen.targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    screen.software = SDL_strcmp(info.name, SDL_SOFTWARE_RENDERER_NAME) == 0;
  }
  // In software the picture is made in the window surface's own layout:
  // SDL then scales it with a plain copy of pixels instead of converting
  // each one on the way.
  const uint32_t surface_format = SDL_GetWindowPixelFormat(screen.window);
  bgra = screen.software && std::endian::native == std::endian::little &&
         (surface_format == SDL_PIXELFORMAT_RGB888 || surface_format == SDL_PIXELFORMAT_ARGB8888);
  if (bgra) {
    screen.format = surface_format;
    screen.overlay_format = surface_format;
  }
  if (screen.renderer == nullptr || !make_picture(screen)) {
    print_no_display(SDL_GetError());
    close_screen(screen);
    return false;
  }
  SDL_SetWindowMinimumSize(screen.window, SCREEN_WIDTH, SCREEN_HEIGHT * 6 / 5);
  bound_window(screen);
  counters.software = screen.software;
  // SDL's software renderer says it has vsync, but it puts its pictures
  // into the window's surface, which never waits for the display.
  screen.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 && !screen.software;
  set_refresh(screen);
  if (screen.software) screen.source = std::make_unique<uint32_t[]>(FRAME_BYTES);
  return true;
}

namespace {

// A window of w x h with its frame (title bar, borders) larger than the
// usable part of its display (without the desktop's panels) is made to fit
// it, and one that reaches past it is moved back in: the whole frame stays
// on screen. Fullscreen, the display is the window's.
void keep_on_screen(Screen& screen, int w, int h) {
  if ((SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
  const int display = SDL_GetWindowDisplayIndex(screen.window);
  SDL_Rect usable{};
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(screen.window, &top, &left, &bottom, &right) != 0)
    top = left = bottom = right = 0;
  const int fit_w = std::min(w, usable.w - left - right);
  const int fit_h = std::min(h, usable.h - top - bottom);
  if (fit_w <= 0 || fit_h <= 0) return;
  if (fit_w != w || fit_h != h) SDL_SetWindowSize(screen.window, fit_w, fit_h);
  int x = 0, y = 0;
  SDL_GetWindowPosition(screen.window, &x, &y);
  const int in_x = std::clamp(x, usable.x + left, usable.x + usable.w - right - fit_w);
  const int in_y = std::clamp(y, usable.y + top, usable.y + usable.h - bottom - fit_h);
  if (in_x != x || in_y != y) SDL_SetWindowPosition(screen.window, in_x, in_y);
}

}  // namespace

void bound_window(Screen& screen) {
  // The largest display: a window larger than any screen shows nothing
  // more, but its surface and overlay would grow with it.
  int most_w = 0;
  int most_h = 0;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
    most_w = std::max(most_w, bounds.w);
    most_h = std::max(most_h, bounds.h);
  }
  if (most_w <= 0 || most_h <= 0) return;
  SDL_SetWindowMaximumSize(screen.window, most_w, most_h);
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(screen.window, &w, &h);
  // Sized past the hint by another program (the window manager may let it).
  if (w > most_w || h > most_h) {
    w = std::min(w, most_w);
    h = std::min(h, most_h);
    SDL_SetWindowSize(screen.window, w, h);
  }
  keep_on_screen(screen, w, h);
}

void close_screen(Screen& screen) {
  drop_textures(screen);
  if (screen.renderer != nullptr) SDL_DestroyRenderer(screen.renderer);
  if (screen.window != nullptr) SDL_DestroyWindow(screen.window);
  screen.renderer = nullptr;
  screen.window = nullptr;
  SDL_Quit();
}

}  // namespace window
