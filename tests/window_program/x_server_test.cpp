// SPDX-License-Identifier: MIT
// The window program under a real X server (Xvfb) with a window manager
// (openbox): minimised or unmapped it sleeps, and it still ends,
// with status 0, when told to; a screenshot is the recorder's shot; its icon
// is the desktop's. Skipped where Xvfb, openbox or xdotool are missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/player/osd.h"
#include "support/dump.h"
#include "support/files.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts `argv` with DISPLAY set to `display` (unless empty) in folder `dir`,
// its standard output to file `out` (thrown away by default); returns its
// process id.
pid_t start(const std::vector<std::string>& argv, const std::string& display,
            const std::string& dir = ".", const std::string& out = "/dev/null") {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    // Built with the sanitizers, a program on a real X server would end with
    // the leak report of the system's display libraries (libdbus keeps its
    // buffers), not its own status; the program's own leaks are checked by
    // the window host's tests, which run the same code in process.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (std::freopen(out.c_str(), "w", stdout) == nullptr) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Waits up to `ms` for `pid` to end; its exit status, or -1 when it did not end.
int wait_for(pid_t pid, int ms) {
  const Clock::time_point give_up = Clock::now() + milliseconds(ms);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() > give_up) return -1;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  wait_for(pid, 2000);
}

// True when every thread of process `pid` is seen asleep (waiting in the
// kernel: state S or D in /proc/PID/task/*/stat) in each of four watches
// of a quarter second, looking every 10 ms. A thread that spins is never
// seen asleep, however fast or loaded the machine; one that wakes for a
// frame now and then is seen asleep many times in each.
bool threads_keep_sleeping(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (int watch = 0; watch < 4; ++watch) {
    std::set<std::string> seen, asleep;
    for (int look = 0; look < 25; ++look) {
      std::error_code ec;
      for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        const std::string tid = task.path().filename().string();
        seen.insert(tid);
        const char state = line[close + 2];
        if (state == 'S' || state == 'D') asleep.insert(tid);
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    for (const std::string& tid : seen) {
      if (asleep.count(tid) == 0) {
        ADD_FAILURE() << "thread " << tid << " never slept in watch " << watch;
        return false;
      }
    }
    if (seen.empty()) return false;
  }
  return true;
}

// Output of a shell command, its last newline dropped.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Xvfb on a free display with openbox on it.
class HiddenWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("Xvfb") || !have("openbox") || !have("xdotool"))
      GTEST_SKIP() << "needs Xvfb, openbox and xdotool";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Xvfb picks a free display itself and writes its number to the pipe.
    xvfb_ = start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp"},
                  "");
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    openbox_ = start({"openbox"}, display_);
    std::this_thread::sleep_for(milliseconds(300));
  }
  void TearDown() override {
    stop(show_);
    stop(openbox_);
    stop(xvfb_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string xdotool(const std::string& args) {
    return output_of("DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null");
  }

  // Runs the xdotool command `args` that waits (--sync) for the window to
  // take it; false when it failed or the window had not taken it in 20 s.
  bool x_sync(const std::string& args) {
    const std::string command = "DISPLAY=" + display_ + " timeout 20 xdotool " + args;
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  // Starts the window program with `args`, in folder `dir`, its standard
  // output to `out`; its window's id.
  std::string start_show(std::vector<std::string> args, const std::string& dir = LP_DATA_DIR,
                         const std::string& out = "/dev/null") {
    args.insert(args.begin(), LP_WINDOW_BIN);
    show_ = start(args, display_, dir, out);
    return output_of("DISPLAY=" + display_ +
                     " timeout 20 xdotool search --sync --onlyvisible --pid " +
                     std::to_string(show_) + " 2>/dev/null | head -n 1");
  }

  // Starts the window paused at geography+12.5 with a fixed start time in
  // folder `dir_`, focused, taking keys.
  void start_paused(const std::vector<std::string>& more = {}) {
    namespace fs = std::filesystem;
    // A folder of the test's and the process's own: ctest runs the tests of
    // this file side by side, and other builds' test runs may run them too.
    dir_ = lp_test::scratch_dir(std::string("window_") +
                                testing::UnitTest::GetInstance()->current_test_info()->name());
    std::vector<std::string> args = {"--data", LP_DATA_DIR,      "--start-time", "1766500000",
                                     "--from", "geography+12.5", "--paused"};
    args.insert(args.end(), more.begin(), more.end());
    window_ = start_show(args, dir_.string());
    ASSERT_FALSE(window_.empty()) << "no window";
    xdotool("windowactivate --sync " + window_);
    ASSERT_EQ(shot(), "shot-geography-12.5.png");
  }

  // Presses `s` and gives the name of the screenshot the window wrote:
  // the shot's name says where the player stands.
  std::string shot() {
    namespace fs = std::filesystem;
    for (const auto& f : fs::directory_iterator(dir_)) fs::remove(f.path());
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < give_up) {
      xdotool("key s");
      for (int i = 0; i < 25; ++i) {
        std::this_thread::sleep_for(milliseconds(20));
        for (const auto& f : fs::directory_iterator(dir_)) {
          // Written under its own name once whole (the PNG writer renames it).
          const std::string name = f.path().filename().string();
          if (name.rfind("shot-", 0) == 0 && f.path().extension() == ".png") return name;
        }
      }
    }
    return "";
  }

  // The window's pixels now, 3 bytes each, as the X server shows them.
  std::vector<uint8_t> window_pixels(int& w, int& h) {
    const std::string geometry = xdotool("getwindowgeometry " + window_);
    const size_t at = geometry.find("Geometry: ");
    w = h = 0;
    if (at != std::string::npos) std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &w, &h);
    const std::string file = (dir_ / "window.rgb").string();
    output_of("DISPLAY=" + display_ + " import -window " + window_ + " -depth 8 rgb:" + file +
              " 2>/dev/null");
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    if (pixels.size() != static_cast<size_t>(w) * h * 3) pixels.clear();
    return pixels;
  }

  // Ends the window with Ctrl+W, as mpv closes; its exit status.
  int close_with_ctrl_w() {
    xdotool("key ctrl+w");
    const int status = wait_for(show_, 5000);
    if (status != -1) show_ = -1;
    return status;
  }

  std::string display_;
  std::filesystem::path dir_;
  std::string window_;
  pid_t xvfb_ = -1;
  pid_t openbox_ = -1;
  pid_t show_ = -1;
};

