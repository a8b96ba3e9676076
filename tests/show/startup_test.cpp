// SPDX-License-Identifier: MIT
// Start-up failures of the whole program: what it prints, shows and returns
// when MAIN.FNT is missing or memory cannot be had.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "support/files.h"
#include "support/headless.h"

namespace {

// Also notes, at every message, whether INT 1Ch still holds the power-on
// handler; and asks the program to end a while after the Intro began.
class StartupRecorder : public lp_test::Recorder {
 public:
  bool vector_untouched_at_messages = true;
  uint64_t run_past_intro_ns = 0;  // 0: no stop

  using lp_test::Recorder::text;

  void text(uint64_t time_ns, const char* bytes, size_t n) override {
    lp_test::Recorder::text(time_ns, bytes, n);
    if (dos_get_vector(INT_TIMER_TICK) != machine::power_on_tick_handler()) {
      vector_untouched_at_messages = false;
    }
  }
  bool quit_requested() override {
    const lp_test::SceneMark* intro = scene("intro");
    if (run_past_intro_ns != 0 && intro != nullptr &&
        machine::now_ns() >= intro->time_ns + run_past_intro_ns) {
      return true;
    }
    return lp_test::Recorder::quit_requested();
  }
};

// An empty folder standing for a current directory without MAIN.FNT.
std::filesystem::path empty_dir(const std::string& name) {
  return lp_test::scratch_dir("startup_" + name);
}

// True when `text` stands on the first teletype row of the screen in the
// ROM font, the rest of the row's cells being empty.
bool screen_shows(const lp_test::Frame& frame, const std::vector<uint8_t>& rom,
                  const std::string& text) {
  if (frame.memory.size() != 64000) {
    return false;
  }
  for (size_t column = 0; column < 40; ++column) {
    const uint8_t code = column < text.size() ? static_cast<uint8_t>(text[column]) : ' ';
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool ink = (rom[code * 8 + y] & (0x80 >> x)) != 0;
        if ((frame.pixel(static_cast<int>(column) * 8 + x, y) != 0) != ink) {
          return false;
        }
      }
    }
  }
  return true;
}

int run_show(StartupRecorder& rec, const std::filesystem::path& dir, std::vector<uint8_t>& rom) {
  machine::Config config = lp_test::test_config();
  config.data_dir = dir.string();
  return lp_test::run(
      rec,
      [&] {
        rom.assign(bios_rom_font(), bios_rom_font() + 128 * 8);
        demo_load();
        return demo_main();
      },
      config);
}

TEST(Startup, WithoutTheFontFileTheProgramEndsRightAfterTheModeSwitch) {
  const auto dir = empty_dir("no_font");
  StartupRecorder rec;
  std::vector<uint8_t> rom;
  EXPECT_EQ(run_show(rec, dir, rom), 1);
  EXPECT_EQ(rec.text(), "Couldn't open file MAIN.FNT\n");
  EXPECT_TRUE(rec.scenes.empty());
  EXPECT_TRUE(rec.key_wait_times.empty());
  EXPECT_TRUE(rec.vector_untouched_at_messages);
  // The message stands on the graphics screen: mode 13h was not left.
  EXPECT_TRUE(screen_shows(rec.final_state, rom, "Couldn't open file MAIN.FNT"));
  std::filesystem::remove_all(dir);
}

TEST(Startup, WithoutBackBufferMemoryTheProgramWaitsForAKeyAndEnds) {
  const auto dir = empty_dir("no_back_buffer");
  StartupRecorder rec;
  rec.fail_allocation_number(0);
  std::vector<uint8_t> rom;
  EXPECT_EQ(run_show(rec, dir, rom), 1);
  ASSERT_FALSE(rec.allocation_requests.empty());
  EXPECT_EQ(rec.allocation_requests[0], 64000u);
  EXPECT_EQ(rec.text(), "ERROR:can't allocate memory...");
  EXPECT_EQ(rec.key_wait_times.size(), 1u);
  EXPECT_TRUE(rec.scenes.empty());
  EXPECT_TRUE(rec.vector_untouched_at_messages);
  EXPECT_TRUE(screen_shows(rec.final_state, rom, "ERROR:can't allocate memory..."));
  std::filesystem::remove_all(dir);
}

TEST(Startup, WithoutFontMemoryTheShowGoesOnWithoutTheFont) {
  // No MAIN.FNT either: the file is not even opened when its memory is missing.
  const auto dir = empty_dir("no_font_memory");
  StartupRecorder rec;
  rec.fail_allocation_number(1);
  rec.run_past_intro_ns = 2000 * machine::NS_PER_MS;
  std::vector<uint8_t> rom;
  EXPECT_EQ(run_show(rec, dir, rom), 0);
  ASSERT_GE(rec.allocation_requests.size(), 2u);
  EXPECT_EQ(rec.allocation_requests[1], 8320u);
  EXPECT_EQ(rec.text(), "Not enough memory for font\n");
  EXPECT_TRUE(rec.key_wait_times.empty());
  ASSERT_NE(rec.scene("intro"), nullptr);
  EXPECT_GE(rec.end_ns, rec.scene("intro")->time_ns + 2000 * machine::NS_PER_MS);
  EXPECT_TRUE(rec.vector_untouched_at_messages);
  std::filesystem::remove_all(dir);
}

}  // namespace
