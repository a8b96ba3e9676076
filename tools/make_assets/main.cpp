// SPDX-License-Identifier: MIT
// make_assets: paints the show's data files from the sources under assets/.
//   make_assets ASSET_DIR OUTPUT_DIR [CONTACT_SHEET.png]
// writes OUTPUT_DIR/MAIN.FNT and OUTPUT_DIR/data.001 .. data.006, and the
// contact sheet when a path for it is given;
//   make_assets --icons ASSET_DIR ICON_DIR
// writes the program's icon in the hicolor layout under ICON_DIR. The same
// sources always give the same bytes.
#include <cstdio>
#include <string>

#include "contact.h"
#include "files.h"
#include "font.h"
#include "icon.h"
#include "pictures.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--icons") {
    assets::write_icons(argv[2], argv[3]);
    return 0;
  }
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr,
                 "usage: make_assets ASSET_DIR OUTPUT_DIR [CONTACT_SHEET.png]\n"
                 "       make_assets --icons ASSET_DIR ICON_DIR\n");
    return 2;
  }
  const std::string asset_dir = argv[1];
  const std::string out = argv[2];
  using namespace assets;
  const std::vector<uint8_t> font = read_font(asset_dir + "/font/main_font.txt");
  const GeographyPictures geo = make_geography(asset_dir, font);
  const CityPictures city = make_city(asset_dir, font);

  write_bytes(out + "/MAIN.FNT", font);
  write_pcx(out + "/data.001", city.layers, city.palette);
  write_pcx(out + "/data.002", city.backdrop, city.palette);
  write_pcx(out + "/data.003", geo.glass, geo.palette);
  write_pcx(out + "/data.004", geo.spot, geo.palette);
  write_pcx(out + "/data.005", geo.map, geo.palette);
  write_pcx(out + "/data.006", geo.banner, geo.palette);
  if (argc == 4) write_contact_sheet(argv[3], font, geo, city);
  return 0;
}
