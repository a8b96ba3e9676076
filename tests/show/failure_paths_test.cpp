// SPDX-License-Identifier: MIT
// Every way the whole show can fail for want of memory or a data file, one
// table: each allocation the show makes refused in turn, each data file
// missing in turn. For each: the exact text on standard output, the key
// waits, the exit status, the scene the program ended in, the video mode
// and INT 1Ch at that moment, and that the machine took everything back.
//
// The show's allocations, in program order (found by logging every
// far_alloc call of a full run; the test below checks the order still holds):
//
//   #   bytes  what                                   who
//   0   64000  back_buffer                            start-up
//   1    8320  font_glyphs                            start-up
//   2    2610  magnifier background                   Geography
//   3    2610  zoom_buffer                            Geography
//   4   15275  blink_inset background                 Geography
//   5   20000  picture buffer for data.003            Geography
//   6    2610  magnifier image (sprite_grab)          Geography
//   7   20000  picture buffer for data.004            Geography
//   8    2610  spot_inset image (sprite_grab)         Geography
//   9   30000  picture buffer for data.006            Geography
//  10   15275  blink_inset image (sprite_grab)        Geography
//  11   64000  city_layers                            City
//  12   64000  city_backdrop                          City
//  13    1564  glow sprite background                 City
//  14    1564  glow sprite image (sprite_grab)        City
//
// A refused allocation is named by its size and the how-manieth request of
// that size it is, so the table reads without counting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/demo.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "services/finale_timer.h"
#include "services/ticks.h"
#include "support/files.h"
#include "support/headless.h"

namespace fs = std::filesystem;

