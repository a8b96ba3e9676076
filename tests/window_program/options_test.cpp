// SPDX-License-Identifier: MIT
// The window program's options: --help and --version answer without
// playing or opening a window, and a bad option is one line and status 64.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Ran {
  int status;
  std::string out;
  std::string err;
};

// Runs the window program with `args` and no display, for at most 10 s:
// SDL's dummy driver, which plays into nothing, or with `no_driver` none
// at all, where the program cannot open a window.
Ran run_program(const std::string& args, bool no_driver = false) {
  // One file a test process: ctest runs the tests of this file side by side.
  const std::string err_file =
      testing::TempDir() + "window_program_err." + std::to_string(getpid()) + ".txt";
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY " +
      std::string(no_driver ? "-u SDL_VIDEODRIVER" : "SDL_VIDEODRIVER=dummy") + " timeout 10 " +
      std::string(LP_WINDOW_BIN) + " " + args + " 2>" + err_file;
  Ran ran{-1, "", ""};
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) ran.out += buffer;
    const int raw = pclose(p);
    ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  if (FILE* f = std::fopen(err_file.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f) != nullptr) ran.err += buffer;
    std::fclose(f);
  }
  return ran;
}

TEST(WindowProgram, HelpAndVersionAnswerWithoutPlaying) {
  const Ran help = run_program("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: lumapraxis", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--from TIME"), std::string::npos);
  EXPECT_EQ(help.out.find("start time"), std::string::npos);  // it did not play
  EXPECT_EQ(help.err, "");
  const Ran version = run_program("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("lumapraxis ", 0), 0u);
  EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << version.out;
}

TEST(WindowProgram, ABadOptionIsOneLineAndStatus64) {
  const char* cases[] = {
      "--bogus",
      "--from",
      "--from 0x10",
      "--from 1e2",
      "--from nan",
      "--from geography+",
      "--start-time -5",
      "--start-time 12.5",
      "--start-time 99999999999",
      "extra",
      "--from nowhere+3",  // known only once the timeline is made
      "--from abc",
      "--from credits+1000",  // past the end of the show, as the recorder refuses it
      "--from 190",
      "--from '5\n'",      // a control character in the value, told on one line
      "--to geography+3",  // a loop's end without --loop
      "--loop --to nowhere",
      "--loop --from geography+5 --to geography+4",
      "--loop --from 100000",
      "--speed 5",  // the player's speeds: 1/16 to 4
      "--speed 1/32",
      "--speed fast",
      "--speed -1",
      "--screenshot-dir ''",
  };
  // The same answer with a display and without one.
  for (const char* args : cases)
    for (const bool no_driver : {false, true}) {
      SCOPED_TRACE(std::string(args) + (no_driver ? " without a display" : ""));
      const Ran ran = run_program(args, no_driver);
      EXPECT_EQ(ran.status, 64);
      EXPECT_EQ(ran.err.rfind("lumapraxis: ", 0), 0u) << ran.err;
      EXPECT_NE(ran.err.find(" (see lumapraxis --help)\n"), std::string::npos) << ran.err;
      EXPECT_EQ(ran.err.find('\n'), ran.err.size() - 1) << ran.err;
      EXPECT_EQ(ran.out, "");
    }
}

// A damaged data folder is named at launch, before the display is looked
// for, in the recorder's words: a font of the wrong size (which the show
// reads without a word) and a folder in a picture's place.
TEST(WindowProgram, ADamagedDataFolderIsNamedAtLaunch) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::path(testing::TempDir()) / ("window_damaged." + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* f : {"MAIN.FNT", "data.001", "data.002", "data.004", "data.005", "data.006"})
    fs::copy_file(fs::path(LP_DATA_DIR) / f, dir / f);
  fs::resize_file(dir / "MAIN.FNT", 1);
  fs::create_directories(dir / "data.003");
  const Ran ran = run_program("--data '" + dir.string() + "'", true);
  EXPECT_EQ(ran.status, 2);  // no display
  const std::string lead = "lumapraxis: warning: in the data folder " + dir.string() + ", ";
  EXPECT_EQ(ran.err.rfind(lead + "MAIN.FNT is 1 byte, not the 8320 of the show's font", 0), 0u)
      << ran.err;
  EXPECT_NE(ran.err.find(lead + "data.003 is a folder, not a file\n"), std::string::npos)
      << ran.err;
  fs::remove_all(dir);
}

}  // namespace
