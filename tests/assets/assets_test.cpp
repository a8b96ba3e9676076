// SPDX-License-Identifier: MIT
// The show's data files as the build paints them: every picture loads with
// the show's own PCX loader without a message and decodes the same under
// Pillow; the font holds only its three cell kinds; and every colour role
// the Geography and City scenes rely on is where they look for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "graphics/pcx.h"
#include "platform/machine.h"
#include "support/files.h"
#include "support/probe.h"
#include "support/tools.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Dac = std::array<uint8_t, 768>;

fs::path data_dir() {
  return fs::path(LP_DATA_DIR);
}

// A picture as the show's loader leaves it: the buffer and the DAC.
struct Loaded {
  Bytes buffer;      // `len` bytes, as the scene allocates them
  Dac dac{};         // the DAC after the load (palette programming on)
  std::string text;  // what the loader printed
  int width = 0;     // from the header: Xmax + 1
  int height = 0;    // Ymax + 1
  uint8_t at(int x, int y) const { return buffer[static_cast<size_t>(y * width + x)]; }
  // The 6-bit colour of palette entry i.
  std::array<uint8_t, 3> colour(int i) const {
    return {dac[static_cast<size_t>(3 * i)], dac[static_cast<size_t>(3 * i + 1)],
            dac[static_cast<size_t>(3 * i + 2)]};
  }
};

// Loads `name` from the data folder with load_pcx into a buffer of `len` bytes, as the scenes do.
Loaded load(const std::string& name, int32_t len) {
  Loaded out;
  out.buffer.assign(static_cast<size_t>(len), 0xEE);
  lp_test::Probe probe;  // keeps what the loader prints
  lp_test::run_in_mode_13h(
      probe,
      [&] {
        load_pcx(name.c_str(), out.buffer.data(), len, 1);
        std::copy(machine::dac(), machine::dac() + 768, out.dac.begin());
      },
      data_dir().string());
  out.text = probe.output();
  const Bytes file = lp_test::read_file(data_dir() / name);
  if (file.size() >= 128) {
    out.width = (file[8] | file[9] << 8) + 1;
    out.height = (file[10] | file[11] << 8) + 1;
  }
  return out;
}

// Each picture, the buffer its scene reads it into and the size we paint it at.
struct Picture {
  const char* name;
  int32_t len;
  int width;
  int min_height;
  int max_height;
};
constexpr Picture pictures[] = {
    {"data.001", 64000, 320, 200, 200},  // City layers
    {"data.002", 64000, 320, 200, 200},  // City far layer
    {"data.003", 20000, 320, 45, 62},    // the glass: 45 rows grabbed, 14400 bytes
    {"data.004", 20000, 320, 45, 62},    // the spot picture
    {"data.005", 64000, 320, 200, 200},  // the map
    {"data.006", 30000, 320, 65, 93},    // the blink picture: 65 rows, 20800 bytes
};

class AssetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const Picture& p : pictures) loaded_[p.name] = load(p.name, p.len);
  }
  static const Loaded& get(const std::string& name) { return loaded_.at(name); }
  static std::map<std::string, Loaded> loaded_;
};
std::map<std::string, Loaded> AssetsTest::loaded_;

