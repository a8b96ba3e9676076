// SPDX-License-Identifier: MIT
// Pictures of palette indices and the drawing operations the data-file maker
// paints them with.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace assets {

// One palette entry as the VGA DAC holds it: 6-bit components.
struct Rgb6 {
  uint8_t r, g, b;
};
using Palette = std::array<Rgb6, 256>;

// A picture of palette indices, row-major.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  Image() = default;
  Image(int w, int h, uint8_t fill = 0)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; }
  // Writes a pixel when (x, y) lies on the picture; off-picture writes are dropped.
  void put(int x, int y, uint8_t c) {
    if (inside(x, y)) at(x, y) = c;
  }
};

// A point with fractional coordinates, for outlines before they are filled.
struct Point {
  double x, y;
};

// Deterministic generator (xorshift32) for the few places that want variety:
// the same seed always gives the same picture.
class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // A value in 0..n-1.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
  // A value in -1..1.
  double signed_unit() { return static_cast<double>(next() % 20001u) / 10000.0 - 1.0; }

 private:
  uint32_t state_;
};

// Fills the rectangle x0..x1, y0..y1 (inclusive).
void fill_rect(Image& img, int x0, int y0, int x1, int y1, uint8_t c);
// Fills the ellipse centred at (cx, cy) with radii rx, ry.
void fill_ellipse(Image& img, double cx, double cy, double rx, double ry, uint8_t c);
// Fills a closed polygon by the even-odd rule, sampling pixel centres.
void fill_polygon(Image& img, const std::vector<Point>& pts, uint8_t c);
// Draws a 1-pixel polyline through the points.
void draw_polyline(Image& img, const std::vector<Point>& pts, uint8_t c);
// Spreads the colour indices c0..c1 over rows y0..y1 in equal bands (a ramp).
void vertical_ramp(Image& img, int x0, int y0, int x1, int y1, int c0, int c1);
// Breaks each edge of a closed (or open) outline into finer segments whose
// midpoints are pushed sideways by up to `amount` times the edge length,
// the push shrinking at every level: coastlines and river courses.
std::vector<Point> roughen(const std::vector<Point>& pts, double amount, int levels, uint32_t seed,
                           bool closed);
// Copies `src` onto `dst` at (x, y), leaving out pixels of colour `skip`
// (pass -1 to copy every pixel).
void blit(Image& dst, const Image& src, int x, int y, int skip);
// The rectangle of `src` at (x, y) with the given size.
Image crop(const Image& src, int x, int y, int w, int h);

}  // namespace assets
