// SPDX-License-Identifier: MIT
// The drawing operations of the data-file maker, on pictures of palette indices.
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace assets {

namespace {

// Draws a 1-pixel line from (x0, y0) to (x1, y1), both ends included.
void draw_line(Image& img, int x0, int y0, int x1, int y1, uint8_t c) {
  const int dx = std::abs(x1 - x0);
  // Kept negative so that one error term can weigh both axes.
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    img.put(x0, y0, c);
    if (x0 == x1 && y0 == y1) break;
    // Taken once, before either step changes err, so both tests can pass and the line moves
    // diagonally. From (0, 0) to (2, 1) the pixels are (0, 0), (1, 1), (2, 1).
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

}  // namespace

void fill_rect(Image& img, int x0, int y0, int x1, int y1, uint8_t c) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) img.put(x, y, c);
}

void fill_ellipse(Image& img, double cx, double cy, double rx, double ry, uint8_t c) {
  // The box is rounded outwards so no candidate pixel is missed; the centre test below decides,
  // and put drops what lies off the picture.
  const int y0 = static_cast<int>(std::floor(cy - ry));
  const int y1 = static_cast<int>(std::ceil(cy + ry));
  const int x0 = static_cast<int>(std::floor(cx - rx));
  const int x1 = static_cast<int>(std::ceil(cx + rx));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double dx = (x + 0.5 - cx) / rx;
      const double dy = (y + 0.5 - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) img.put(x, y, c);
    }
  }
}

void fill_polygon(Image& img, const std::vector<Point>& pts, uint8_t c) {
  const size_t n = pts.size();
  if (n < 3) return;
  std::vector<double> xs;
  for (int y = 0; y < img.height; ++y) {
    const double sy = y + 0.5;
    xs.clear();
    for (size_t i = 0; i < n; ++i) {
      const Point& a = pts[i];
      // The modulo joins the last point to the first, so callers need not repeat the starting
      // point.
      const Point& b = pts[(i + 1) % n];
      // An edge owns its upper end but not its lower one, so a vertex lying exactly on the sample
      // row is not counted for both edges running through it. Horizontal edges never match, which
      // also keeps the division below from being by zero.
      if ((a.y <= sy && b.y > sy) || (b.y <= sy && a.y > sy)) {
        xs.push_back(a.x + (sy - a.y) * (b.x - a.x) / (b.y - a.y));
      }
    }
    // Crossings arrive in edge order; they must run left to right before they are paired into
    // spans.
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Pixel x is inside when its centre x + 0.5 lies within the span.
      const int xa = static_cast<int>(std::ceil(xs[i] - 0.5));
      // The right end is exclusive: a span from 1.0 to 4.0 fills pixels 1 to 3, and a neighbour
      // starting at 4.0 begins at pixel 4, without overlap.
      const int xb = static_cast<int>(std::ceil(xs[i + 1] - 0.5)) - 1;
      for (int x = xa; x <= xb; ++x) img.put(x, y, c);
    }
  }
}

void draw_polyline(Image& img, const std::vector<Point>& pts, uint8_t c) {
  // Adding to i instead of subtracting from size() keeps an empty list from wrapping round; a
  // single point draws nothing.
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    draw_line(img, static_cast<int>(std::lround(pts[i].x)), static_cast<int>(std::lround(pts[i].y)),
              static_cast<int>(std::lround(pts[i + 1].x)),
              static_cast<int>(std::lround(pts[i + 1].y)), c);
  }
}

void vertical_ramp(Image& img, int x0, int y0, int x1, int y1, int c0, int c1) {
  const int rows = y1 - y0 + 1;
  const int steps = std::abs(c1 - c0) + 1;
  const int dir = c1 >= c0 ? 1 : -1;
  for (int y = y0; y <= y1; ++y) {
    // Integer division makes the bands: 10 rows over 4 colours give bands of 3, 2, 3 and 2 rows.
    // With fewer rows than colours, some indices are skipped.
    const int k = (y - y0) * steps / rows;
    const auto c = static_cast<uint8_t>(c0 + dir * k);
    for (int x = x0; x <= x1; ++x) img.put(x, y, c);
  }
}

std::vector<Point> roughen(const std::vector<Point>& pts, double amount, int levels, uint32_t seed,
                           bool closed) {
  Rng rng(seed);
  std::vector<Point> cur = pts;
  double a = amount;
  for (int level = 0; level < levels; ++level) {
    std::vector<Point> next;
    const size_t n = cur.size();
    const size_t edges = closed ? n : n - 1;
    for (size_t i = 0; i < edges; ++i) {
      const Point p = cur[i];
      const Point q = cur[(i + 1) % n];
      const double ex = q.x - p.x;
      const double ey = q.y - p.y;
      // One random draw per edge, in order, so changing the number of points or levels changes the
      // shape a seed gives.
      const double push = a * rng.signed_unit();
      next.push_back(p);
      // The midpoint moves along the edge's normal, so the outline keeps its course.
      next.push_back({(p.x + q.x) / 2 - ey * push, (p.y + q.y) / 2 + ex * push});
    }
    // The loop stores only each edge's start and midpoint, so an open line would lose its end
    // point here. A closed one has it already as the next edge's start.
    if (!closed) next.push_back(cur.back());
    cur = std::move(next);
    a *= 0.62;  // finer bends keep more of their push than halving would: a livelier edge
  }
  return cur;
}

void blit(Image& dst, const Image& src, int x, int y, int skip) {
  for (int r = 0; r < src.height; ++r) {
    for (int k = 0; k < src.width; ++k) {
      const uint8_t v = src.at(k, r);
      // Compared as int, so a negative skip matches no pixel value and even colour 0 is copied.
      if (skip >= 0 && v == skip) continue;
      dst.put(x + k, y + r, v);
    }
  }
}

Image crop(const Image& src, int x, int y, int w, int h) {
  Image out(w, h);
  // Pixels of the rectangle beyond the source become 0; the inside test is needed because at()
  // does no bounds check.
  for (int r = 0; r < h; ++r)
    for (int k = 0; k < w; ++k) out.at(k, r) = src.inside(x + k, y + r) ? src.at(x + k, y + r) : 0;
  return out;
}

}  // namespace assets
