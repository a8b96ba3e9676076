// SPDX-License-Identifier: MIT
// The show's pictures, painted from the sources under assets/.
#pragma once
#include <string>
#include <vector>

#include "raster.h"
#include "sources.h"

namespace assets {

// Colour roles the Geography scene relies on.
constexpr uint8_t MAP_LOWLAND = 1;     // land the dissolve repaints (first kind)
constexpr uint8_t MAP_HIGHLAND = 251;  // land the dissolve repaints (second kind)
constexpr uint8_t MAP_FEATURE = 255;   // rivers and lakes, picked out by the lens
constexpr uint8_t GLASS_RIM = 250;     // rim and handle of the glass
constexpr uint8_t GLASS_LENS = 253;    // marks a lens pixel in the glass image
constexpr uint8_t BAND_NORTH = 172;    // climate band of rows 0-64
constexpr uint8_t BAND_MIDDLE = 1;     // climate band of rows 65-134
constexpr uint8_t BAND_SOUTH = 248;    // climate band of rows 135-199

// Colour roles the City scene relies on.
constexpr uint8_t CITY_SIGN = 4;           // the glowing sign; its red pulses
constexpr uint8_t CITY_FRAME = 84;         // the window's frame lines
constexpr uint8_t CITY_LIGHT_FIRST = 248;  // seven chase lights, 248..254
constexpr int CITY_LIGHTS = 7;             // how many chase entries turn

// Geography pictures and their shared palette.
struct GeographyPictures {
  Palette palette{};
  Image map;     // data.005, 320 x 200
  Image glass;   // data.003, 320 x 48, the glass at the top left
  Image spot;    // data.004, 320 x 48, the spot picture at the top left
  Image banner;  // data.006, 320 x 68, the blink picture at the top left
};
// Paints the Geography pictures from assets/geography and the palette table.
GeographyPictures make_geography(const std::string& asset_dir, const std::vector<uint8_t>& font);

// City pictures; data.002's palette is the one in force for both.
struct CityPictures {
  Palette palette{};
  Image layers;    // data.001: near layer rows 0-99, middle layer rows 100-199
  Image backdrop;  // data.002: far layer rows 0-99
};
// Paints the City pictures from assets/city and the palette table.
CityPictures make_city(const std::string& asset_dir, const std::vector<uint8_t>& font);

// Draws `text` with the title font at (x, y), body cells in `body`, highlight
// cells in `highlight` (16-pixel pitch, like the show's own renderer).
void draw_title(Image& img, const std::vector<uint8_t>& font, int x, int y, const std::string& text,
                uint8_t body, uint8_t highlight);

}  // namespace assets
