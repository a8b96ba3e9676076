// SPDX-License-Identifier: MIT
// The PCX loader against pictures written by independent encoders, every
// refusal, and the run-length rules on small crafted files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/frame.h"
#include "graphics/palette.h"
#include "graphics/pcx.h"
#include "kernel_probe.h"
#include "support/tools.h"

namespace {

using kernel_test::Probe;
using kernel_test::read_file;
using kernel_test::run_in_mode_13h;
using kernel_test::scratch_dir;
using kernel_test::write_file;
using Bytes = std::vector<uint8_t>;

// A palette with components 255 (63 in the DAC), 3 (0) and 128 (32) among others.
Bytes file_palette() {
  // Each of the 256 DAC entries takes three consecutive bytes, red, green and blue, which gives
  // the 768.
  Bytes p(768);
  for (int i = 0; i < 768; ++i) {
    // The cast keeps the low eight bits, so values wrap and cover the whole byte range: i = 23
    // gives 258, stored as 2.
    p[i] = static_cast<uint8_t>(i * 11 + 5);
  }
  p[0] = 255;
  p[1] = 3;
  p[2] = 128;
  return p;
}

// Defaults describe an acceptable 256 colour header, so a case need only name the four bounds.
// These are signed because some cases store negative or wrapping values in the 16-bit fields.
struct Header {
  int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  uint8_t version = 5, bits = 8;
};

// A PCX file: header, encoded data, marker and palette.
Bytes pcx_file(const Header& h, const Bytes& data, const Bytes& palette, uint8_t marker = 12) {
  // The PCX header has a fixed size of 128 bytes, and the encoded data starts right after it. The
  // vector is zero filled, so header fields not set below read as 0, among them the bytes-per-line
  // word at offset 66.
  constexpr size_t HEADER = 128;
  Bytes f(HEADER + data.size() + 1 + palette.size(), 0);
  f[0] = 10;
  f[1] = h.version;
  f[2] = 1;
  f[3] = h.bits;
  const int16_t words[4] = {h.x_min, h.y_min, h.x_max, h.y_max};
  // The bounds are stored low byte first from offset 4. An x_max of -5 is FFFBh and becomes FBh,
  // FFh at offsets 8 and 9.
  for (int i = 0; i < 4; ++i) {
    f[4 + 2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
    f[5 + 2 * i] = static_cast<uint8_t>((words[i] >> 8) & 0xFF);
  }
  f[65] = 1;
  std::copy(data.begin(), data.end(), f.begin() + HEADER);
  // With a full palette the marker sits 769 bytes before the end of the file, directly after the
  // data. A decoder that runs out of picture data therefore meets the marker next.
  f[HEADER + data.size()] = marker;
  std::copy(palette.begin(), palette.end(), f.begin() + HEADER + data.size() + 1);
  return f;
}

// Programs a recognisable palette, so "the DAC is untouched" means something.
void program_sample_palette() {
  // Masking with 63 keeps components within the DAC's six bits. Entry 100 becomes 36, 56, 44.
  for (int i = 0; i < 256; ++i) {
    set_dac_color(static_cast<uint8_t>(i), static_cast<uint8_t>(i & 63),
                  static_cast<uint8_t>((i + 20) & 63), static_cast<uint8_t>((i * 3) & 63));
  }
}

// Returns a copy, so a snapshot taken before a load stays as it was when the DAC changes.
std::array<uint8_t, 768> dac_now() {
  std::array<uint8_t, 768> p;
  std::memcpy(p.data(), machine::dac(), 768);
  return p;
}

// The file holds 8-bit components and the DAC 6-bit ones, so each loses its low two bits.
std::array<uint8_t, 768> dac_of(const Bytes& file_pal) {
  std::array<uint8_t, 768> p;
  for (int i = 0; i < 768; ++i) {
    p[i] = static_cast<uint8_t>(file_pal[i] >> 2);
  }
  return p;
}

TEST(Pcx, DecodesPicturesOfIndependentEncodersLikePillow) {
  if (!lp_test::have_pillow())
    GTEST_SKIP() << lp_test::no_pillow << ": the PCX corpus cannot be made";
  const auto dir = scratch_dir("pcx_corpus");
  const std::string command = std::string("/usr/bin/python3 ") + LP_SOURCE_DIR +
                              "/tests/kernel/make_pcx_corpus.py " + dir.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::ifstream manifest(dir / "manifest.txt");
  std::string name;
  int width = 0, height = 0, pictures = 0;
  // Extraction fails at the end of the manifest and ends the loop. A manifest without entries
  // would pass every check inside, which is why the pictures are counted.
  while (manifest >> name >> width >> height) {
    ++pictures;
    const Bytes pixels = read_file(dir / (name + ".pix"));
    const Bytes palette = read_file(dir / (name + ".pal"));
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width * height)) << name;
    ASSERT_EQ(palette.size(), 768u) << name;

    Probe probe;
    run_in_mode_13h(
        probe,
        [&] {
          // The 64 extra bytes are a guard: len is exactly the picture's size, so each of them
          // must still be ABh after the load.
          Bytes buffer(pixels.size() + 64, 0xAB);
          const std::string file = name + ".pcx";
          load_pcx(file.c_str(), buffer.data(), static_cast<int32_t>(pixels.size()), 1);
          EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), buffer.begin())) << name;
          EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<long>(pixels.size()), buffer.end(),
                                  [](uint8_t b) { return b == 0xAB; }))
              << name;
          EXPECT_EQ(dac_now(), dac_of(palette)) << name;
        },
        dir.string());
    EXPECT_EQ(probe.output(), "") << name;
  }
  // Pillow's two pictures at least; ImageMagick's as well where it is installed.
  EXPECT_GE(pictures, 2);
  std::filesystem::remove_all(dir);
}