TEST_F(AssetsTest, EveryPictureLoadsSilentlyAndPillowDecodesTheSame) {
  if (!lp_test::have_pillow()) GTEST_SKIP() << lp_test::no_pillow;
  const fs::path dir = lp_test::scratch_dir("assets_pillow");
  std::string command = std::string("/usr/bin/python3 ") + LP_SOURCE_DIR +
                        "/tests/assets/pillow_dump.py " + data_dir().string() + " " + dir.string();
  for (const Picture& p : pictures) command += std::string(" ") + p.name;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::ifstream manifest(dir / "manifest.txt");
  std::string name;
  int width = 0, height = 0, seen = 0;
  while (manifest >> name >> width >> height) {
    ++seen;
    SCOPED_TRACE(name);
    const Picture& p = *std::find_if(std::begin(pictures), std::end(pictures),
                                     [&](const Picture& q) { return name == q.name; });
    const Loaded& l = get(name);
    EXPECT_EQ(l.text, "");
    EXPECT_EQ(width, p.width);
    EXPECT_GE(height, p.min_height);
    EXPECT_LE(height, p.max_height);
    EXPECT_EQ(l.width, width);
    EXPECT_EQ(l.height, height);
    // The loader keeps the first len bytes; the file fills at least that much of them.
    const Bytes pix = lp_test::read_file(dir / (name + ".pix"));
    ASSERT_EQ(pix.size(), static_cast<size_t>(width * height));
    const size_t kept = std::min(pix.size(), l.buffer.size());
    EXPECT_TRUE(std::equal(pix.begin(), pix.begin() + static_cast<long>(kept), l.buffer.begin()));
    EXPECT_TRUE(std::all_of(l.buffer.begin() + static_cast<long>(kept), l.buffer.end(),
                            [](uint8_t b) { return b == 0xEE; }));
    // Pillow's 8-bit palette turns into exactly the DAC the loader programmed.
    const Bytes pal = lp_test::read_file(dir / (name + ".pal"));
    ASSERT_EQ(pal.size(), 768u);
    Dac expected{};
    for (size_t i = 0; i < 768; ++i) expected[i] = static_cast<uint8_t>(pal[i] >> 2);
    EXPECT_EQ(l.dac, expected);
  }
  EXPECT_EQ(seen, 6);
  fs::remove_all(dir);
}

TEST_F(AssetsTest, ImageMagickShowsTheSameColoursAsTheLoader) {
  if (!lp_test::have_imagemagick()) GTEST_SKIP() << lp_test::no_imagemagick;
  const fs::path dir = lp_test::scratch_dir("assets_magick");
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    const fs::path rgb = dir / (std::string(p.name) + ".rgb");
    const std::string command = "convert PCX:" + (data_dir() / p.name).string() +
                                " -depth 8 rgb:" + rgb.string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes shown = lp_test::read_file(rgb);
    const Loaded& l = get(p.name);
    ASSERT_EQ(shown.size(), static_cast<size_t>(l.width * l.height * 3));
    // The file's own 8-bit palette, through which ImageMagick painted its pixels.
    const Bytes file = lp_test::read_file(data_dir() / p.name);
    const uint8_t* pal = file.data() + file.size() - 768;
    const size_t kept = std::min(static_cast<size_t>(l.width * l.height), l.buffer.size());
    size_t differ = 0;
    for (size_t i = 0; i < kept; ++i) {
      const uint8_t v = l.buffer[i];
      for (size_t k = 0; k < 3; ++k) differ += shown[3 * i + k] != pal[3 * v + k];
    }
    EXPECT_EQ(differ, 0u);
  }
  fs::remove_all(dir);
}

TEST_F(AssetsTest, HeadersAreStandardEightBitPcx) {
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    const Bytes f = lp_test::read_file(data_dir() / p.name);
    ASSERT_GT(f.size(), 128u + 769u);
    EXPECT_EQ(f[0], 10);                      // manufacturer
    EXPECT_EQ(f[1], 5);                       // version
    EXPECT_EQ(f[2], 1);                       // run-length encoded
    EXPECT_EQ(f[3], 8);                       // bits per pixel
    EXPECT_EQ(f[4] | f[5] | f[6] | f[7], 0);  // Xmin = Ymin = 0
    EXPECT_EQ(f[65], 1);                      // one plane
    EXPECT_EQ(f[66] | f[67] << 8, p.width);   // bytes per line
    EXPECT_EQ(f[f.size() - 769], 12);
  }
}

// --- Geography -------------------------------------------------------------

bool is_land(uint8_t c) {
  return c == 1 || c == 251;
}

