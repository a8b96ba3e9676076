// SPDX-License-Identifier: MIT
// DOS services of the emulated PC: teletype text, the heap, file reading,
// the key wait and the program end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform_util.h"
#include "support/files.h"

namespace {

// True when the 8x8 cell at text column `col`, row `row` of the frame shows
// character `c` of the ROM font in colour 15 on black.
bool cell_shows(const uint8_t* memory, int col, int row, char c) {
  // The cast keeps the index from going negative for characters above 127 where char is signed. A
  // glyph is 8 bytes, so 'A' (65) starts at byte 520.
  const uint8_t* glyph = bios_rom_font() + static_cast<uint8_t>(c) * 8;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Clear bits must be exactly 0 in the frame, so pixels left over from older text fail the
      // match as surely as missing ones.
      const uint8_t want = (glyph[y] & (0x80 >> x)) != 0 ? 15 : 0;
      // Cell (1, 1) starts at 8 * 320 + 8 = 2568. Columns 0..39 and rows 0..24 keep the index
      // within the 64000 bytes of a frame.
      if (memory[(row * 8 + y) * 320 + col * 8 + x] != want) return false;
    }
  }
  return true;
}

TEST(RomFont, PrintableCharactersAreDrawnAndDistinct) {
  const uint8_t* font = bios_rom_font();
  auto blank = [&](int code) {
    for (int y = 0; y < 8; ++y) {
      if (font[code * 8 + y] != 0) return false;
    }
    return true;
  };
  for (int code = 0; code <= 32; ++code) EXPECT_TRUE(blank(code)) << code;
  EXPECT_TRUE(blank(127));
  for (int code = 33; code < 127; ++code) {
    EXPECT_FALSE(blank(code)) << static_cast<char>(code);
    // Comparing with the lower codes alone covers each pair of characters once.
    for (int other = 33; other < code; ++other) {
      EXPECT_NE(std::memcmp(font + code * 8, font + other * 8, 8), 0)
          << static_cast<char>(code) << " looks like " << static_cast<char>(other);
    }
  }
  // Bit 7 is the leftmost pixel and the first byte the top row: 'L' has its
  // stem on the left and its bar at the bottom, '_' lies on the last row.
  for (int y = 0; y < 7; ++y) EXPECT_NE(font['L' * 8 + y] & 0x80, 0) << y;
  EXPECT_EQ(font['L' * 8 + 0] & 0x01, 0);
  EXPECT_EQ(font['_' * 8 + 7], 0xFF);
  EXPECT_EQ(font['_' * 8 + 0], 0x00);
}

TEST(Teletype, TextGoesToTheScreenInMode13hAndToTheListener) {
  std::vector<uint8_t> screen;
  lp_test::Recorder rec;
  lp_test::run(rec, [&] {
    bios_set_video_mode(BIOS_MODE_320x200);
    dos_printf("AB\nC%s", "D");
    // The copy is made while the program still runs, so the checks below see the screen as it was
    // right after the text.
    screen.assign(vga_display_memory(), vga_display_memory() + 64000);
    return 0;
  });
  EXPECT_EQ(rec.text(), "AB\nCD");
  EXPECT_TRUE(cell_shows(screen.data(), 0, 0, 'A'));
  EXPECT_TRUE(cell_shows(screen.data(), 1, 0, 'B'));
  // The line feed is also a carriage return.
  EXPECT_TRUE(cell_shows(screen.data(), 0, 1, 'C'));
  EXPECT_TRUE(cell_shows(screen.data(), 1, 1, 'D'));
  // The space glyph is blank, so this asserts that the cell after "AB" is still all 0.
  EXPECT_TRUE(cell_shows(screen.data(), 2, 0, ' '));
}

