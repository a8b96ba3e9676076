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
// its standard output and standard error to file `out` (thrown away by
// default); returns its process id.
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
    if (dup2(fileno(stdout), STDERR_FILENO) < 0) _exit(126);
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

// Whether child `pid` has ended, leaving its status to be waited for.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Ends `pid`: asked first, so that an X server removes its lock and its
// socket for the next one on the same display; forced when it does not end.
void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (wait_for(pid, 5000) != -1) return;
  kill(pid, SIGKILL);
  wait_for(pid, 5000);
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

// Looks every 50 ms until `ready` holds; false when it did not within a
// minute. The minute only guards against a hang: each wait is for an event
// (a line said, a picture drawn, a window sized), so a slow machine takes
// longer and never fails for it.
template <class Ready>
bool eventually(Ready ready) {
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
  while (!ready()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return true;
}

// The lines of file `path` that begin with `prefix`, that prefix cut off.
std::vector<std::string> lines_of(const std::filesystem::path& path, const std::string& prefix) {
  std::ifstream in(path);
  std::vector<std::string> found;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}

// Whether a.size() == b.size() pixels (3 bytes each, w a row) are the same
// outside `skip`.
bool same_outside(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w,
                  const player::OsdRect& skip) {
  if (a.size() != b.size() || a.empty()) return false;
  const int h = static_cast<int>(a.size() / 3 / static_cast<size_t>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = (static_cast<size_t>(y) * w + x) * 3;
      if (!skip.contains(x, y) && !std::equal(&a[i], &a[i] + 3, &b[i])) return false;
    }
  return true;
}

// True when the window's pixels (w x h, 3 bytes each) show the time bar:
// nearly all of its rail's middle row is the rail's or the filled part's
// colour, as the display draws them, which a picture of the show never is.
bool time_bar_shown(const std::vector<uint8_t>& pixels, int w, int h) {
  if (pixels.size() != static_cast<size_t>(w) * h * 3) return false;
  const player::OsdRect rail = player::time_bar_rail(w, h);
  const size_t pitch = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> empty(pitch * h), full(pitch * h);
  player::Osd osd;
  osd.visible = true;
  osd.bar = true;
  player::draw_osd(osd, empty.data(), w, h, pitch);
  osd.bar_permille = 1000;
  player::draw_osd(osd, full.data(), w, h, pitch);
  const int y = rail.y + rail.h / 2;
  const uint8_t* rail_rgb = &empty[y * pitch + static_cast<size_t>(rail.x) * 4];
  const uint8_t* bar_rgb = &full[y * pitch + static_cast<size_t>(rail.x) * 4];
  int drawn = 0;
  for (int x = rail.x; x < rail.x + rail.w; ++x) {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 3];
    drawn += std::equal(p, p + 3, rail_rgb) || std::equal(p, p + 3, bar_rgb);
  }
  return drawn > rail.w * 9 / 10;
}