TEST_F(AssetsTest, MapHasEnoughLandOfBothKindsInEveryBand) {
  const Loaded& map = get("data.005");
  int land = 0, lowland = 0, highland = 0, features = 0;
  int band[3] = {0, 0, 0};
  for (int o = 0; o < 64000; ++o) {
    const uint8_t c = map.buffer[static_cast<size_t>(o)];
    if (c == 255) ++features;
    if (!is_land(c)) continue;
    ++land;
    (c == 1 ? lowland : highland)++;
    ++band[o < 20800 ? 0 : o < 43200 ? 1 : 2];
  }
  // The dissolve gathers 21250 land pixels; fewer would leave its table part empty.
  EXPECT_GE(land, 21250);
  EXPECT_GT(lowland, 2000);
  EXPECT_GT(highland, 2000);
  EXPECT_GT(features, 200);
  for (int b = 0; b < 3; ++b) EXPECT_GT(band[b], 3000) << "band " << b;
}

TEST_F(AssetsTest, TheGlassPassesOverLandOfBothKindsAndOverRivers) {
  // The lens enlarges the block at rows 11-32, columns 14-42 under the glass;
  // over the tour (x 0-261, y 16-148) it sees each lens colour somewhere.
  const Loaded& map = get("data.005");
  std::set<uint8_t> seen;
  for (int y = 16 + 11; y <= 148 + 32; ++y)
    for (int x = 14; x <= 261 + 42; ++x) seen.insert(map.at(x, y));
  EXPECT_TRUE(seen.count(1));
  EXPECT_TRUE(seen.count(251));
  EXPECT_TRUE(seen.count(255));
  EXPECT_GT(seen.size(), 3u);  // sea as well
}

TEST_F(AssetsTest, MapLeavesTheLensAndBandColoursToTheOtherPictures) {
  // These entries belong to the glass, its lens and the climate bands; a map
  // pixel of one of them would change look when the other files load.
  const Loaded& map = get("data.005");
  for (const int c : {172, 248, 249, 250, 252, 253, 254}) {
    EXPECT_EQ(std::count(map.buffer.begin(), map.buffer.end(), static_cast<uint8_t>(c)), 0) << c;
  }
}

TEST_F(AssetsTest, MapLooksTheSameUnderAllFourGeographyPalettes) {
  const Loaded& map = get("data.005");
  std::set<uint8_t> used(map.buffer.begin(), map.buffer.end());
  for (const char* other : {"data.003", "data.004", "data.006"}) {
    for (const uint8_t c : used) {
      EXPECT_EQ(get(other).colour(c), map.colour(c)) << other << " entry " << int(c);
    }
  }
  // The glass stays on screen for two seconds under data.004's palette.
  for (const int c : {249, 250, 252, 253, 254}) {
    EXPECT_EQ(get("data.004").colour(c), get("data.003").colour(c)) << c;
  }
  // The banded map stays on screen under data.006's palette.
  for (const int c : {172, 1, 248}) EXPECT_EQ(get("data.006").colour(c), get("data.004").colour(c));
  // The three bands and both kinds of land are told apart.
  const Loaded& spot = get("data.004");
  EXPECT_NE(spot.colour(172), spot.colour(1));
  EXPECT_NE(spot.colour(1), spot.colour(248));
  EXPECT_NE(spot.colour(172), spot.colour(248));
  EXPECT_NE(map.colour(1), map.colour(251));
}

TEST_F(AssetsTest, GlassImageIsRimAroundALensWithTheLastRowFree) {
  const Loaded& glass = get("data.003");
  int rim = 0, lens = 0;
  for (int y = 0; y < 45; ++y) {
    for (int x = 0; x < 58; ++x) {
      const uint8_t p = glass.at(x, y);
      if (p == 0) continue;
      if (p == 250) {
        ++rim;
        continue;
      }
      ++lens;
      // Row 44 of the enlarged view is never written.
      EXPECT_LT(y, 44) << x;
      // The rim closes the lens: no lens pixel touches the map outside.
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        ASSERT_TRUE(nx >= 0 && ny >= 0 && nx < 58 && ny < 45) << x << "," << y;
        EXPECT_NE(glass.at(nx, ny), 0) << x << "," << y;
      }
    }
  }
  EXPECT_GT(lens, 900);
  EXPECT_GT(rim, 200);
  EXPECT_EQ(glass.at(0, 0), 0);  // the map shows round the glass
  EXPECT_EQ(glass.at(57, 0), 0);
  EXPECT_EQ(glass.at(0, 44), 0);
}

