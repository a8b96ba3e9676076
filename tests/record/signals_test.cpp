// SPDX-License-Identifier: MIT
// How the recorder ends when it is told to: Ctrl+C, SIGTERM, a closed
// terminal (SIGHUP) or SIGKILL, during a dump and during a video recorded
// in parts by recorders of its own. Nothing may stay running and no
// unfinished file may stay behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/recorder.h"

namespace {

namespace fs = std::filesystem;

// True when process `pid` has a file open in `dir` (its link there names
// the folder, whether the file has a name yet or not).
bool has_open_in(pid_t pid, const fs::path& dir) {
  std::error_code ec;
  const std::string prefix = dir.string() + "/";
  for (const fs::directory_entry& e :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The text of a file under /proc, read with plain system calls: a process
// that ends while it is read makes the read fail (ESRCH), which gives what
// was read so far (often nothing) instead of an exception.
std::string proc_text(const fs::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  ssize_t got;
  while ((got = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
  ::close(fd);
  return text;
}

// The processes started by `pid`, by their children, and so on.
std::vector<pid_t> descendants_of(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = proc_text(e.path() / "stat");
    // "pid (name) state ppid ...": the name may hold spaces, not a ')' at its end.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z')
      parents.emplace_back(std::stoi(name), ppid);
  }
  std::vector<pid_t> found = {pid};
  for (size_t i = 0; i < found.size(); ++i)
    for (const auto& [child, parent] : parents)
      if (parent == found[i]) found.push_back(child);
  found.erase(found.begin());
  return found;
}

// True when none of `pids` runs any more (ended, or a zombie).
bool all_gone(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) {
    const std::string stat = proc_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z')
      return false;
  }
  return true;
}

// The system's ffmpeg, for a fake one to hand over to; empty when there is none.
std::string system_ffmpeg() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (::access((std::string(dir) + "/ffmpeg").c_str(), X_OK) == 0)
      return std::string(dir) + "/ffmpeg";
  return std::string();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class RecordSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = lp_test::scratch_dir("signals");
    fs::create_directories(dir_ / "out");
  }
  // Starts the recorder with `args`, its standard error into said.txt, with
  // `bin` (when given) first on the PATH.
  pid_t start(const std::string& args, const fs::path& bin = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string path =
          bin.empty() ? "" : "env PATH=" + lp_test::quoted(bin) + ":\"$PATH\" ";
      const std::string command = "exec " + path + "'" + LP_RECORD_BIN + "' --data '" +
                                  LP_DATA_DIR + "' --quiet " + args + " 2> " +
                                  lp_test::quoted(dir_ / "said.txt");
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }
  // Sends `sig` to `pid` once `ready`, and returns how it ended (its raw wait status).
  int stop(pid_t pid, int sig, const std::function<bool()>& ready) {
    EXPECT_TRUE(wait_until(ready, std::chrono::seconds(20)));
    ::kill(pid, sig);
    int raw = 0;
    EXPECT_EQ(::waitpid(pid, &raw, 0), pid);
    return raw;
  }
  // Waits up to `limit` for `pid` to end; kills it when it has not. Its raw
  // wait status, or -1 when it had to be killed.
  static int ended_within(pid_t pid, std::chrono::seconds limit) {
    int raw = 0;
    const bool ended = wait_until([&] { return ::waitpid(pid, &raw, WNOHANG) == pid; }, limit);
    if (ended) return raw;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &raw, 0);
    return -1;
  }
  std::string said() const {
    const std::vector<uint8_t> bytes = lp_test::read_file(dir_ / "said.txt");
    return std::string(bytes.begin(), bytes.end());
  }

  fs::path dir_;
};

// An interrupted dump is not kept, and an older one stays as it was.
TEST_F(RecordSignals, AnInterruptedDumpIsNotKept) {
  const fs::path dump = dir_ / "out" / "show.dump";
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    lp_test::write_file(dump, {1, 2, 3});
    const pid_t pid = start("--dump " + lp_test::quoted(dump));
    const int raw = stop(pid, sig, [&] { return has_open_in(pid, dir_ / "out"); });
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    EXPECT_EQ(said(),
              "lumapraxis-record: interrupted; not written: the dump " + dump.string() + "\n");
    EXPECT_EQ(lp_test::files_below(dir_ / "out"), (std::vector<std::string>{"show.dump"}));
    EXPECT_TRUE(lp_test::read_file(dump) == (std::vector<uint8_t>{1, 2, 3}));
  }
}