namespace {

const char* const BACK_BUFFER_MESSAGE = "ERROR:can't allocate memory...";
const char* const FONT_MEMORY_MESSAGE = "Not enough memory for font\n";
const char* const FONT_FILE_MESSAGE = "Couldn't open file MAIN.FNT\n";
const char* const SPRITE_MESSAGE = "\nError: couldn't allocate memory for sprite...\n";
const char* const SCREEN_BUFFER_MESSAGE = "\nError: couldn't allocate screen buffer..\n";
const char* const BLINK_MESSAGE = "\nError: couldn't allocate memory..\n";
const char* const CITY_MESSAGE = "Error:can't allocate memory...";

// The INT 1Ch routine in force when the program ended.
enum class Vector { power_on, tick_handler, finale_tick_handler };

struct FailureCase {
  const char* name;
  // The fault: allocation number `occurrence` (1 = first) of `bytes` is
  // refused, or `missing` is not in the data folder.
  uint32_t bytes;
  uint32_t occurrence;
  const char* missing;
  // What the show does.
  const char* text;  // everything on standard output
  uint32_t key_waits;
  int status;
  const char* last_scene;  // the scene marker last seen; "" before the Intro
  uint8_t video_mode;      // at the end: 13h on the fatal paths, 03h after a full show
  Vector vector_at_end;
};

constexpr uint8_t MODE_13H = BIOS_MODE_320x200;
constexpr uint8_t MODE_TEXT = BIOS_MODE_TEXT;

// clang-format off
const FailureCase CASES[] = {
  // name                  bytes  occ  missing     text                   keys status last scene    mode       INT 1Ch at the end
  {"NoFault",                  0, 0,   nullptr,    "",                     0,    0,  "credits",   MODE_TEXT, Vector::power_on},
  // Start-up.
  {"BackBuffer",           64000, 1,   nullptr,    BACK_BUFFER_MESSAGE,    1,    1,  "",          MODE_13H,  Vector::power_on},
  {"FontMemory",            8320, 1,   nullptr,    FONT_MEMORY_MESSAGE,    0,    0,  "credits",   MODE_TEXT, Vector::power_on},
  // Geography: the three buffers of setup_geography_sprites.
  {"MagnifierBackground",   2610, 1,   nullptr,    SPRITE_MESSAGE,         1,    1,  "geography", MODE_13H,  Vector::tick_handler},
  {"ZoomBuffer",            2610, 2,   nullptr,    SPRITE_MESSAGE,         1,    1,  "geography", MODE_13H,  Vector::tick_handler},
  {"BlinkBackground",      15275, 1,   nullptr,    SPRITE_MESSAGE,         1,    1,  "geography", MODE_13H,  Vector::tick_handler},
  // Geography: the picture buffers.
  {"GlassPictureBuffer",   20000, 1,   nullptr,    SCREEN_BUFFER_MESSAGE,  1,    1,  "geography", MODE_13H,  Vector::tick_handler},
  {"SpotPictureBuffer",    20000, 2,   nullptr,    SCREEN_BUFFER_MESSAGE,  1,    1,  "geography", MODE_13H,  Vector::tick_handler},
  {"BlinkPictureBuffer",   30000, 1,   nullptr,    BLINK_MESSAGE,          1,  255,  "geography", MODE_13H,  Vector::tick_handler},
  // Geography: the sprite images cut by sprite_grab.
  {"MagnifierImage",        2610, 3,   nullptr,    SPRITE_MESSAGE,         1,    1,  "geography", MODE_13H,  Vector::tick_handler},
  {"SpotImage",             2610, 4,   nullptr,    SPRITE_MESSAGE,         1,    1,  "geography", MODE_13H,  Vector::tick_handler},
  {"BlinkImage",           15275, 2,   nullptr,    SPRITE_MESSAGE,         1,    1,  "geography", MODE_13H,  Vector::tick_handler},
  // City: the two layers end without a key wait, the glow background with one;
  // the scene gives INT 1Ch back itself on those paths.
  {"CityLayers",           64000, 2,   nullptr,    CITY_MESSAGE,           0,    1,  "city",      MODE_13H,  Vector::power_on},
  {"CityBackdrop",         64000, 3,   nullptr,    CITY_MESSAGE,           0,    1,  "city",      MODE_13H,  Vector::power_on},
  {"GlowBackground",        1564, 1,   nullptr,    CITY_MESSAGE,           1,    1,  "city",      MODE_13H,  Vector::power_on},
  // The glow image fails inside the kernel's sprite_grab, which knows
  // nothing of the City's handler; the platform takes it back at the end.
  {"GlowImage",             1564, 2,   nullptr,    SPRITE_MESSAGE,         1,    1,  "city",      MODE_13H,  Vector::finale_tick_handler},
  // Data files. Only a missing font is fatal; a missing picture is reported
  // by the loader and the show plays on to its end.
  {"NoFontFile",               0, 0,   "MAIN.FNT", FONT_FILE_MESSAGE,      0,    1,  "",          MODE_13H,  Vector::power_on},
  {"NoData001",                0, 0,   "data.001", "\nError - Couldn't open PCX file data.001!\n", 0, 0, "credits", MODE_TEXT, Vector::power_on},
  {"NoData002",                0, 0,   "data.002", "\nError - Couldn't open PCX file data.002!\n", 0, 0, "credits", MODE_TEXT, Vector::power_on},
  {"NoData003",                0, 0,   "data.003", "\nError - Couldn't open PCX file data.003!\n", 0, 0, "credits", MODE_TEXT, Vector::power_on},
  {"NoData004",                0, 0,   "data.004", "\nError - Couldn't open PCX file data.004!\n", 0, 0, "credits", MODE_TEXT, Vector::power_on},
  {"NoData005",                0, 0,   "data.005", "\nError - Couldn't open PCX file data.005!\n", 0, 0, "credits", MODE_TEXT, Vector::power_on},
  {"NoData006",                0, 0,   "data.006", "\nError - Couldn't open PCX file data.006!\n", 0, 0, "credits", MODE_TEXT, Vector::power_on},
};
// clang-format on

const char* const DATA_FILES[] = {"MAIN.FNT", "data.001", "data.002", "data.003",
                                  "data.004", "data.005", "data.006"};

// A whole show lasts about 190 s of emulated time; a run that goes on much
// longer is a hang.
constexpr uint64_t RUN_LIMIT_NS = 400ull * 1000 * machine::NS_PER_MS;

// Keeps no pictures; notes what the machine looked like when the program ended.
class FailureRecorder : public lp_test::Recorder {
 public:
  uint8_t video_mode_at_end = 0;
  InterruptHandler vector_at_end = nullptr;
  std::string last_scene;
  bool hit_time_limit = false;