TEST_F(AssetsTest, SpotPictureCoversTheGlassItReplaces) {
  // sprite_draw skips colour 0, and the glass is still beneath: every pixel
  // of the glass must be covered by the picture, and it keeps the rim.
  const Loaded& glass = get("data.003");
  const Loaded& spot = get("data.004");
  int covered = 0;
  for (int y = 0; y < 45; ++y) {
    for (int x = 0; x < 58; ++x) {
      if (glass.at(x, y) == 0) continue;
      EXPECT_NE(spot.at(x, y), 0) << x << "," << y;
      ++covered;
    }
  }
  EXPECT_GT(covered, 1000);
  std::set<uint8_t> colours;
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 58; ++x) colours.insert(spot.at(x, y));
  EXPECT_GT(colours.size(), 12u);  // a picture, not a flat patch
}

TEST_F(AssetsTest, BlinkPictureHasSeeThroughAndPaintedParts) {
  const Loaded& banner = get("data.006");
  int clear = 0, painted = 0;
  for (int y = 0; y < 65; ++y)
    for (int x = 0; x < 235; ++x) (banner.at(x, y) == 0 ? clear : painted)++;
  EXPECT_GT(painted, 235 * 65 / 2);
  EXPECT_GT(clear, 200);
  EXPECT_EQ(banner.at(0, 0), 0);
}

// --- City ------------------------------------------------------------------

TEST_F(AssetsTest, SignIsColourFourOnClearGroundWhereTheWindowNeverLooks) {
  const Loaded& layers = get("data.001");
  int sign = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t p = layers.at(x, y);
      const bool in_sign = x >= 250 && x < 318 && y >= 133 && y < 156;
      if (in_sign) {
        EXPECT_TRUE(p == 0 || p == 4) << x << "," << y;
        sign += p == 4;
      } else {
        // Entry 4 pulses: no other pixel may use it.
        EXPECT_NE(p, 4) << x << "," << y;
      }
    }
  }
  EXPECT_GT(sign, 150);
  const Loaded& far = get("data.002");
  EXPECT_EQ(std::count(far.buffer.begin(), far.buffer.begin() + 32000, 4), 0);
  // Red starts at 0; green and blue give the unlit tube its colour.
  const auto c4 = far.colour(4);
  EXPECT_EQ(c4[0], 0);
  EXPECT_GT(c4[1] + c4[2], 10);
}

TEST_F(AssetsTest, UnseenMiddleColumnsHoldOnlyTheSignAndTheDetail) {
  const Loaded& layers = get("data.001");
  for (int y = 100; y < 200; ++y) {
    for (int x = 240; x < 320; ++x) {
      const bool sign = x >= 250 && x < 318 && y >= 133 && y < 156;
      const bool detail = x >= 291 && x < 314 && y >= 105 && y < 119;
      if (!sign && !detail) {
        EXPECT_EQ(layers.at(x, y), 0) << x << "," << y;
      }
    }
  }
  // The flash copies the detail over the near layer's rows 91-99 (rows 100-104
  // land in unseen middle columns): that copy must change the picture.
  int changed = 0;
  for (int r = 0; r < 9; ++r)
    for (int k = 0; k < 23; ++k)
      changed += layers.at(291 + k, 105 + r) != layers.at(291 + k, 91 + r);
  EXPECT_GT(changed, 60);
}