// A video in parts (each part takes far longer than the five seconds
// allowed here): whichever way its recorder ends, the part recorders
// and their encoders end within seconds and nothing unfinished is kept;
// after SIGKILL the next run for the same video clears the parts folder.
TEST_F(RecordSignals, AVideoInPartsLeavesNothingRunning) {
  const fs::path video = dir_ / "out" / "v.mp4";
  // Encoders are writing once the part recorders have started them.
  const auto encoding = [](pid_t pid) { return descendants_of(pid).size() == 4; };
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(sig);
    const pid_t pid = start("--jobs 2 --to 180 --video " + lp_test::quoted(video));
    std::vector<pid_t> below;
    const int raw = stop(pid, sig, [&] {
      below = descendants_of(pid);
      return encoding(pid);
    });
    if (sig == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(raw));
    } else {
      ASSERT_TRUE(WIFEXITED(raw));
      EXPECT_EQ(WEXITSTATUS(raw), 130);
      EXPECT_EQ(said(),
                "lumapraxis-record: interrupted; not written: the video " + video.string() + "\n");
    }
    EXPECT_TRUE(wait_until([&] { return all_gone(below); }, std::chrono::seconds(5)));
    if (sig != SIGKILL) {
      EXPECT_EQ(lp_test::files_below(dir_ / "out"), std::vector<std::string>{});
    }
  }
  // The folder the killed run left goes with the next run's own.
  ASSERT_EQ(lp_test::record("--data '" + std::string(LP_DATA_DIR) + "' --quiet --jobs 2 --to 21 " +
                            "--video " + lp_test::quoted(video)),
            0);
  EXPECT_EQ(lp_test::files_below(dir_ / "out"), (std::vector<std::string>{"v.mp4"}));
}