TEST(Teletype, WrapsAfter40ColumnsAndScrollsAtTheBottom) {
  std::vector<uint8_t> after_wrap, after_scroll;
  platform_test::run([&] {
    bios_set_video_mode(BIOS_MODE_320x200);
    // The 40 x's fill columns 0..39 of row 0, which puts the y in column 0 of row 1.
    dos_printf("%s", std::string(40, 'x').append("y").c_str());
    after_wrap.assign(vga_display_memory(), vga_display_memory() + 64000);
    // 24 more line feeds: row 0 scrolls away, "y" moves up to row 0.
    for (int i = 0; i < 23; ++i) dos_printf("\n");
    // The cursor was on row 1, so the 23 line feeds took it to row 24, the last one. This 24th
    // cannot go lower and scrolls the text up by one row.
    dos_printf("\nlast");
    after_scroll.assign(vga_display_memory(), vga_display_memory() + 64000);
  });
  EXPECT_TRUE(cell_shows(after_wrap.data(), 39, 0, 'x'));
  EXPECT_TRUE(cell_shows(after_wrap.data(), 0, 1, 'y'));
  EXPECT_TRUE(cell_shows(after_scroll.data(), 0, 0, 'y'));
  EXPECT_TRUE(cell_shows(after_scroll.data(), 0, 24, 'l'));
  EXPECT_TRUE(cell_shows(after_scroll.data(), 3, 24, 't'));
}

TEST(Teletype, ModeSetHomesTheCursorAndTextModeDrawsNothing) {
  std::vector<uint8_t> screen;
  lp_test::Recorder rec;
  lp_test::run(rec, [&] {
    dos_printf("before\n");  // text mode at power-on
    bios_set_video_mode(BIOS_MODE_320x200);
    // This text lands on row 2, where the second mode set has to wipe it; the zero check from
    // pixel row 8 down would find it otherwise.
    dos_printf("\n\nmid");
    bios_set_video_mode(BIOS_MODE_320x200);
    dos_printf("Z");
    screen.assign(vga_display_memory(), vga_display_memory() + 64000);
    bios_set_video_mode(BIOS_MODE_TEXT);
    dos_printf("after");
    return 0;
  });
  EXPECT_TRUE(cell_shows(screen.data(), 0, 0, 'Z'));
  for (size_t i = 8 * 320; i < 64000; ++i) ASSERT_EQ(screen[i], 0) << i;
  EXPECT_EQ(rec.text(), "before\n\n\nmidZafter");
  // Equal memory shows that neither the switch to text mode nor the text printed there touched the
  // pixels.
  EXPECT_EQ(rec.final_state.memory, screen);
}

TEST(Heap, BlocksAreLimitedToOneSegmentAndToConventionalMemory) {
  platform_test::run([] {
    EXPECT_EQ(far_alloc(64001), nullptr);
    std::vector<void*> blocks;
    while (void* b = far_alloc(64000)) blocks.push_back(b);
    // 560000 bytes hold eight 64000-byte blocks with their headers.
    EXPECT_EQ(blocks.size(), 8u);
    // Eight blocks take 512000 bytes and a ninth would need 576000. The refused request that ended
    // the loop is not counted as live.
    EXPECT_EQ(machine::live_allocations(), 8u);
    // Giving one block back must make room for exactly one more, so the count returns to 8;
    // freeing null leaves it there.
    far_free(blocks.back());
    blocks.pop_back();
    EXPECT_NE(far_alloc(64000), nullptr);
    far_free(nullptr);
    EXPECT_EQ(machine::live_allocations(), 8u);
  });
  // The next run starts with an empty heap.
  platform_test::run([] { EXPECT_EQ(machine::live_allocations(), 0u); });
}

TEST(Heap, BlocksStartZeroed) {
  platform_test::run([] {
    auto* a = static_cast<uint8_t*>(far_alloc(1000));
    ASSERT_NE(a, nullptr);
    // The fill makes old contents visible, should the next request get the same memory again.
    std::memset(a, 0xAB, 1000);
    far_free(a);
    auto* b = static_cast<uint8_t*>(far_alloc(1000));
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(b[i], 0) << i;
  });
}