TEST_F(AssetsTest, CityLayersShowThroughEachOtherAndCarryTheLights) {
  const Loaded& layers = get("data.001");
  const Loaded& far = get("data.002");
  // The far layer is opaque where it is seen (columns 80-319).
  for (int y = 0; y < 100; ++y)
    for (int x = 80; x < 320; ++x) ASSERT_NE(far.at(x, y), 0) << x << "," << y;
  // Near (all columns) and middle (columns 0-239) have see-through and painted parts.
  int near_clear = 0, middle_clear = 0, near_painted = 0, middle_painted = 0;
  std::set<uint8_t> lights;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t n = layers.at(x, y);
      (n == 0 ? near_clear : near_painted)++;
      if (n >= 248 && n <= 254) lights.insert(n);
      if (x < 240) {
        const uint8_t m = layers.at(x, 100 + y);
        (m == 0 ? middle_clear : middle_painted)++;
        if (m >= 248 && m <= 254) lights.insert(m);
      }
    }
  }
  EXPECT_GT(near_clear, 5000);
  EXPECT_GT(near_painted, 3000);
  EXPECT_GT(middle_clear, 5000);
  EXPECT_GT(middle_painted, 3000);
  EXPECT_EQ(lights.size(), 7u);  // every entry of the chase is on show
  // The chase is visible: its seven colours are not all the same.
  std::set<std::array<uint8_t, 3>> chase;
  for (int c = 248; c <= 254; ++c) chase.insert(far.colour(c));
  EXPECT_GE(chase.size(), 3u);
  // The frame lines show on the black screen.
  const auto frame = far.colour(84);
  EXPECT_GT(frame[0] + frame[1] + frame[2], 40);
  // data.001's palette is overridden by data.002's: only the latter matters,
  // but both files carry the same so that either one looks right alone.
  EXPECT_EQ(layers.dac, far.dac);
}

// --- MAIN.FNT ---------------------------------------------------------------

TEST(AssetsFont, HoldsTwentySixGlyphsOfBodyHighlightAndClearCells) {
  const Bytes font = lp_test::read_file(data_dir() / "MAIN.FNT");
  ASSERT_EQ(font.size(), 8320u);
  for (int g = 0; g < 26; ++g) {
    SCOPED_TRACE(std::string(1, static_cast<char>('A' + g)));
    int body = 0, highlight = 0;
    for (int r = 0; r < 20; ++r) {
      for (int k = 0; k < 16; ++k) {
        const uint8_t c = font[static_cast<size_t>(g * 320 + r * 16 + k)];
        EXPECT_TRUE(c == ' ' || c == 'O' || c == '.') << r << "," << k;
        body += c == ' ';
        highlight += c == 'O';
        // Columns 0 and 15 stay clear, so letters 16 pixels apart never touch.
        if (k == 0 || k == 15) {
          EXPECT_EQ(c, '.') << r;
        }
      }
    }
    EXPECT_GT(body, 60);
    EXPECT_GT(highlight, 15);
  }
  // Different letters have different shapes.
  std::set<Bytes> shapes;
  for (int g = 0; g < 26; ++g)
    shapes.insert(Bytes(font.begin() + g * 320, font.begin() + (g + 1) * 320));
  EXPECT_EQ(shapes.size(), 26u);
}

// --- the maker ---------------------------------------------------------------

TEST(AssetsMaker, TwoRunsWriteTheSameBytesAsTheBuild) {
  // The build puts the tool beside the bin folder's parent: build/tools/make_assets.
  const fs::path tool = data_dir().parent_path() / "tools" / "make_assets" / "make_assets";
  if (!fs::exists(tool)) GTEST_SKIP() << "make_assets not found at " << tool;
  const fs::path a = lp_test::scratch_dir("assets_run_a");
  const fs::path b = lp_test::scratch_dir("assets_run_b");
  const std::string assets = std::string(LP_SOURCE_DIR) + "/assets";
  for (const fs::path& out : {a, b}) {
    const std::string command = tool.string() + " " + assets + " " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  for (const char* name :
       {"MAIN.FNT", "data.001", "data.002", "data.003", "data.004", "data.005", "data.006"}) {
    const Bytes first = lp_test::read_file(a / name);
    EXPECT_FALSE(first.empty()) << name;
    EXPECT_EQ(first, lp_test::read_file(b / name)) << name;
    EXPECT_EQ(first, lp_test::read_file(data_dir() / name)) << name << " differs from the build's";
  }
  fs::remove_all(a);
  fs::remove_all(b);
}

}  // namespace
