// The window program's options: --help and --version answer without
// playing or opening a window, and a bad option is one line and status 64.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct Ran {
  int status;
  std::string out;
  std::string err;
};

// Runs the window program with `args` and no display (SDL's dummy one, or
// with `no_screen` none that opens), for at most 10 s.
Ran run_program(const std::string& args, bool no_screen = false) {
  // One file for each test process: ctest runs the tests at once.
  const std::string err_file =
      testing::TempDir() + "window_program_err_" + std::to_string(::getpid()) + ".txt";
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=") +
                              (no_screen ? "x11" : "dummy") + " timeout 10 " +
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
  std::remove(err_file.c_str());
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
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    const Ran ran = run_program(args);
    EXPECT_EQ(ran.status, 64);
    EXPECT_EQ(ran.err.rfind("lumapraxis: ", 0), 0u) << ran.err;
    EXPECT_NE(ran.err.find(" (see lumapraxis --help)\n"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find('\n'), ran.err.size() - 1) << ran.err;
    EXPECT_EQ(ran.out, "");
  }
}

// A --from the show lacks is told before any window opens: with no screen
// to open (which would give status 2) it is still one line and status 64.
TEST(WindowProgram, AFromAfterTheEndOrOfNoSceneIsToldBeforeTheWindowOpens) {
  const struct {
    const char* args;
    const char* says;
  } cases[] = {{"--from 999999", "lumapraxis: --from: 999999 is after the end of the show ("},
               {"--from city+999", "lumapraxis: --from: city+999 is after the end of the show ("},
               {"--from nowhere+3", "lumapraxis: --from: the show has no scene \"nowhere\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Ran ran = run_program(c.args, true);
    EXPECT_EQ(ran.status, 64);
    EXPECT_EQ(ran.err.rfind(c.says, 0), 0u) << ran.err;
    EXPECT_EQ(ran.err.find('\n'), ran.err.size() - 1) << ran.err;
  }
  EXPECT_EQ(run_program("--from credits+1", true).status, 2);  // the screen was the next step
}

}  // namespace