TEST(Heap, ChosenAllocationsFailAndEverythingIsReleasedAtTheEnd) {
  lp_test::Recorder rec;
  // Requests are numbered from 0, so number 1 is the second one. The size rule below refuses the
  // third, and the two ways of failing work side by side.
  rec.fail_allocation_number(1);
  rec.fail_when = [](uint32_t, uint32_t bytes) { return bytes == 777; };
  std::vector<bool> got;
  lp_test::run(rec, [&] {
    got.push_back(far_alloc(100) != nullptr);
    got.push_back(far_alloc(100) != nullptr);
    got.push_back(far_alloc(777) != nullptr);
    got.push_back(far_alloc(64000) != nullptr);
    return 0;
  });
  EXPECT_EQ(got, (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(rec.allocation_requests, (std::vector<uint32_t>{100, 100, 777, 64000}));
  // The 100 and 64000 byte blocks were never freed, so the recorder still counts them at the end
  // of the program; the heap is emptied after that.
  EXPECT_EQ(rec.live_allocations_at_end, 2u);
  EXPECT_EQ(machine::live_allocations(), 0u);
}

// A data folder of its own for the file tests.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder name, so no two tests of this fixture share files.
    dir_ = lp_test::scratch_dir(std::string("dos_files_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::ofstream(dir_ / "TEN.BIN", std::ios::binary) << "0123456789";
    std::ofstream(dir_ / "data.001", std::ios::binary) << "x";
    std::filesystem::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "sub" / "IN.BIN", std::ios::binary) << "y";
  }

  // The body returns void because the ASSERT macros leave their function with a plain return. A
  // failed one ends only the body, and the run still finishes with status 0.
  int run(const std::function<void()>& body) {
    machine::Config config;
    config.data_dir = dir_.string();
    return lp_test::run(
        rec_,
        [&] {
          body();
          return 0;
        },
        config);
  }

  std::filesystem::path dir_;
  lp_test::Recorder rec_;
};

TEST_F(Files, ReadsItemsBytesAndMinusOneAtTheEnd) {
  run([] {
    DosFile* f = dos_fopen("TEN.BIN", "rb");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(dos_fread(buf, 4, 2, f), 2u);
    EXPECT_EQ(std::string(buf, 8), "01234567");
    // Only whole items count: 2 bytes left are not a 4-byte item.
    EXPECT_EQ(dos_fread(buf, 4, 1, f), 0u);
    // The short read returned 0 items but still used up bytes 8 and 9, so the position is now the
    // end.
    EXPECT_EQ(dos_fgetc(f), -1);
    EXPECT_EQ(dos_fseek(f, 8, SEEK_SET), 0);
    EXPECT_EQ(dos_fgetc(f), '8');
    EXPECT_EQ(dos_fgetc(f), '9');
    EXPECT_EQ(dos_fgetc(f), -1);
    EXPECT_EQ(dos_fgetc(f), -1);
    dos_fclose(f);
  });
}

TEST_F(Files, SeeksFromStartAndEndWithinTheFileOnly) {
  run([] {
    DosFile* f = dos_fopen("TEN.BIN", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_fseek(f, -3, SEEK_END), 0);
    EXPECT_EQ(dos_fgetc(f), '7');
    // Offset 10, just past the last byte, is a valid position; 11 is not, as the refused seeks
    // below show.
    EXPECT_EQ(dos_fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(dos_fgetc(f), -1);
    EXPECT_EQ(dos_fseek(f, 2, SEEK_SET), 0);
    // Positions outside the file fail and leave the position where it was.
    EXPECT_EQ(dos_fseek(f, -1, SEEK_SET), -1);
    EXPECT_EQ(dos_fseek(f, 11, SEEK_SET), -1);
    EXPECT_EQ(dos_fseek(f, 1, SEEK_END), -1);
    EXPECT_EQ(dos_fseek(f, -11, SEEK_END), -1);
    EXPECT_EQ(dos_fgetc(f), '2');
    dos_fclose(f);
  });
}

TEST_F(Files, OpensOnlyPlainNamesOfTheDataFolderForReading) {
  run([] {
    const char* refused[] = {"sub/IN.BIN", "sub\\IN.BIN", "../TEN.BIN", "..",
                             "",           "MISSING.BIN", "sub"};
    // sub/IN.BIN and TEN.BIN do exist, so their refusals come from the path in the name and not
    // from a missing file.
    for (const char* name : refused) EXPECT_EQ(dos_fopen(name, "rb"), nullptr) << name;
    EXPECT_EQ(dos_fopen("TEN.BIN", "r"), nullptr);
    EXPECT_EQ(dos_fopen("TEN.BIN", "wb"), nullptr);
    // DOS names ignore case.
    DosFile* a = dos_fopen("ten.bin", "rb");
    DosFile* b = dos_fopen("DATA.001", "rb");
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    dos_fclose(a);
    dos_fclose(b);
    dos_fclose(nullptr);
  });
}

TEST_F(Files, FilesLeftOpenAreClosedAtTheEnd) {
  // The handles are dropped without a close. If the first run's end did not release them, the
  // second round would open fewer than 15.
  for (int round = 0; round < 2; ++round) {
    int opened = 0;
    run([&] {
      while (dos_fopen("TEN.BIN", "rb") != nullptr) ++opened;
    });
    // DOS leaves a program 15 handles besides the standard devices.
    EXPECT_EQ(opened, 15) << "round " << round;
  }
}

// Calls itself down to depth 0, so the exit has eleven frames of this function to leave. Should
// dos_exit return, the negative depth ends the recursion and the caller goes on to set after_exit.
void exit_from_deep_inside(int depth) {
  if (depth < 0) return;
  if (depth == 0) dos_exit(3);
  exit_from_deep_inside(depth - 1);
}

// The body is empty and returns at once. Only its address matters: it differs from the power-on
// handler, so the test can tell that the vector was put back.
void tick_that_never_returns() {}

TEST_F(Files, ExitUnwindsWithItsStatusAndReleasesEverything) {
  bool after_exit = false;
  const int status = run([&] {
    bios_set_video_mode(BIOS_MODE_320x200);
    ASSERT_NE(far_alloc(5000), nullptr);
    ASSERT_NE(dos_fopen("TEN.BIN", "rb"), nullptr);
    dos_set_vector(INT_TIMER_TICK, tick_that_never_returns);
    dos_printf("bye");
    dos_wait_key();
    exit_from_deep_inside(10);
    after_exit = true;
  });
  EXPECT_EQ(status, 3);
  EXPECT_FALSE(after_exit);
  EXPECT_EQ(rec_.status, 3);
  EXPECT_EQ(rec_.key_wait_times.size(), 1u);
  // The 5000 byte block is still held when the exit is recorded, and is gone once run has
  // returned.
  EXPECT_EQ(rec_.live_allocations_at_end, 1u);
  EXPECT_TRUE(cell_shows(rec_.final_state.memory.data(), 0, 0, 'b'));
  EXPECT_EQ(machine::live_allocations(), 0u);
  EXPECT_EQ(dos_get_vector(INT_TIMER_TICK), machine::power_on_tick_handler());
}

void exit_in_tick() {
  dos_exit(5);
}

TEST(Exit, AnExitInsideTheTickHandlerEndsTheRunAndTicksComeAgainNextRun) {
  lp_test::Recorder rec;
  EXPECT_EQ(lp_test::run(rec,
                         [] {
                           dos_set_vector(INT_TIMER_TICK, exit_in_tick);
                           delay(1000);
                           return 0;
                         }),
            5);
  // The exit cuts the 1000 ms delay short at the first tick, and no emulated time passes after it.
  EXPECT_EQ(rec.end_ns, machine::tick_ns(1));
  // Static, since the handler is a lambda without captures and could not reach an ordinary local.
  // It is set to 0 separately because a static keeps its value if the test is repeated in one
  // process.
  static uint32_t ticks;
  ticks = 0;
  platform_test::run([] {
    dos_set_vector(INT_TIMER_TICK, [] { ++ticks; });
    delay(1000);
  });
  // A tick is about 54.9 ms, so 1000 ms hold 18 whole ones.
  EXPECT_EQ(ticks, 18u);
}

TEST(KeyWait, IsCountedAndTellsTheListener) {
  lp_test::Recorder rec;
  lp_test::run(rec, [] {
    delay(7);
    dos_wait_key();
    dos_wait_key();
    EXPECT_EQ(machine::key_waits(), 2u);
    return 0;
  });
  // Both waits carry the same time, 7 ms in nanoseconds: waiting for a key takes no emulated time.
  EXPECT_EQ(rec.key_wait_times, (std::vector<uint64_t>{7000000, 7000000}));
}

}  // namespace