// Xvfb on a free display with openbox on it.
class HiddenWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("Xvfb") || !have("openbox") || !have("xdotool"))
      GTEST_SKIP() << "needs Xvfb, openbox and xdotool";
    // A folder of this process's own: another run of the same test (another
    // checkout's, a package build's) may run beside this one.
    dir_ = lp_test::scratch_dir(std::string("window_") +
                                testing::UnitTest::GetInstance()->current_test_info()->name());
    out_ = dir_ / "said.txt";
    // Another X server starting or ending beside this one (another test
    // run's) may take the display from under it: then openbox cannot open
    // it, and the two start again on another.
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
      why = start_x();
      if (why.empty()) return;
      stop(openbox_);
      stop(xvfb_);
      openbox_ = xvfb_ = -1;
    }
    FAIL() << why;
  }

  // Starts Xvfb on a free display and openbox on it; empty, or why not.
  std::string start_x() {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    // Xvfb picks a free display itself and writes its number to the pipe.
    // -noreset: the probe below is its first client, and when it leaves an
    // X server resets and for a moment takes no connection, which openbox,
    // starting then, would meet.
    xvfb_ = start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                   "-noreset", "-nolisten", "tcp"},
                  "");
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return "Xvfb did not start";
    display_ = ":" + number;
    // The server may name its display before it takes clients: openbox,
    // which gives up at once, starts when it answers.
    if (!eventually([&] { return !xdotool("getdisplaygeometry").empty(); }))
      return "Xvfb does not answer on " + display_;
    const std::filesystem::path said = dir_ / "openbox.txt";
    openbox_ = start({"openbox"}, display_, ".", said.string());
    // Openbox manages the screen once it names its desktops on the root
    // window; should it end first, what it said tells why.
    bool gone = false;
    if (!eventually([&] {
          const std::string desktops = xdotool("get_num_desktops");
          gone = wait_for(openbox_, 0) != -1;
          return gone || (!desktops.empty() && desktops != "0");
        }))
      return "openbox did not start";
    if (!gone) return "";
    openbox_ = -1;
    std::ifstream told(said);
    return "openbox ended: " + std::string(std::istreambuf_iterator<char>(told), {});
  }
  void TearDown() override {
    stop(show_);
    stop(openbox_);
    stop(xvfb_);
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

  // Starts the window program with `args`, in folder `dir`, what it says to
  // `out_`; its window's id.
  std::string start_show(std::vector<std::string> args, const std::string& dir = LP_DATA_DIR) {
    args.insert(args.begin(), LP_WINDOW_BIN);
    show_ = start(args, display_, dir, out_.string());
    // xdotool's search gives up on an X error, which a window of another
    // program vanishing under it (the last case's, as the window manager
    // unmanages it) gives: it looks again while the program runs.
    std::string window;
    eventually([&] {
      window = output_of("DISPLAY=" + display_ +
                         " timeout 60 xdotool search --sync --onlyvisible --pid " +
                         std::to_string(show_) + " 2>/dev/null | head -n 1");
      return !window.empty() || has_ended(show_);
    });
    return window;
  }

  // Waits until the window's title names `scene` (empty: any scene): the
  // player has shown a picture of it.
  bool shows_scene(const std::string& scene = "") {
    return eventually([&] {
      const std::string title = xdotool("getwindowname " + window_);
      return scene.empty() ? title.rfind("lumapraxis - ", 0) == 0
                           : title == "lumapraxis - " + scene;
    });
  }

  // Starts the window paused at geography+12.5 with a fixed start time in
  // folder `dir_`, focused, taking keys.
  void start_paused(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--data", LP_DATA_DIR,      "--start-time", "1766500000",
                                     "--from", "geography+12.5", "--paused"};
    args.insert(args.end(), more.begin(), more.end());
    window_ = start_show(args, dir_.string());
    ASSERT_FALSE(window_.empty()) << "no window";
    ASSERT_TRUE(shows_scene("geography"));
    xdotool("windowactivate --sync " + window_);
    ASSERT_EQ(shot(), "shot-geography-12.5.png");
  }

  // Presses `s` and gives the name of the screenshot the window wrote, as
  // it says on its standard output once the file is whole: the shot's name
  // says where the picture shown stands. A seek just asked for may not have
  // landed yet (the machine's thread does it): shot_at and shot_leaving
  // wait for that.
  std::string shot() {
    const size_t said = lines_of(out_, "screenshot ").size();
    xdotool("key s");
    std::string name;
    eventually([&] {
      const std::vector<std::string> shots = lines_of(out_, "screenshot ");
      if (shots.size() <= said) return false;
      name = std::filesystem::path(shots[said]).filename().string();
      return true;
    });
    return name;
  }
  // Shots until one is named `want`; the last one taken.
  std::string shot_at(const std::string& want) {
    std::string name;
    eventually([&] { return (name = shot()) == want; });
    return name;
  }
  // Shots until one is not named `old`; the last one taken.
  std::string shot_leaving(const std::string& old) {
    std::string name;
    eventually([&] { return (name = shot()) != old; });
    return name;
  }
  // Shots until three in a row have the same name: the player stands.
  std::string settled_shot() {
    std::string name = shot();
    int same = 1;
    eventually([&] {
      const std::string next = shot();
      same = next == name ? same + 1 : 1;
      name = next;
      return same >= 3;
    });
    return name;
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

  // Waits until the window has the size `size` ("1280x1024").
  bool sized(const std::string& size) {
    return eventually([&] {
      return xdotool("getwindowgeometry " + window_).find("Geometry: " + size) != std::string::npos;
    });
  }

  // Ends the window with Ctrl+W, as mpv closes; its exit status.
  int close_with_ctrl_w() {
    xdotool("key ctrl+w");
    const int status = wait_for(show_, 20000);
    if (status != -1) show_ = -1;
    return status;
  }

  std::string display_;
  std::filesystem::path dir_;  // the test's scratch folder
  std::filesystem::path out_;  // what the window program says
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
    window_ = start_show({});
    const std::string& window = window_;
    ASSERT_FALSE(window.empty()) << "no window";
    // Playing: the start-up's work (the timeline, learned at full speed
    // with the window already up) is done.
    ASSERT_TRUE(shows_scene());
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
  window_ = start_show(
      {"--data", LP_DATA_DIR, "--start-time", "1766500000", "--from", "geography+12.5", "--paused"},
      dir_.string());
  ASSERT_FALSE(window_.empty()) << "no window";
  ASSERT_TRUE(shows_scene("geography"));
  xdotool("windowactivate --sync " + window_);
  ASSERT_EQ(shot(), "shot-geography-12.5.png");
  const fs::path shot = dir_ / "shot-geography-12.5.png";
  const fs::path want = dir_ / "recorder.png";
  ASSERT_EQ(std::system((std::string(LP_RECORD_BIN) + " --quiet --data " + LP_DATA_DIR +
                         " --start-time 1766500000 --shot geography+12.5=" + want.string() +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_GT(lp_test::read_file(want).size(), 1000u);
  EXPECT_TRUE(lp_test::read_file(shot) == lp_test::read_file(want));
  ASSERT_EQ(kill(show_, SIGTERM), 0);
  EXPECT_EQ(wait_for(show_, 20000), 0);
  show_ = -1;
}

// --from A --to B --loop plays the span over and over: seconds later the
// picture is still inside it. The window prints the recorder's command
// that writes the loop as a video.
TEST_F(HiddenWindow, ALoopPlaysItsSpanOverAndOverAndPrintsTheRecordersCommand) {
  window_ = start_show({"--data", LP_DATA_DIR, "--start-time", "1766500000", "--from",
                        "geography+5", "--to", "geography+5.5", "--loop"},
                       dir_.string());
  ASSERT_FALSE(window_.empty()) << "no window";
  ASSERT_TRUE(shows_scene("geography"));
  xdotool("windowactivate --sync " + window_);
  // Seconds of playing, six rounds at least on a machine that keeps up; a
  // slower one plays fewer, and the picture must still lie inside the span.
  std::this_thread::sleep_for(milliseconds(3000));
  xdotool("key p");
  // shot-geography-SECONDS.png, SECONDS from 5 to 5.5.
  const std::string shot = settled_shot();
  const std::string prefix = "shot-geography-";
  ASSERT_EQ(shot.rfind(prefix, 0), 0u) << shot;
  const double seconds = std::atof(shot.c_str() + prefix.size());
  EXPECT_GE(seconds, 5.0) << shot;
  EXPECT_LE(seconds, 5.5) << shot;
  ASSERT_EQ(kill(show_, SIGTERM), 0);
  EXPECT_EQ(wait_for(show_, 20000), 0);
  show_ = -1;
  std::ifstream said(out_);
  const std::string text(std::istreambuf_iterator<char>(said), {});
  EXPECT_NE(text.find("loop geography+5 to geography+5.5; lumapraxis-record --start-time "
                      "1766500000 --from geography+5 --to geography+5.5 --video clip.mp4 writes "
                      "it as a video\n"),
            std::string::npos)
      << text;
}

// A data folder given with --data is played as given: without MAIN.FNT the
// show says so and ends with status 1, and the window holds the message
// until a key or a close, as a DOS screen would stay; then the program ends
// with the show's status. A close, by the window manager or by SIGHUP (the
// terminal gone), while the show plays ends it with 0.
TEST_F(HiddenWindow, EndingsKeepTheShowsStatus) {
  namespace fs = std::filesystem;
  const fs::path empty = dir_ / "no_data";
  fs::create_directories(empty);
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
    std::filesystem::remove(out_);
    const std::string window =
        start_show({"--data", c.fails ? empty.string() : LP_DATA_DIR}, dir_.string());
    ASSERT_FALSE(window.empty()) << "no window";
    if (c.fails) {
      // The show says what it misses as it ends; the window stays.
      EXPECT_TRUE(
          eventually([&] { return !lines_of(out_, "Couldn't open file MAIN.FNT").empty(); }));
      EXPECT_EQ(wait_for(show_, 0), -1) << "the window did not hold the ending";
    }
    if (std::string(c.end) == "key") {
      xdotool("key --window " + window + " space");
    } else if (std::string(c.end) == "close") {
      xdotool("windowactivate --sync " + window);
      xdotool("key alt+F4");
    } else {
      ASSERT_EQ(kill(show_, SIGHUP), 0);
    }
    const int status = wait_for(show_, 20000);
    EXPECT_EQ(status, c.status);
    if (status == -1) stop(show_);
    show_ = -1;
  }
}

// The keys of other players: Shift+arrows seek 1 s and 5 s, a key held
// down repeats its seek (with no queue of stale seeks: the key let go, the
// player stands), the digits go to tenths of the show, keys with Alt pass
// through, End shows the last picture, 0 and Home go to power-on, and
// Ctrl+W closes the window.
TEST_F(HiddenWindow, KeysOfOtherPlayers) {
  start_paused();
  xdotool("key shift+Right");
  EXPECT_EQ(shot_at("shot-geography-13.5.png"), "shot-geography-13.5.png");
  xdotool("key shift+Up");
  EXPECT_EQ(shot_at("shot-geography-18.5.png"), "shot-geography-18.5.png");
  // Alt+Left passes through: the second on from there lands at 19.5 (14.5 had it seeked).
  xdotool("key alt+Left shift+Right");
  EXPECT_EQ(shot_at("shot-geography-19.5.png"), "shot-geography-19.5.png");
  // Held for 1.5 s (the holding is the input itself): the system repeats
  // the key many times past its delay.
  xdotool("keydown Right");
  std::this_thread::sleep_for(milliseconds(1500));
  xdotool("keyup Right");
  std::string held;
  EXPECT_TRUE(eventually([&] {
    held = settled_shot();
    return held.rfind("shot-geography-", 0) != 0;
  })) << held
      << ": no repeats";
  // Standing, it stays: no seek is left over from the key held.
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(shot(), held) << "seeks went on after the key was let go";
  xdotool("key End");
  EXPECT_EQ(shot_leaving(held).rfind("shot-credits-", 0), 0u) << "End is not at the last picture";
  // 0 and Home both go to power-on, paused as before: 5 s on they show the same.
  xdotool("key 0 shift+Up");
  const std::string zero = settled_shot();
  EXPECT_EQ(zero.rfind("shot-credits-", 0), std::string::npos) << zero;
  xdotool("key End");
  EXPECT_EQ(shot_leaving(zero).rfind("shot-credits-", 0), 0u);
  xdotool("key Home shift+Up");
  EXPECT_EQ(shot_at(zero), zero);
  // Paused, the picture never moves, however long one looks: half a second is enough.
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
  const std::string middle = shot_leaving("shot-geography-12.5.png");
  xdotool("key shift+Right");
  EXPECT_NE(shot_leaving(middle), middle);
  xdotool("key 5");
  EXPECT_EQ(shot_at(middle), middle) << "the bar's middle is not the 5 key's";
  xdotool("click 4");  // the wheel, up
  EXPECT_NE(shot_leaving(middle), middle) << "the wheel did not seek";
  // A click on the picture plays: the shots move on.
  click(480, 300, 1);
  const std::string a = shot();
  EXPECT_NE(shot_leaving(a), a) << "a click did not play";
  // Playing, the time bar goes 2 s after the last key (`s`); moving the
  // mouse shows it again, and a click there seeks.
  int w = 0, h = 0;
  EXPECT_TRUE(eventually([&] {
    const std::vector<uint8_t> p = window_pixels(w, h);
    return !p.empty() && !time_bar_shown(p, w, h);
  })) << "the time bar stayed";
  xdotool("mousemove --window " + window_ + " " + std::to_string(rail.x + rail.w / 3) + " " +
          std::to_string(rail.y));
  EXPECT_TRUE(eventually([&] {
    const std::vector<uint8_t> p = window_pixels(w, h);
    return time_bar_shown(p, w, h);
  })) << "the mouse's motion did not show the time bar";
  click(rail.x + rail.w / 4, rail.y + rail.h / 2, 1);
  xdotool("key space");
  const std::string quarter = settled_shot();  // a quarter into the show, before Math
  EXPECT_EQ(quarter.find("shot-math-"), std::string::npos) << quarter << ": no seek while playing";
  xdotool("key space");
  click(480, 300, 1);
  const std::string c = settled_shot();
  // Paused, the picture never moves, however long one looks: half a second is enough.
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(shot(), c) << "a click did not pause";
  click(480, 300, 2);
  EXPECT_TRUE(sized("1280x1024")) << "a double click did not go fullscreen";
  EXPECT_EQ(shot_at(c), c) << "a double click changed the pause";
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(shot(), c) << "a double click changed the pause";
  EXPECT_EQ(close_with_ctrl_w(), 0);
}

// Paused, a double click goes fullscreen and the picture stays at its
// moment (the first click's play is undone there); a drag across the
// picture is no click and leaves the pause alone.
TEST_F(HiddenWindow, ADoubleClickKeepsTheMomentAndADragIsNoClick) {
  start_paused();
  xdotool("mousemove --window " + window_ + " 300 300 mousedown 1 mousemove --window " + window_ +
          " 500 320 mouseup 1");
  // Had the drag played, half a second would move the picture on.
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(shot(), "shot-geography-12.5.png") << "a drag played";
  xdotool("mousemove --window " + window_ + " 480 300 click --repeat 2 --delay 150 1");
  EXPECT_TRUE(sized("1280x1024")) << "a double click did not go fullscreen";
  EXPECT_EQ(shot_at("shot-geography-12.5.png"), "shot-geography-12.5.png")
      << "a double click moved the picture";
  EXPECT_EQ(close_with_ctrl_w(), 0);
}

// A click closes the key list, as a key does, and does nothing else: the
// window stays paused where it was, its pixels as before the list.
TEST_F(HiddenWindow, AClickClosesTheKeyList) {
  if (!have("import")) GTEST_SKIP() << "needs ImageMagick's import";
  start_paused();
  int w = 0, h = 0;
  const std::vector<uint8_t> before = window_pixels(w, h);
  ASSERT_FALSE(before.empty());
  // The screenshot's message may be there or gone, now or later: its place
  // is left out of the comparisons.
  player::Osd said;
  said.visible = true;
  said.bar = true;
  said.message = "screenshot shot-geography-12.5.png";
  const player::OsdRect message = player::osd_parts(said, w, h).back();
  xdotool("key question");
  EXPECT_TRUE(eventually([&] { return !same_outside(window_pixels(w, h), before, w, message); }))
      << "no key list";
  xdotool("mousemove --window " + window_ + " 480 300 click 1");
  EXPECT_TRUE(eventually([&] { return same_outside(window_pixels(w, h), before, w, message); }))
      << "the key list stayed";
  EXPECT_EQ(shot(), "shot-geography-12.5.png") << "the click played";
  EXPECT_EQ(close_with_ctrl_w(), 0);
}

// `q` sent to the window as xdotool sends it (its press, then its release,
// each an X event to the window) ends the show with status 0, and the
// sender's release still finds the window: it closes on the release.
TEST_F(HiddenWindow, QEndsWithStatusZeroAndTheKeysSenderToo) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    window_ = start_show({"--data", LP_DATA_DIR}, dir_.string());
    ASSERT_FALSE(window_.empty()) << "no window";
    ASSERT_TRUE(shows_scene());
    const std::string& window = window_;
    const int sent = std::system(
        ("DISPLAY=" + display_ + " xdotool key --window " + window + " q 2>&1").c_str());
    EXPECT_EQ(sent, 0) << "xdotool's release found no window";
    EXPECT_EQ(wait_for(show_, 20000), 0);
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
  const fs::path dump_file = dir_ / "palette.vgz";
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
  int darker = 0, white = 0;
  EXPECT_TRUE(eventually([&] {
    const std::vector<uint8_t> help = window_pixels(w, h);
    if (help.size() != before.size()) return false;
    darker = white = 0;
    for (int y = h / 3; y < 2 * h / 3; ++y) {
      for (int x = w / 4; x < 3 * w / 4; ++x) {
        darker += at(help, x, y)[0] + at(help, x, y)[1] + at(help, x, y)[2] <
                  at(before, x, y)[0] + at(before, x, y)[1] + at(before, x, y)[2];
        white += at(help, x, y)[0] == 255 && at(help, x, y)[1] == 255 && at(help, x, y)[2] == 255;
      }
    }
    return darker > w * h / 12 && white > 1000;
  })) << "no key list: "
      << darker << " pixels darker, " << white << " white";
  // Any key closes it, and does nothing else.
  xdotool("key Right");
  EXPECT_TRUE(eventually([&] {
    const std::vector<uint8_t> closed = window_pixels(w, h);
    return closed.size() == before.size() &&
           std::equal(at(closed, 0, h / 3), at(closed, 0, 2 * h / 3), at(before, 0, h / 3));
  })) << "the key list stayed";
  EXPECT_EQ(shot(), "shot-geography-12.5.png");

  xdotool("key c");
  const player::SwatchGrid g = player::swatch_grid(w, h);
  std::vector<uint8_t> panel;
  int wrong = 0;
  EXPECT_TRUE(eventually([&] {
    panel = window_pixels(w, h);
    if (panel.size() != before.size()) return false;
    wrong = 0;
    for (int e = 0; e < 256; ++e) {
      const uint8_t* p =
          at(panel, g.x + (e % 16) * g.step + g.step / 2, g.y + (e / 16) * g.step + g.step / 2);
      for (int k = 0; k < 3; ++k) {
        const uint8_t v = frame->dac[static_cast<size_t>(e) * 3 + static_cast<size_t>(k)];
        if (p[k] != (v * 255 + 31) / 63) ++wrong;
      }
    }
    return wrong == 0;
  })) << wrong
      << " swatch colours unlike the dump's DAC at frame " << frame->number;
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
  EXPECT_TRUE(eventually([&] {
    const std::vector<uint8_t> pointed = window_pixels(w, h);
    return pointed.size() == panel.size() && line_differs(panel, pointed) > 100;
  })) << "pointing at entry 37 named nothing";
  EXPECT_EQ(close_with_ctrl_w(), 0);
}

// Sized far past any screen by another program, the window stays within
// the largest display (1280x1024 here), and so do its surface and the
// memory they take (over 1 GB resident at 16000x16000 before, 98 MB now).
TEST_F(HiddenWindow, AWindowLargerThanTheScreenIsBounded) {
  window_ = start_show({"--data", LP_DATA_DIR}, dir_.string());
  const std::string& window = window_;
  ASSERT_FALSE(window.empty()) << "no window";
  ASSERT_TRUE(shows_scene());
  int w = 0, h = 0;
  std::string shape;
  const auto size = [&] {
    shape = xdotool("getwindowgeometry --shell " + window);
    std::istringstream lines(shape);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("WIDTH=", 0) == 0) w = std::atoi(line.c_str() + 6);
      if (line.rfind("HEIGHT=", 0) == 0) h = std::atoi(line.c_str() + 7);
    }
  };
  size();
  const int first_w = w;
  xdotool("windowsize " + window + " 16000 16000");
  // Sized again, by the window manager and then by the window itself.
  EXPECT_TRUE(eventually([&] {
    size();
    return w != first_w && w > 0 && w <= 1280 && h <= 1024;
  })) << shape;
  EXPECT_GT(w, 0) << shape;
  EXPECT_LE(w, 1280) << shape;
  EXPECT_LE(h, 1024) << shape;
  std::ifstream status("/proc/" + std::to_string(show_) + "/status");
  long rss_kb = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) rss_kb = std::atol(line.c_str() + 6);
  EXPECT_LT(rss_kb, 768 * 1024);  // loose: the sanitizers' builds take more
  ASSERT_EQ(kill(show_, SIGTERM), 0);
  EXPECT_EQ(wait_for(show_, 20000), 0);
  show_ = -1;
}