TEST_F(HiddenWindow, SleepsWhileHiddenAndEndsWhenTold) {
  struct Case {
    const char* hide;  // the xdotool command that hides the window
    bool map_back;     // shown again before it is told to end
  };
  const Case cases[] = {{"windowminimize", true}, {"windowunmap", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hide);
    show_ = start({LP_WINDOW_BIN}, display_, LP_DATA_DIR);
    const std::string window =
        xdotool("search --sync --onlyvisible --pid " + std::to_string(show_) + " | head -n 1");
    ASSERT_FALSE(window.empty()) << "no window";
    ASSERT_TRUE(x_sync(std::string(c.hide) + " --sync " + window)) << "not hidden";
    // It sleeps while the show goes on in emulated time: every thread
    // waits in the kernel between its wake-ups, where a spinning loop
    // never does.
    EXPECT_TRUE(threads_keep_sleeping(show_));
    if (c.map_back) {
      ASSERT_TRUE(x_sync("windowmap --sync " + window)) << "not shown again";
    }
    ASSERT_EQ(kill(show_, SIGTERM), 0);
    const int status = wait_for(show_, 20000);
    EXPECT_EQ(status, 0);
    if (status == -1) stop(show_);
    show_ = -1;
  }
}

// `s` writes the picture shown into the current folder, under the name and
// with the bytes of the recorder's shot of the same moment.
TEST_F(HiddenWindow, AScreenshotIsTheRecordersShot) {
  namespace fs = std::filesystem;
  const fs::path dir = lp_test::scratch_dir("window_shot");
  const std::string window = start_show(
      {"--data", LP_DATA_DIR, "--start-time", "1766500000", "--from", "geography+12.5", "--paused"},
      dir.string());
  ASSERT_FALSE(window.empty()) << "no window";
  const fs::path shot = dir / "shot-geography-12.5.png";
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists(shot) && Clock::now() < give_up) {
    xdotool("key --window " + window + " s");
    std::this_thread::sleep_for(milliseconds(500));
  }
  ASSERT_TRUE(fs::exists(shot));
  std::this_thread::sleep_for(milliseconds(200));
  const fs::path want = dir / "recorder.png";
  ASSERT_EQ(std::system((std::string(LP_RECORD_BIN) + " --quiet --data " + LP_DATA_DIR +
                         " --start-time 1766500000 --shot geography+12.5=" + want.string() +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  auto bytes = [](const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  EXPECT_GT(bytes(want).size(), 1000u);
  EXPECT_TRUE(bytes(shot) == bytes(want));
  ASSERT_EQ(kill(show_, SIGTERM), 0);
  EXPECT_EQ(wait_for(show_, 3000), 0);
  show_ = -1;
  fs::remove_all(dir);
}

// --from A --to B --loop plays the span over and over: seconds later the
// picture is still inside it. The window prints the recorder's command
// that writes the loop as a video.
TEST_F(HiddenWindow, ALoopPlaysItsSpanOverAndOverAndPrintsTheRecordersCommand) {
  namespace fs = std::filesystem;
  const fs::path dir = lp_test::scratch_dir("window_loop");
  const fs::path out = dir / "out.txt";
  const std::string window =
      start_show({"--data", LP_DATA_DIR, "--start-time", "1766500000", "--from", "geography+5",
                  "--to", "geography+5.5", "--loop"},
                 dir.string(), out.string());
  ASSERT_FALSE(window.empty()) << "no window";
  std::this_thread::sleep_for(milliseconds(3000));  // six rounds at least
  xdotool("key --window " + window + " p");
  std::this_thread::sleep_for(milliseconds(300));
  std::string shot;
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
  while (shot.empty() && Clock::now() < give_up) {
    xdotool("key --window " + window + " s");
    std::this_thread::sleep_for(milliseconds(500));
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".png") shot = e.path().filename().string();
  }
  // shot-geography-SECONDS.png, SECONDS from 5 to 5.5.
  const std::string prefix = "shot-geography-";
  ASSERT_EQ(shot.rfind(prefix, 0), 0u) << shot;
  const double seconds = std::atof(shot.c_str() + prefix.size());
  EXPECT_GE(seconds, 5.0) << shot;
  EXPECT_LE(seconds, 5.5) << shot;
  ASSERT_EQ(kill(show_, SIGTERM), 0);
  EXPECT_EQ(wait_for(show_, 3000), 0);
  show_ = -1;
  std::ifstream said(out);
  const std::string text(std::istreambuf_iterator<char>(said), {});
  EXPECT_NE(text.find("loop geography+5 to geography+5.5; lumapraxis-record --start-time "
                      "1766500000 --from geography+5 --to geography+5.5 --video clip.mp4 writes "
                      "it as a video\n"),
            std::string::npos)
      << text;
  fs::remove_all(dir);
}

// A data folder given with --data is played as given: without MAIN.FNT the
// show says so and ends with status 1, and the window holds the message
// until a key or a close, as a DOS screen would stay; then the program ends
// with the show's status. A close, by the window manager or by SIGHUP (the
// terminal gone), while the show plays ends it with 0.
TEST_F(HiddenWindow, EndingsKeepTheShowsStatus) {
  namespace fs = std::filesystem;
  const fs::path empty = lp_test::scratch_dir("window_no_data");
  const struct {
    bool fails;       // played without its data files
    const char* end;  // "key", "close" (Alt+F4 to the window manager) or "hangup"
    int status;
  } cases[] = {{true, "close", 1},
               {true, "hangup", 1},
               {false, "close", 0},
               {false, "hangup", 0},
               {true, "key", 1}};  // a key last: a later window may take it
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fails ? "failed ending, " : "playing, ") + c.end);
    const std::string window = start_show({"--data", c.fails ? empty.string() : LP_DATA_DIR});
    ASSERT_FALSE(window.empty()) << "no window";
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_EQ(wait_for(show_, 0), -1) << "the window did not hold the ending";
    if (std::string(c.end) == "key") {
      xdotool("key --window " + window + " space");
    } else if (std::string(c.end) == "close") {
      xdotool("windowactivate --sync " + window);
      xdotool("key alt+F4");
    } else {
      ASSERT_EQ(kill(show_, SIGHUP), 0);
    }
    const int status = wait_for(show_, 3000);
    EXPECT_EQ(status, c.status);
    if (status == -1) stop(show_);
    show_ = -1;
  }
  fs::remove_all(empty);
}

