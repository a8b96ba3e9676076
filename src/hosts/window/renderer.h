// SPDX-License-Identifier: MIT
// The window and what draws into it: choosing a video driver and a renderer
// that show something, the picture's textures, and drawing each picture.
// All of it lives on the window's thread.
#pragma once
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/window/handoff.h"

namespace window {

// The window, its renderer and textures, and how presents are paced.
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
  // Of `overlay_opaque`: in software with `picture` blue first, the window
  // surface's own layout, so SDL copies the display's opaque parts into the
  // surface as whole rows instead of pixel by pixel.
  uint32_t overlay_format = SDL_PIXELFORMAT_RGBA32;
  bool filled = false;         // `picture` holds a picture (else the window stays black)
  Clock::time_point due{};     // when the picture in `picture` was due, for the lateness
  bool due_open = false;       // that picture has not been presented yet
  bool integer_scale = false;  // the largest whole multiple that fits, black around it
  // The on-screen display drawn over the picture: what it says, and an
  // overlay texture of the drawable's size holding it.
  player::Osd osd;
  bool osd_stale = true;                  // `overlay` does not hold `osd` yet
  SDL_Texture* overlay = nullptr;         // RGBA, as draw_osd draws
  SDL_Texture* overlay_opaque = nullptr;  // the same in `overlay_format`, when that differs
  int overlay_w = 0;
  int overlay_h = 0;
  std::unique_ptr<uint8_t[]> overlay_pixels;
  std::vector<player::OsdRect> overlay_parts;  // where `overlay` holds the display
  player::Osd osd_drawn;                       // the display `overlay` holds
  // In software: the window surface whose rectangle `kept` (an opaque part
  // of the display within the picture, where the picture is not drawn)
  // still holds that part as the last present copied it there, but for
  // `kept_dirty`, the overlay's rectangles changed since; null when none
  // does (after a window event, or a present drawn another way).
  SDL_Surface* kept_surface = nullptr;
  SDL_Rect kept{0, 0, 0, 0};
  std::vector<player::OsdRect> kept_dirty;
  std::string scene;  // the scene in the window's title
  Clock::duration refresh{};
  Clock::duration present_gap{};  // the least time from one present's end to the next
};

// Starts SDL's video and opens the 960x720 window with the renderer that
// suits the display; false, with the message printed, when nothing can be
// shown. `bgra` tells whether pictures are to be made blue first.
bool open_screen(Screen& screen, bool& bgra);
// Keeps the window no larger than the largest display (its hint, and its
// size when something made it larger), so that the memory and the drawing
// of a present stay those of a screen, and keeps it with its frame within
// the usable part of its display.
void bound_window(Screen& screen);
// Destroys what open_screen made, and ends SDL.
void close_screen(Screen& screen);
// Takes the refresh period of the window's display and the least gap
// between presents that follows from it.
void set_refresh(Screen& screen);
// Makes the 320x200 texture; false when the renderer cannot.
bool make_picture(Screen& screen);
// Frees the textures (they are made again when needed).
void drop_textures(Screen& screen);
// Uploads the newest picture when it is new, or when `always`, and takes the
// on-screen display and the scene's title; true when the picture or the
// display changed.
bool upload(Screen& screen, Link& link, bool always);
// Draws the picture into its rectangle, the display over it, and shows it.
void present(Screen& screen);
// Forgets what the window surface holds: the next present draws all of it.
void forget_surface(Screen& screen);

}  // namespace window