// A window sized past the screen stays on it with its frame: the title
// bar and the borders the window manager adds (_NET_FRAME_EXTENTS) too.
TEST_F(HiddenWindow, AWindowSizedPastTheScreenKeepsItsFrameOnIt) {
  if (!have("xprop") || !have("xwininfo")) GTEST_SKIP() << "needs xprop and xwininfo";
  window_ = start_show({"--data", LP_DATA_DIR, "--paused"}, dir_.string());
  const std::string& window = window_;
  ASSERT_FALSE(window.empty()) << "no window";
  ASSERT_TRUE(shows_scene());
  // The window's own pixels on the screen (xdotool's position counts the
  // frame in), and the frame's sizes.
  int x = -1, y = -1, w = 0, h = 0;
  int left = 0, right = 0, top = 0, bottom = 0;
  std::string extents;
  const auto place = [&] {
    std::istringstream lines(output_of("DISPLAY=" + display_ + " xwininfo -id " + window));
    for (std::string line; std::getline(lines, line);) {
      std::sscanf(line.c_str(), " Absolute upper-left X: %d", &x);
      std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &y);
      std::sscanf(line.c_str(), " Width: %d", &w);
      std::sscanf(line.c_str(), " Height: %d", &h);
    }
    extents = output_of("DISPLAY=" + display_ + " xprop -id " + window + " _NET_FRAME_EXTENTS");
    return std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left,
                       &right, &top, &bottom) == 4;
  };
  ASSERT_TRUE(eventually(place)) << extents;
  const int first_w = w;
  xdotool("windowsize " + window + " 16000 16000");
  // Sized again, by the window manager and then by the window itself.
  EXPECT_TRUE(eventually([&] {
    return place() && w != first_w && x - left >= 0 && y - top >= 0 && x + w + right <= 1280 &&
           y + h + bottom <= 1024;
  }));
  ASSERT_GT(w, 0);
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