// The keys of other players: Shift+arrows seek 1 s and 5 s, a key held
// down repeats its seek (with no queue of stale seeks: the key let go, the
// player stands), the digits go to tenths of the show, keys with Alt pass
// through, End shows the last picture, 0 and Home go to power-on, and
// Ctrl+W closes the window.
TEST_F(HiddenWindow, KeysOfOtherPlayers) {
  if (!have("import")) GTEST_SKIP() << "needs ImageMagick's import";
  start_paused();
  xdotool("key shift+Right");
  EXPECT_EQ(shot(), "shot-geography-13.5.png");
  xdotool("key shift+Up");
  EXPECT_EQ(shot(), "shot-geography-18.5.png");
  xdotool("key alt+Left");
  EXPECT_EQ(shot(), "shot-geography-18.5.png");
  // Held for 1.5 s: the system repeats the key many times past its delay.
  xdotool("keydown Right");
  std::this_thread::sleep_for(milliseconds(1500));
  xdotool("keyup Right");
  std::this_thread::sleep_for(milliseconds(300));
  const std::string held = shot();
  EXPECT_EQ(held.find("shot-geography-"), std::string::npos) << held << ": no repeats";
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(shot(), held) << "seeks went on after the key was let go";
  xdotool("key End");
  EXPECT_EQ(shot().rfind("shot-credits-", 0), 0u) << "End is not at the last picture";
  // 0 and Home both go to power-on, paused as before: 5 s on they show the same.
  xdotool("key 0 shift+Up");
  const std::string zero = shot();
  xdotool("key Home shift+Up");
  EXPECT_EQ(shot(), zero);
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(shot(), zero) << "Home did not keep the pause";
  EXPECT_EQ(close_with_ctrl_w(), 0);
}