// Every step of a recording ends at a signal with 130, replacing nothing
// and leaving nothing behind: the writing of still pictures (which takes
// seconds at large sizes), an encoder that stopped or that reads and never
// ends (ended by SIGTERM, then SIGKILL), the parts' encoders, and the join.
TEST_F(RecordSignals, EveryStepEndsAtASignal) {
  const std::string real_ffmpeg = system_ffmpeg();
  if (real_ffmpeg.empty()) GTEST_SKIP() << "needs ffmpeg";
  const fs::path out = dir_ / "out", bin = dir_ / "bin", mark = dir_ / "mark";
  fs::create_directories(bin);
  const std::string marked = "touch " + lp_test::quoted(mark) + "; ";
  const struct {
    const char* step;
    std::string args;
    std::string fake_ffmpeg;  // empty: the real one
    const char* older;        // a file the run would replace
    int sig;
  } cases[] = {
      {"the contact sheet",
       "--contact-sheet " + lp_test::quoted(out / "s.png") + " --sheet-every 0.1", "", "s.png",
       SIGINT},
      {"large shots",
       "--size 7680x4320 --shot 10=" + lp_test::quoted(out / "a.png") + " --shot 20=" +
           lp_test::quoted(out / "b.png") + " --shot 30=" + lp_test::quoted(out / "c.png"),
       "", "a.png", SIGTERM},
      {"a stopped encoder", "--to intro+5 --video " + lp_test::quoted(out / "v.mp4"),
       marked + "kill -STOP $$\nexec cat > /dev/null\n", "v.mp4", SIGHUP},
      {"an encoder that never ends and ignores SIGTERM",
       "--to intro+1 --video " + lp_test::quoted(out / "v.mp4"),
       "trap '' TERM\ncat > /dev/null\n" + marked + "exec sleep 1000\n", "v.mp4", SIGTERM},
      {"stopped encoders of parts",
       "--jobs 2 --to 21 --size 320x200 --video " + lp_test::quoted(out / "v.mkv"),
       "case \"$*\" in *rawvideo*) " + marked + "kill -STOP $$;; esac\nexec " + real_ffmpeg +
           " \"$@\"\n",
       "v.mkv", SIGINT},
      {"the join", "--jobs 2 --to 21 --size 320x200 --video " + lp_test::quoted(out / "v.mp4"),
       "case \"$*\" in *concat*) " + marked + "exec sleep 1000;; esac\nexec " + real_ffmpeg +
           " \"$@\"\n",
       "v.mp4", SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    fs::remove(mark);
    fs::remove(bin / "ffmpeg");
    if (!c.fake_ffmpeg.empty()) lp_test::write_script(bin / "ffmpeg", c.fake_ffmpeg);
    lp_test::write_file(out / c.older, {1, 2, 3});
    const pid_t pid = start(c.args, c.fake_ffmpeg.empty() ? fs::path() : bin);
    std::vector<pid_t> below;
    ASSERT_TRUE(wait_until(
        [&] {
          below = descendants_of(pid);
          return c.fake_ffmpeg.empty() ? has_open_in(pid, out) : fs::exists(mark);
        },
        std::chrono::seconds(60)));
    ::kill(pid, c.sig);
    const int raw = ended_within(pid, std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(raw)) << raw;
    if (!WIFEXITED(raw)) continue;
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    const std::string told = said();
    EXPECT_EQ(told.rfind("lumapraxis-record: interrupted; not written: ", 0), 0u) << told;
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_TRUE(wait_until([&] { return all_gone(below); }, std::chrono::seconds(5)));
    EXPECT_EQ(lp_test::files_below(out), std::vector<std::string>{c.older});
    EXPECT_TRUE(lp_test::read_file(out / c.older) == (std::vector<uint8_t>{1, 2, 3}));
    fs::remove(out / c.older);
  }
}

// A run killed outright while it joins the parts leaves no joined file (it
// has no name yet), and what it did leave (the parts) goes with the next
// run for the same video, one in one piece too.
TEST_F(RecordSignals, AJoinKilledOutrightLeavesNothingForLong) {
  const std::string real_ffmpeg = system_ffmpeg();
  if (real_ffmpeg.empty()) GTEST_SKIP() << "needs ffmpeg";
  const fs::path out = dir_ / "out", bin = dir_ / "bin", mark = dir_ / "mark";
  fs::create_directories(bin);
  // The join writes a little and then waits, as a long join would.
  lp_test::write_script(bin / "ffmpeg",
                        "case \"$*\" in *concat*)\n  for last; do :; done\n"
                        "  head -c 100000 /dev/zero > \"${last#file:}\"\n"
                        "  echo $$ > " +
                            lp_test::quoted(mark) + ".new; mv " + lp_test::quoted(mark) + ".new " +
                            lp_test::quoted(mark) + "\n  exec sleep 1000;;\nesac\nexec " +
                            real_ffmpeg + " \"$@\"\n");
  const pid_t pid =
      start("--jobs 2 --to 21 --size 320x200 --video " + lp_test::quoted(out / "v.mp4"), bin);
  ASSERT_TRUE(wait_until([&] { return fs::exists(mark); }, std::chrono::seconds(60)));
  ::kill(pid, SIGKILL);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  const std::vector<uint8_t> join_pid = lp_test::read_file(mark);
  ::kill(std::stoi(std::string(join_pid.begin(), join_pid.end())), SIGKILL);
  // The parts' folder alone: no file beside it, but for the joined file's
  // hidden name where a file cannot be made without one.
  for (const fs::directory_entry& e : fs::directory_iterator(out))
    EXPECT_TRUE(e.is_directory() || (lp_test::PORTABLE_POSIX &&
                                     e.path().filename().string().rfind(".v.mp4.tmp-", 0) == 0))
        << e.path();
  ASSERT_EQ(lp_test::record("--data '" + std::string(LP_DATA_DIR) +
                            "' --quiet --to intro+1 --video " + lp_test::quoted(out / "v.mp4")),
            0);
  EXPECT_EQ(lp_test::files_below(out), std::vector<std::string>{"v.mp4"});
}

// A part of a video killed outright says nothing itself: its recorder
// tells which part ended and how, with nothing to point "above" to, and
// keeps no video.
TEST_F(RecordSignals, APartKilledOutrightIsToldWhole) {
  const fs::path video = dir_ / "out" / "v.mp4";
  const pid_t recorder = start("--jobs 2 --to 180 --video " + lp_test::quoted(video));
  // Encoders are writing once the part recorders have started them.
  std::vector<pid_t> below;
  ASSERT_TRUE(wait_until(
      [&] {
        below = descendants_of(recorder);
        return below.size() == 4;
      },
      std::chrono::seconds(20)));
  // The recorder's own children are its parts' recorders.
  const std::vector<uint8_t> listed = lp_test::read_file(
      "/proc/" + std::to_string(recorder) + "/task/" + std::to_string(recorder) + "/children");
  const pid_t part = std::atoi(std::string(listed.begin(), listed.end()).c_str());
  ASSERT_GT(part, 0);
  ::kill(part, SIGKILL);
  int raw = 0;
  ASSERT_EQ(::waitpid(recorder, &raw, 0), recorder);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 74);
  const std::string told = said();
  EXPECT_NE(told.find("lumapraxis-record: part "), std::string::npos) << told;
  EXPECT_NE(told.find(" of 2 of the video was killed by signal 9 (Killed); no video written\n"),
            std::string::npos)
      << told;
  EXPECT_EQ(told.find("see above"), std::string::npos) << told;
  EXPECT_TRUE(wait_until([&] { return all_gone(below); }, std::chrono::seconds(5)));
  EXPECT_EQ(lp_test::files_below(dir_ / "out"), std::vector<std::string>{});
}

}  // namespace
