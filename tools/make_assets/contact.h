// SPDX-License-Identifier: MIT
// The contact sheet: every data file as it shows, for people to look at.
#pragma once
#include <string>
#include <vector>

#include "pictures.h"

namespace assets {

// Composes the font, the Geography pictures (each under the palette in force
// when it shows, over the map as the scene shows them) and the City window,
// and writes it as a PNG at twice the size.
void write_contact_sheet(const std::string& path, const std::vector<uint8_t>& font,
                         const GeographyPictures& geo, const CityPictures& city);

}  // namespace assets