// The mouse: a click plays or pauses, a double click toggles fullscreen
// (and leaves the window paused or playing as it was), a click on the time
// bar goes there (the middle of the bar is the 5 key's half of the show),
// also while playing once the mouse's motion has shown it, the wheel seeks 5 s.
TEST_F(HiddenWindow, TheMouseDrivesThePlayer) {
  if (!have("import")) GTEST_SKIP() << "needs ImageMagick's import";
  start_paused();
  const auto click = [&](int x, int y, int times) {
    xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
            " click --repeat " + std::to_string(times) + " --delay 80 1");
  };
  // The time bar lies along the bottom of the 960x720 window while paused.
  const player::OsdRect rail = player::time_bar_rail(960, 720);
  click(rail.x + rail.w / 2, rail.y + rail.h / 2, 1);
  const std::string middle = shot();
  xdotool("key 5");
  EXPECT_EQ(shot(), middle);
  xdotool("click 4");  // the wheel, up
  const std::string wheeled = shot();
  EXPECT_NE(wheeled, middle);
  // A click on the picture plays: the shots move on.
  click(480, 300, 1);
  std::this_thread::sleep_for(milliseconds(600));
  const std::string a = shot();
  std::this_thread::sleep_for(milliseconds(600));
  const std::string b = shot();
  EXPECT_NE(a, b) << "a click did not play";
  // Playing, moving the mouse shows the time bar (gone 2 s after the last
  // key, `s`), and a click there seeks.
  std::this_thread::sleep_for(milliseconds(2500));
  xdotool("mousemove --window " + window_ + " " + std::to_string(rail.x + rail.w / 3) + " " +
          std::to_string(rail.y));
  std::this_thread::sleep_for(milliseconds(300));
  click(rail.x + rail.w / 4, rail.y + rail.h / 2, 1);
  xdotool("key space");
  const std::string quarter = shot();  // a quarter into the show, before Math
  EXPECT_EQ(quarter.find("shot-math-"), std::string::npos) << quarter << ": no seek while playing";
  xdotool("key space");
  click(480, 300, 1);
  std::this_thread::sleep_for(milliseconds(300));
  const std::string c = shot();
  std::this_thread::sleep_for(milliseconds(600));
  EXPECT_EQ(shot(), c) << "a click did not pause";
  click(480, 300, 2);
  std::this_thread::sleep_for(milliseconds(800));
  EXPECT_NE(xdotool("getwindowgeometry " + window_).find("1280x1024"), std::string::npos)
      << "a double click did not go fullscreen";
  const std::string d = shot();
  std::this_thread::sleep_for(milliseconds(600));
  EXPECT_EQ(shot(), d) << "a double click changed the pause";
  EXPECT_EQ(close_with_ctrl_w(), 0);
}