TEST(Pcx, EveryRefusalPrintsItsMessageAndChangesNothing) {
  const Bytes palette = file_palette();
  // C4h is a run of four (C4h & 3Fh) and 01h its value, which fills the four pixels exactly.
  const Bytes data = {0xC4, 0x01};  // enough for a 2x2 picture
  auto header = [](int16_t x_min, int16_t y_min, int16_t x_max, int16_t y_max, uint8_t version,
                   uint8_t bits) { return Header{x_min, y_min, x_max, y_max, version, bits}; };
  const Bytes valid = pcx_file(header(0, 0, 1, 1, 5, 8), data, palette);
  struct Case {
    const char* name;
    Bytes file;  // empty: no such file
    const char* message;
  };
  // Each file differs from the valid one in a single respect. The size limit applies to the sum of
  // the bounds, not to the width: 10 and 310 span only 301 columns, yet 10 + 310 = 320 is past 319
  // and is refused, and likewise 1 + 199 = 200 for the rows. The short header stops one byte
  // before the 128 needed.
  const Case cases[] = {
      {"absent.pcx", {}, "\nError - Couldn't open PCX file absent.pcx!\n"},
      {"short_header.pcx", Bytes(valid.begin(), valid.begin() + 127),
       "\nError - Failed to read header!\n"},
      {"version4.pcx", pcx_file(header(0, 0, 1, 1, 4, 8), data, palette),
       "Error - This doesn't appear to be a 256 colour file\n"},
      {"bits4.pcx", pcx_file(header(0, 0, 1, 1, 5, 4), data, palette),
       "Error - This doesn't appear to be a 256 colour file\n"},
      {"wide321.pcx", pcx_file(header(0, 0, 320, 199, 5, 8), data, palette),
       "Error - can't fit this image onto a 320x200 screen!\n"},
      {"xmin10.pcx", pcx_file(header(10, 0, 310, 1, 5, 8), data, palette),
       "Error - can't fit this image onto a 320x200 screen!\n"},
      {"ymin1.pcx", pcx_file(header(0, 1, 1, 199, 5, 8), data, palette),
       "Error - can't fit this image onto a 320x200 screen!\n"},
      {"marker11.pcx", pcx_file(header(0, 0, 1, 1, 5, 8), data, palette, 11),
       "\nError - File is not a 256 colour VGA PCX file!\n"},
      // Too short to hold a palette at all: the seek before the marker fails.
      {"no_palette.pcx", Bytes(valid.begin(), valid.begin() + 600),
       "\nError - File is not a 256 colour VGA PCX file!\n"},
  };
  const auto dir = scratch_dir("pcx_refusals");
  for (const Case& c : cases) {
    if (!c.file.empty()) {
      write_file(dir / c.name, c.file);
    }
  }
  for (const Case& c : cases) {
    Probe probe;
    run_in_mode_13h(
        probe,
        [&] {
          program_sample_palette();
          const auto dac_before = dac_now();
          Bytes buffer(64000, 0xAB);
          load_pcx(c.name, buffer.data(), 64000, 1);
          // The whole buffer is compared, so a refusal that comes after some pixels were stored
          // would fail here.
          EXPECT_EQ(buffer, Bytes(64000, 0xAB)) << c.name;
          EXPECT_EQ(dac_now(), dac_before) << c.name;
        },
        dir.string());
    // An exact match also rules out a second message after the first.
    EXPECT_EQ(probe.output(), c.message) << c.name;
  }
  std::filesystem::remove_all(dir);
}