  FailureRecorder() {
    keep_frames = false;
    stop_at_ns = RUN_LIMIT_NS;
  }
  bool quit_requested() override {
    if (lp_test::Recorder::quit_requested()) hit_time_limit = true;
    return hit_time_limit;
  }
  void end(uint64_t time_ns, int exit_status) override {
    lp_test::Recorder::end(time_ns, exit_status);
    video_mode_at_end = machine::video_mode();
    vector_at_end = dos_get_vector(INT_TIMER_TICK);
    last_scene = scenes.empty() ? "" : scenes.back().name;
  }
};

// A data folder holding every data file of the build but `missing`.
fs::path data_dir_without(const char* missing) {
  const fs::path dir = lp_test::scratch_dir(std::string("failure_paths_") + missing);
  for (const char* name : DATA_FILES) {
    if (std::string(name) != missing) fs::copy_file(fs::path(LP_DATA_DIR) / name, dir / name);
  }
  return dir;
}

InterruptHandler handler_of(Vector v) {
  switch (v) {
    case Vector::tick_handler:
      return tick_handler;
    case Vector::finale_tick_handler:
      return finale_tick_handler;
    case Vector::power_on:
      break;
  }
  return machine::power_on_tick_handler();
}

int run_show(FailureRecorder& rec, const machine::Config& config) {
  return lp_test::run(
      rec,
      [] {
        demo_load();
        return demo_main();
      },
      config);
}

TEST(FailurePaths, TheAllocationsComeInTheOrderTheTableAssumes) {
  FailureRecorder rec;
  ASSERT_EQ(run_show(rec, lp_test::test_config()), 0);
  const std::vector<uint32_t> expected = {64000, 8320,  2610,  2610,  15275, 20000, 2610, 20000,
                                          2610,  30000, 15275, 64000, 64000, 1564,  1564};
  EXPECT_EQ(rec.allocation_requests, expected);
  // What is still held when the show ends: the four sprite images, which
  // live until the end of the run; the machine releases them at power-off.
  EXPECT_EQ(rec.live_allocations_at_end, 4u);
  EXPECT_EQ(machine::live_allocations(), 0u);
}

class FailurePath : public testing::TestWithParam<FailureCase> {};

TEST_P(FailurePath, EndsWithTheShowsMessageStatusAndNothingLeft) {
  const FailureCase& c = GetParam();
  FailureRecorder rec;
  if (c.bytes != 0) {
    rec.fail_when = [&rec, &c](uint32_t, uint32_t bytes) {
      // allocation_requests already holds this request.
      return bytes == c.bytes && static_cast<uint32_t>(std::count(rec.allocation_requests.begin(),
                                                                  rec.allocation_requests.end(),
                                                                  bytes)) == c.occurrence;
    };
  }
  machine::Config config = lp_test::test_config();
  fs::path dir;
  if (c.missing != nullptr) {
    dir = data_dir_without(c.missing);
    config.data_dir = dir.string();
  }

  const int status = run_show(rec, config);

  ASSERT_TRUE(rec.ended);
  EXPECT_FALSE(rec.hit_time_limit) << "still running after 400 s of emulated time";
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(rec.text(), c.text);
  EXPECT_EQ(rec.key_wait_times.size(), c.key_waits);
  // The key is awaited after the message is out, not before.
  if (!rec.key_wait_times.empty() && !rec.texts.empty()) {
    EXPECT_GE(rec.key_wait_times.front(), rec.texts.back().time_ns);
  }
  EXPECT_EQ(rec.last_scene, c.last_scene);
  EXPECT_EQ(rec.video_mode_at_end, c.video_mode);
  EXPECT_EQ(rec.vector_at_end, handler_of(c.vector_at_end));
  // The refused allocation is the last one the show asked for on a fatal path.
  if (c.bytes != 0 && c.status != 0) {
    ASSERT_FALSE(rec.allocation_requests.empty());
    EXPECT_EQ(rec.allocation_requests.back(), c.bytes);
  }
  // After the run the machine holds nothing: INT 1Ch is back at its
  // power-on routine and every block the show still held is released.
  EXPECT_EQ(dos_get_vector(INT_TIMER_TICK), machine::power_on_tick_handler());
  EXPECT_EQ(machine::live_allocations(), 0u);

  if (!dir.empty()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Show, FailurePath, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<FailureCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