// Paused, a double click goes fullscreen and the picture stays at its
// moment (the first click's play is undone there); a drag across the
// picture is no click and leaves the pause alone.
TEST_F(HiddenWindow, ADoubleClickKeepsTheMomentAndADragIsNoClick) {
  start_paused();
  xdotool("mousemove --window " + window_ + " 300 300 mousedown 1 mousemove --window " + window_ +
          " 500 320 mouseup 1");
  std::this_thread::sleep_for(milliseconds(400));
  EXPECT_EQ(shot(), "shot-geography-12.5.png") << "a drag played";
  xdotool("mousemove --window " + window_ + " 480 300 click --repeat 2 --delay 150 1");
  std::this_thread::sleep_for(milliseconds(800));
  EXPECT_NE(xdotool("getwindowgeometry " + window_).find("1280x1024"), std::string::npos)
      << "a double click did not go fullscreen";
  EXPECT_EQ(shot(), "shot-geography-12.5.png") << "a double click moved the picture";
  EXPECT_EQ(close_with_ctrl_w(), 0);
}

// A click closes the key list, as a key does, and does nothing else: the
// window stays paused where it was, its pixels as before the list.
TEST_F(HiddenWindow, AClickClosesTheKeyList) {
  if (!have("import")) GTEST_SKIP() << "needs ImageMagick's import";
  start_paused();
  std::this_thread::sleep_for(milliseconds(2500));  // the screenshot's message goes
  int w = 0, h = 0;
  const std::vector<uint8_t> before = window_pixels(w, h);
  ASSERT_FALSE(before.empty());
  xdotool("key question");
  std::this_thread::sleep_for(milliseconds(400));
  EXPECT_NE(window_pixels(w, h), before) << "no key list";
  xdotool("mousemove --window " + window_ + " 480 300 click 1");
  std::this_thread::sleep_for(milliseconds(400));
  EXPECT_EQ(window_pixels(w, h), before) << "the key list stayed";
  EXPECT_EQ(shot(), "shot-geography-12.5.png") << "the click played";
  EXPECT_EQ(close_with_ctrl_w(), 0);
}

// `q` sent to the window as xdotool sends it (its press, then its release,
// each an X event to the window) ends the show with status 0, and the
// sender's release still finds the window: it closes on the release.
TEST_F(HiddenWindow, QEndsWithStatusZeroAndTheKeysSenderToo) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string window = start_show({"--data", LP_DATA_DIR});
    ASSERT_FALSE(window.empty()) << "no window";
    std::this_thread::sleep_for(milliseconds(300));
    const int sent = std::system(
        ("DISPLAY=" + display_ + " xdotool key --window " + window + " q 2>&1").c_str());
    EXPECT_EQ(sent, 0) << "xdotool's release found no window";
    EXPECT_EQ(wait_for(show_, 5000), 0);
    show_ = -1;
  }
}