TEST(Pcx, RunLengthRulesAndOddHeaders) {
  // Parentheses are needed: they select the constructor taking a count and a value, where braces
  // would ask for a list of two elements.
  auto repeat = [](size_t n, uint8_t v) { return Bytes(n, v); };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
      all.insert(all.end(), p.begin(), p.end());
    }
    return all;
  };
  // 256 runs of C0h (256 pixels each) with changing values: 65536 pixels.
  Bytes long_runs;
  Bytes long_pixels;
  for (int i = 0; i < 256; ++i) {
    // Values run 1 to 200 and start again at 1, so neighbouring runs differ and a store that
    // wrapped to the start of the buffer would show. Values of C0h and above are fine here because
    // each follows a count byte.
    const uint8_t v = static_cast<uint8_t>(i % 200 + 1);
    long_runs.push_back(0xC0);
    long_runs.push_back(v);
    long_pixels.insert(long_pixels.end(), 256, v);
  }
  struct Case {
    const char* what;
    Header header;
    Bytes data;
    int32_t len;
    uint16_t set_palette;
    Bytes stored;  // what lands at the start of the buffer; the rest stays 0xAB
    // Last, so that cases may leave it out; only the file that is cut short replaces it.
    Bytes palette = file_palette();
  };
  // Palette bytes below C0h decode as single pixels when read as picture data.
  const Bytes plain_palette(768, 0x10);
  // The first picture is 16x20, and its data adds up to 320 pixels: 256 sevens, a 9, a 5, three
  // 200s, a 63 and FAh & 3Fh = 58 ones. The cut-short one is 320x10: the marker 12 and 768 palette
  // bytes give 769 pixels, leaving 2431 to be filled with 255. For the wrapping bounds, 30000 +
  // 30000 is -5536 in 16 bits, so the fit check passes, and one pixel in each of 200 rows uses 200
  // of the run's 256.
  const Case cases[] = {
      {"C0h repeats 256 times across rows, C1h once, bytes below C0h are one pixel",
       {0, 0, 15, 19},
       {0xC0, 7, 0xC1, 9, 0x05, 0xC3, 0xC8, 0x3F, 0xFA, 1},
       64000,
       1,
       join({repeat(256, 7), {9, 5, 200, 200, 200, 63}, repeat(58, 1)})},
      {"runs carry on into the next row",
       {0, 0, 3, 2},
       {0xC6, 1, 0xC6, 2},
       64000,
       0,
       join({repeat(6, 1), repeat(6, 2)})},
      {"no filler is skipped at a row end",
       {0, 0, 2, 1},
       {1, 2, 3, 0, 4, 5},
       64000,
       0,
       {1, 2, 3, 0, 4, 5}},
      {"len smaller than the picture stores its first len pixels",
       {0, 0, 3, 2},
       {0xC6, 1, 0xC6, 2},
       5,
       1,
       repeat(5, 1)},
      {"a file cut short reads on through marker and palette, then fills with 255",
       {0, 0, 319, 9},
       {},
       64000,
       1,
       join({{12}, plain_palette, repeat(3200 - 769, 255)}),
       plain_palette},
      {"negative len stores nothing", {0, 0, 3, 2}, {0xC6, 1, 0xC6, 2}, -5, 1, {}},
      {"len 0 stores nothing", {0, 0, 3, 2}, {0xC6, 1, 0xC6, 2}, 0, 0, {}},
      {"Xmin + Xmax wrapping below Xmin: one pixel a row",
       {30000, 0, 30000, 199},
       {0xC0, 5},
       64000,
       0,
       repeat(200, 5)},
      {"negative Xmax and Ymax: one pixel", {0, 0, -5, -5}, {9, 9, 9}, 64000, 0, {9}},
      {"no more than 16-bit offsets reach is stored, nothing wraps",
       {-32768, 0, 32767, 199},
       long_runs,
       1000000,
       0,
       long_pixels},
  };

  const auto dir = scratch_dir("pcx_runs");
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Files are named by index, and the same name is built again in the loop below, so both loops
    // must number the cases alike.
    write_file(dir / ("case" + std::to_string(i) + ".pcx"),
               pcx_file(cases[i].header, cases[i].data, cases[i].palette));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Probe probe;
    run_in_mode_13h(
        probe,
        [&] {
          program_sample_palette();
          const auto dac_before = dac_now();
          // The 4096 bytes past 65536 show whether anything lands beyond the reach of 16-bit
          // offsets. The case with len 1000000 relies on the loader stopping there, as len is
          // larger than this buffer.
          Bytes buffer(65536 + 4096, 0xAB);
          const std::string file = "case" + std::to_string(i) + ".pcx";
          load_pcx(file.c_str(), buffer.data(), c.len, c.set_palette);
          Bytes expected(buffer.size(), 0xAB);
          std::copy(c.stored.begin(), c.stored.end(), expected.begin());
          EXPECT_EQ(buffer, expected) << c.what;
          // The palette depends on set_palette alone: with len -5 no pixel is stored, but the DAC
          // is still programmed.
          EXPECT_EQ(dac_now(), c.set_palette ? dac_of(c.palette) : dac_before) << c.what;
          // Literal values check the conversion independently of dac_of, which would otherwise be
          // both the rule and its proof.
          if (c.set_palette && i == 0) {
            // 8-bit components lose their low two bits: 255 -> 63, 3 -> 0, 128 -> 32.
            EXPECT_EQ(machine::dac()[0], 63);
            EXPECT_EQ(machine::dac()[1], 0);
            EXPECT_EQ(machine::dac()[2], 32);
          }
        },
        dir.string());
    // Odd bounds and data that runs out are accepted silently, unlike the refusals above.
    EXPECT_EQ(probe.output(), "") << c.what;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
