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
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/recorder.h"

namespace {

namespace fs = std::filesystem;

// The processes whose command line mentions `text` (zombies have none).
int processes_mentioning(const std::string& text) {
  int n = 0;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
    // Read with plain system calls: a process that ends while it is read
    // makes the read fail (ESRCH), which counts as no command line.
    std::string line;
    const int fd = ::open((e.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[4096];
    ssize_t got;
    while ((got = ::read(fd, buf, sizeof buf)) > 0) line.append(buf, static_cast<size_t>(got));
    ::close(fd);
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(text) != std::string::npos) ++n;
  }
  return n;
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
  // Starts the recorder with `args`, its standard error into said.txt.
  pid_t start(const std::string& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string command = std::string("exec '") + LP_RECORD_BIN + "' --data '" +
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
    const int raw = stop(start("--dump " + lp_test::quoted(dump)), sig, [&] {
      return lp_test::files_below(dir_ / "out").size() == 2;
    });  // its temporary file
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
  // Encoders are writing once a part's temporary file is in the parts folder.
  const auto encoding = [&] {
    int temporaries = 0;
    for (const std::string& name : lp_test::files_below(dir_ / "out"))
      temporaries += name.find("/.part-") != std::string::npos ? 1 : 0;
    return temporaries == 2;
  };
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(sig);
    const int raw =
        stop(start("--jobs 2 --to 180 --video " + lp_test::quoted(video)), sig, encoding);
    if (sig == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(raw));
    } else {
      ASSERT_TRUE(WIFEXITED(raw));
      EXPECT_EQ(WEXITSTATUS(raw), 130);
      EXPECT_EQ(said(),
                "lumapraxis-record: interrupted; not written: the video " + video.string() + "\n");
    }
    EXPECT_TRUE(wait_until([&] { return processes_mentioning(dir_.string()) == 0; },
                           std::chrono::seconds(5)));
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

// A part of a video killed outright says nothing itself: its recorder
// tells which part ended and how, with nothing to point "above" to, and
// keeps no video.
TEST_F(RecordSignals, APartKilledOutrightIsToldWhole) {
  const fs::path video = dir_ / "out" / "v.mp4";
  const pid_t recorder = start("--jobs 2 --to 180 --video " + lp_test::quoted(video));
  const auto encoding = [&] {
    int temporaries = 0;
    for (const std::string& name : lp_test::files_below(dir_ / "out"))
      temporaries += name.find("/.part-") != std::string::npos ? 1 : 0;
    return temporaries == 2;
  };
  ASSERT_TRUE(wait_until(encoding, std::chrono::seconds(20)));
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
  EXPECT_TRUE(wait_until([&] { return processes_mentioning(dir_.string()) == 0; },
                         std::chrono::seconds(5)));
  EXPECT_EQ(lp_test::files_below(dir_ / "out"), std::vector<std::string>{});
}

}  // namespace