// The overlays the window draws over the picture: `?` shows the key list
// until any key; `c` shows the palette panel, whose 256 swatches, read back
// from the window's pixels, are the DAC of the recorder's dump at that
// moment.
TEST_F(HiddenWindow, TheKeyListAndThePalettePanel) {
  if (!have("import")) GTEST_SKIP() << "needs ImageMagick's import";
  namespace fs = std::filesystem;
  const fs::path dump_file = lp_test::scratch_dir("window_palette") / "dump.vgz";
  ASSERT_EQ(std::system((std::string(LP_RECORD_BIN) + " --quiet --data " + LP_DATA_DIR +
                         " --start-time 1766500000 --to geography+13 --dump " + dump_file.string() +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  const lp_test::Dump dump = lp_test::parse_dump(dump_file);
  fs::remove(dump_file);
  ASSERT_EQ(dump.error, "");
  uint64_t geography_us = 0;
  for (const lp_test::DumpMark& m : dump.scenes)
    if (m.name == "geography") geography_us = m.time_us;
  ASSERT_GT(geography_us, 0u);
  // The picture shown at geography+12.5: the last frame recorded at or before it.
  const lp_test::DumpFrame* frame = nullptr;
  for (const lp_test::DumpFrame& f : dump.frames)
    if (f.time_us <= geography_us + 12500000) frame = &f;
  ASSERT_NE(frame, nullptr);

  start_paused();
  int w = 0, h = 0;
  const std::vector<uint8_t> before = window_pixels(w, h);
  ASSERT_FALSE(before.empty());
  const auto at = [&](const std::vector<uint8_t>& p, int x, int y) {
    return &p[(static_cast<size_t>(y) * w + x) * 3];
  };
  // The key list: a dark box with the font's white in the middle of the window.
  xdotool("key question");
  std::this_thread::sleep_for(milliseconds(500));
  const std::vector<uint8_t> help = window_pixels(w, h);
  ASSERT_FALSE(help.empty());
  int darker = 0, white = 0;
  for (int y = h / 3; y < 2 * h / 3; ++y) {
    for (int x = w / 4; x < 3 * w / 4; ++x) {
      darker += at(help, x, y)[0] + at(help, x, y)[1] + at(help, x, y)[2] <
                at(before, x, y)[0] + at(before, x, y)[1] + at(before, x, y)[2];
      white += at(help, x, y)[0] == 255 && at(help, x, y)[1] == 255 && at(help, x, y)[2] == 255;
    }
  }
  EXPECT_GT(darker, w * h / 12);
  EXPECT_GT(white, 1000);
  // Any key closes it, and does nothing else.
  xdotool("key Right");
  std::this_thread::sleep_for(milliseconds(500));
  const std::vector<uint8_t> closed = window_pixels(w, h);
  ASSERT_FALSE(closed.empty());
  EXPECT_TRUE(std::equal(at(closed, 0, h / 3), at(closed, 0, 2 * h / 3), at(before, 0, h / 3)))
      << "the key list stayed";
  EXPECT_EQ(shot(), "shot-geography-12.5.png");

  xdotool("key c");
  std::this_thread::sleep_for(milliseconds(500));
  const std::vector<uint8_t> panel = window_pixels(w, h);
  ASSERT_FALSE(panel.empty());
  const player::SwatchGrid g = player::swatch_grid(w, h);
  int wrong = 0;
  for (int e = 0; e < 256; ++e) {
    const uint8_t* p =
        at(panel, g.x + (e % 16) * g.step + g.step / 2, g.y + (e / 16) * g.step + g.step / 2);
    for (int k = 0; k < 3; ++k) {
      const uint8_t v = frame->dac[static_cast<size_t>(e) * 3 + static_cast<size_t>(k)];
      if (p[k] != (v * 255 + 31) / 63) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "swatches unlike the dump's DAC at frame " << frame->number;
  // Pointing at a swatch names it in the panel's first line, under the grid.
  const int line_y = g.y + 16 * g.step + 4 * g.gap;
  const auto line_differs = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    for (int y = line_y; y < line_y + 8 * g.gap; ++y)
      for (int x = g.x; x < g.x + 16 * g.step; ++x)
        n += !std::equal(at(a, x, y), at(a, x, y) + 3, at(b, x, y));
    return n;
  };
  xdotool("mousemove --window " + window_ + " " + std::to_string(g.x + 5 * g.step + g.step / 2) +
          " " + std::to_string(g.y + 2 * g.step + g.step / 2));
  std::this_thread::sleep_for(milliseconds(500));
  const std::vector<uint8_t> pointed = window_pixels(w, h);
  ASSERT_FALSE(pointed.empty());
  EXPECT_GT(line_differs(panel, pointed), 100) << "pointing at entry 37 named nothing";
  EXPECT_EQ(close_with_ctrl_w(), 0);
}

// Sized far past any screen by another program, the window stays within
// the largest display (1280x1024 here), and so do its surface and the
// memory they take (over 1 GB resident at 16000x16000 before, 98 MB now).
TEST_F(HiddenWindow, AWindowLargerThanTheScreenIsBounded) {
  const std::string window = start_show({"--data", LP_DATA_DIR});
  ASSERT_FALSE(window.empty()) << "no window";
  std::this_thread::sleep_for(milliseconds(1000));
  xdotool("windowsize " + window + " 16000 16000");
  std::this_thread::sleep_for(milliseconds(2000));
  int w = 0, h = 0;
  const std::string shape = xdotool("getwindowgeometry --shell " + window);
  std::istringstream lines(shape);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("WIDTH=", 0) == 0) w = std::atoi(line.c_str() + 6);
    if (line.rfind("HEIGHT=", 0) == 0) h = std::atoi(line.c_str() + 7);
  }
  EXPECT_GT(w, 0) << shape;
  EXPECT_LE(w, 1280) << shape;
  EXPECT_LE(h, 1024) << shape;
  std::ifstream status("/proc/" + std::to_string(show_) + "/status");
  long rss_kb = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) rss_kb = std::atol(line.c_str() + 6);
  EXPECT_LT(rss_kb, 768 * 1024);  // loose: the sanitizers' builds take more
  ASSERT_EQ(kill(show_, SIGTERM), 0);
  EXPECT_EQ(wait_for(show_, 3000), 0);
  show_ = -1;
}

// A window sized past the screen stays on it with its frame: the title
// bar and the borders the window manager adds (_NET_FRAME_EXTENTS) too.
TEST_F(HiddenWindow, AWindowSizedPastTheScreenKeepsItsFrameOnIt) {
  if (!have("xprop") || !have("xwininfo")) GTEST_SKIP() << "needs xprop and xwininfo";
  const std::string window = start_show({"--data", LP_DATA_DIR, "--paused"});
  ASSERT_FALSE(window.empty()) << "no window";
  std::this_thread::sleep_for(milliseconds(1000));
  xdotool("windowsize " + window + " 16000 16000");
  std::this_thread::sleep_for(milliseconds(2000));
  // The window's own pixels on the screen (xdotool's position counts the frame in).
  int x = -1, y = -1, w = 0, h = 0;
  std::istringstream lines(output_of("DISPLAY=" + display_ + " xwininfo -id " + window));
  for (std::string line; std::getline(lines, line);) {
    std::sscanf(line.c_str(), " Absolute upper-left X: %d", &x);
    std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &y);
    std::sscanf(line.c_str(), " Width: %d", &w);
    std::sscanf(line.c_str(), " Height: %d", &h);
  }
  ASSERT_GT(w, 0);
  const std::string extents =
      output_of("DISPLAY=" + display_ + " xprop -id " + window + " _NET_FRAME_EXTENTS");
  int left = 0, right = 0, top = 0, bottom = 0;
  ASSERT_EQ(std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left,
                        &right, &top, &bottom),
            4)
      << extents;
  EXPECT_GT(top, 0) << "openbox gives no title bar: " << extents;
  EXPECT_GE(x - left, 0);
  EXPECT_GE(y - top, 0);
  EXPECT_LE(x + w + right, 1280) << x << "+" << w;
  EXPECT_LE(y + h + bottom, 1024) << y << "+" << h;
  EXPECT_EQ(close_with_ctrl_w(), 0);
}

// The window manager gets the program's icon through _NET_WM_ICON: the
// 32-pixel art, every pixel as in the desktop's 32x32 icon (opaque ARGB).
TEST_F(HiddenWindow, ItsIconIsTheDesktopIcon) {
  if (!have("xprop")) GTEST_SKIP() << "needs xprop";
  const std::string window = start_show({"--data", LP_DATA_DIR, "--paused"});
  ASSERT_FALSE(window.empty()) << "no window";
  const std::string shown =
      output_of("DISPLAY=" + display_ + " xprop -id " + window + " -notype 32c _NET_WM_ICON");
  const std::string art = output_of(
      "/usr/bin/python3 -c 'import sys; from PIL import Image; "
      "im = Image.open(sys.argv[1]).convert(\"RGB\"); "
      "print(\"_NET_WM_ICON = 32, 32, \" + \", \".join(str(0xff000000 | r << 16 | g << 8 | b) "
      "for r, g, b in im.getdata()))' " LP_ICON_DIR "/hicolor/32x32/apps/lumapraxis.png");
  ASSERT_NE(art.find("_NET_WM_ICON = 32, 32, "), std::string::npos) << art;
  EXPECT_EQ(shown, art);
}

}  // namespace
