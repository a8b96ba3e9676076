// SPDX-License-Identifier: MIT
// The icon: two hand-drawn sizes, enlarged by whole numbers only, so every
// size stays as sharp as the art.
#include "icon.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "files.h"
#include "sources.h"

namespace assets {

namespace {

// The art for one size, painted from its text art.
Image paint_icon(const std::string& asset_dir, int size, const PaletteTable& pal) {
  Image img(size, size);
  paint_shapes(img, asset_dir + "/icon/icon_" + std::to_string(size) + ".txt", pal);
  return img;
}

// `img` enlarged `scale` times, every pixel a scale x scale block, as RGB bytes.
std::vector<uint8_t> enlarge(const Image& img, int scale, const Palette& pal) {
  const int side = img.width * scale;
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(side) * static_cast<size_t>(side) * 3);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const Rgb6 c = pal[img.at(x / scale, y / scale)];
      rgb.insert(rgb.end(), {widen(c.r), widen(c.g), widen(c.b)});
    }
  }
  return rgb;
}

// The apps folder of one size in the theme, made when missing.
std::string folder_for(const std::string& icon_dir, const std::string& size_name) {
  std::string dir = icon_dir + "/hicolor/" + size_name + "/apps";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) fail("cannot make " + dir + ": " + ec.message());
  return dir;
}

// The art as SVG: one run of same-coloured pixels in a row per rect, with
// crisp edges so a viewer does not blur the pixels.
std::string svg_of(const Image& img, const Palette& pal) {
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(img.width) +
         "\" height=\"" + std::to_string(img.height) + "\" viewBox=\"0 0 " +
         std::to_string(img.width) + " " + std::to_string(img.height) +
         "\" shape-rendering=\"crispEdges\">\n";
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width;) {
      int end = x + 1;
      while (end < img.width && img.at(end, y) == img.at(x, y)) ++end;
      const Rgb6 c = pal[img.at(x, y)];
      char fill[8];
      std::snprintf(fill, sizeof fill, "#%02x%02x%02x", widen(c.r), widen(c.g), widen(c.b));
      svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
             std::to_string(end - x) + "\" height=\"1\" fill=\"" + fill + "\"/>\n";
      x = end;
    }
  }
  return svg + "</svg>\n";
}

// RGB bytes as the lines of a C++ initializer list, 12 bytes a line.
std::string initializer_of(const std::vector<uint8_t>& bytes) {
  std::string text =
      "// Made by make_assets --icons from assets/icon: the 32-pixel icon's RGB bytes.\n";
  for (size_t i = 0; i < bytes.size(); ++i) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "%u,", static_cast<unsigned>(bytes[i]));
    text += byte;
    text += (i % 12 == 11 || i + 1 == bytes.size()) ? "\n" : " ";
  }
  return text;
}

// A whole file's bytes, ending the tool when it cannot be read.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) fail("cannot read " + path);
  return bytes;
}

// Appends `v` as `width` little-endian bytes.
void put_le(std::vector<uint8_t>& out, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A Windows icon file holding each size's PNG as it is (Windows reads PNG
// entries since Vista): the 6-byte header, one 16-byte entry per size, the
// pictures. A side of 256 is written as 0.
std::vector<uint8_t> ico_of(const std::vector<std::pair<int, std::vector<uint8_t>>>& pngs) {
  std::vector<uint8_t> ico;
  put_le(ico, 0, 2);
  put_le(ico, 1, 2);
  put_le(ico, static_cast<uint32_t>(pngs.size()), 2);
  uint32_t offset = static_cast<uint32_t>(6 + 16 * pngs.size());
  for (const auto& [side, png] : pngs) {
    put_le(ico, static_cast<uint32_t>(side % 256), 1);
    put_le(ico, static_cast<uint32_t>(side % 256), 1);
    put_le(ico, 0, 2);   // no palette, reserved
    put_le(ico, 1, 2);   // planes
    put_le(ico, 24, 2);  // bits per pixel: RGB
    put_le(ico, static_cast<uint32_t>(png.size()), 4);
    put_le(ico, offset, 4);
    offset += static_cast<uint32_t>(png.size());
  }
  for (const auto& entry : pngs) ico.insert(ico.end(), entry.second.begin(), entry.second.end());
  return ico;
}

// The web page's icons beyond the theme's: 192 and 512 pixels (6 and 16
// times the 32-pixel art), and a maskable 512 for launchers that cut the
// icon to a shape of their own: the art 9 times (288 pixels, its corners
// within the middle circle of 80 % that every shape keeps) on its own
// corner colour.
void write_web_icons(const Image& art, const Palette& pal, const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) fail("cannot make " + dir + ": " + ec.message());
  for (const int size : {192, 512}) {
    write_png(dir + "/icon-" + std::to_string(size) + ".png", size, size,
              enlarge(art, size / art.width, pal));
  }
  constexpr int SIDE = 512;
  constexpr int SCALE = 9;
  const std::vector<uint8_t> inner = enlarge(art, SCALE, pal);
  const int inner_side = art.width * SCALE;
  const int offset = (SIDE - inner_side) / 2;
  const Rgb6 corner = pal[art.at(0, 0)];
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(SIDE) * SIDE * 3);
  for (int y = 0; y < SIDE; ++y) {
    for (int x = 0; x < SIDE; ++x) {
      const int ix = x - offset;
      const int iy = y - offset;
      if (ix >= 0 && iy >= 0 && ix < inner_side && iy < inner_side) {
        const size_t i = (static_cast<size_t>(iy) * static_cast<size_t>(inner_side) + ix) * 3;
        rgb.insert(rgb.end(), {inner[i], inner[i + 1], inner[i + 2]});
      } else {
        rgb.insert(rgb.end(), {widen(corner.r), widen(corner.g), widen(corner.b)});
      }
    }
  }
  write_png(dir + "/icon-maskable-512.png", SIDE, SIDE, rgb);
}

}  // namespace

void write_icons(const std::string& asset_dir, const std::string& icon_dir) {
  const PaletteTable pal = read_palette(asset_dir + "/icon/palette.txt");
  const Image small = paint_icon(asset_dir, 16, pal);
  const Image large = paint_icon(asset_dir, 32, pal);
  std::vector<std::pair<int, std::vector<uint8_t>>> pngs;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    // The bigger art wherever it fits a whole number of times.
    const Image& art = size % large.width == 0 ? large : small;
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::string png = folder_for(icon_dir, name) + "/lumapraxis.png";
    write_png(png, size, size, enlarge(art, size / art.width, pal.colours));
    pngs.emplace_back(size, read_bytes(png));
  }
  write_bytes(icon_dir + "/lumapraxis.ico", ico_of(pngs));
  const std::string pixels = initializer_of(enlarge(large, 1, pal.colours));
  write_bytes(icon_dir + "/window_icon_rgb.inc",
              std::vector<uint8_t>(pixels.begin(), pixels.end()));
  const std::string svg = svg_of(large, pal.colours);
  write_bytes(folder_for(icon_dir, "scalable") + "/lumapraxis.svg",
              std::vector<uint8_t>(svg.begin(), svg.end()));
  write_web_icons(large, pal.colours, icon_dir + "/web");
}

}  // namespace assets
