// SPDX-License-Identifier: MIT
// What the recorder writes its outputs over: each kind of path a user may
// name (a device, a FIFO, a folder, a link, a data file, the same file
// twice, a missing folder, a full file system), run through the real
// recorder, with what it must answer and what the folder holds afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/recorder.h"

namespace {

namespace fs = std::filesystem;

class RecordOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = lp_test::scratch_dir("outputs");
    data_ = dir_ / "data";
    fs::create_directories(data_);
    for (const char* f :
         {"MAIN.FNT", "data.001", "data.002", "data.003", "data.004", "data.005", "data.006"})
      fs::copy_file(fs::path(LP_DATA_DIR) / f, data_ / f);
    fs::create_directories(dir_ / "out");
  }
  std::string recorder() const { return played_aloud() + "--quiet "; }
  // The same run, its progress said on standard error.
  std::string played_aloud() const { return "--data " + lp_test::quoted(data_) + " --stop-at 2 "; }
  fs::path out(const char* name) const { return dir_ / "out" / name; }

  fs::path dir_, data_;
};

TEST_F(RecordOutputs, EachKindOfPathIsTakenOrRefusedBeforeTheRun) {
  ASSERT_EQ(::mkfifo(out("fifo.png").c_str(), 0644), 0);
  fs::create_directories(out("folder.png"));
  lp_test::write_file(out("real.dump"), {1, 2, 3});
  fs::create_symlink("real.dump", out("link.dump"));
  fs::create_symlink("nothing-there", out("dangling.png"));
  fs::create_symlink("/dev/null", out("devlink.png"));
  fs::create_hard_link(data_ / "data.003", out("hard.png"));
  const std::vector<uint8_t> data_005 = lp_test::read_file(data_ / "data.005");

  const struct {
    std::string args;
    int status;
    const char* says;  // in the one line of a refusal
  } cases[] = {
      {"--shot 1=/dev/null", 74, "not a regular file"},
      {"--dump /dev/full", 74, "not a regular file"},
      {"--shot 1=" + lp_test::quoted(out("fifo.png")), 74, "not a regular file"},
      {"--contact-sheet " + lp_test::quoted(out("folder.png")), 74, "a folder, not a file"},
      {"--shot 1=" + lp_test::quoted(out("dangling.png")), 74, "a symbolic link to nothing"},
      {"--shot 1=" + lp_test::quoted(out("devlink.png")), 74, "not a regular file"},
      {"--dump " + lp_test::quoted(data_ / "data.001"), 74, "one of the show's data files"},
      {"--shot 1=" + lp_test::quoted(data_ / "MAIN.FNT"), 74, "one of the show's data files"},
      {"--contact-sheet " + lp_test::quoted(out("hard.png")), 74, "one of the show's data files"},
      {"--dump " + lp_test::quoted(out("x.png")) + " --contact-sheet " +
           lp_test::quoted(out("x.png")),
       64, "name the same file"},
      {"--shot 1=" + lp_test::quoted(out("s.png")) +
           " --shot 1.5=" + lp_test::quoted(out("../out/s.png")),
       64, "name the same file"},
      {"--dump " + lp_test::quoted(out("link.dump")) +
           " --shot 1=" + lp_test::quoted(out("real.dump")),
       64, "name the same file"},
      {"--shot 1=" + lp_test::quoted(out("missing/s.png")), 74, "there is no folder"},
      {"--shot 1 --shot-prefix " + lp_test::quoted(out("missing/shot-")), 74, "there is no folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string said;
    // Without --quiet a run says each scene as it comes ("0.001 s  intro
    // 0 pictures kept"): refused before the run, the one line is the refusal.
    EXPECT_EQ(lp_test::record(played_aloud() + c.args, &said), c.status);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.find("pictures kept"), std::string::npos)
        << "the show played before the refusal";
  }
  // Nothing was replaced, created or left behind.
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(::lstat(out("fifo.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(lp_test::read_file(data_ / "data.005") == data_005);
  EXPECT_EQ(fs::file_size(data_ / "data.001"), fs::file_size(fs::path(LP_DATA_DIR) / "data.001"));
  EXPECT_EQ(lp_test::files_below(dir_ / "out"),
            (std::vector<std::string>{"dangling.png", "devlink.png", "fifo.png", "folder.png",
                                      "hard.png", "link.dump", "real.dump"}));
  EXPECT_EQ(lp_test::files_below(data_),
            (std::vector<std::string>{"MAIN.FNT", "data.001", "data.002", "data.003", "data.004",
                                      "data.005", "data.006"}));
}

// A link to a regular file is followed: the file it names is replaced (with
// its permissions kept) and the link stays a link.
TEST_F(RecordOutputs, ALinkToARegularFileWritesItsTarget) {
  fs::create_directories(dir_ / "elsewhere");
  lp_test::write_file(dir_ / "elsewhere" / "old.dump", {1, 2, 3});
  fs::permissions(dir_ / "elsewhere" / "old.dump", fs::perms(0640));
  fs::create_symlink(dir_ / "elsewhere" / "old.dump", out("link.dump"));
  ASSERT_EQ(lp_test::record(recorder() + "--dump " + lp_test::quoted(out("link.dump"))), 0);
  EXPECT_TRUE(fs::is_symlink(out("link.dump")));
  EXPECT_GT(fs::file_size(dir_ / "elsewhere" / "old.dump"), 1000u);
  EXPECT_EQ(fs::status(dir_ / "elsewhere" / "old.dump").permissions(), fs::perms(0640));
  EXPECT_EQ(lp_test::files_below(dir_ / "elsewhere"), (std::vector<std::string>{"old.dump"}));
  EXPECT_EQ(lp_test::files_below(dir_ / "out"), (std::vector<std::string>{"link.dump"}));
}

// An older file its user could not write in place is kept, as cp would
// keep it, and told before the run: read-only, another user's without
// write permission, or another user's in a sticky folder, whose rename
// would fail after the whole run. The recorder runs as an ordinary user
// (nobody, when the tests run as root).
TEST_F(RecordOutputs, AnOlderFileItsUserCouldNotWriteIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's files needs root";
  constexpr uid_t NOBODY = 65534;
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (std::system((as_nobody + "true").c_str()) != 0) GTEST_SKIP() << "needs setpriv";
  const fs::path open_dir = dir_ / "open", sticky = dir_ / "sticky";
  fs::create_directories(open_dir);
  fs::create_directories(sticky);
  fs::permissions(dir_, fs::perms(0755));
  fs::permissions(open_dir, fs::perms(0777));
  fs::permissions(sticky, fs::perms(01777));
  const struct {
    fs::path file;
    uid_t owner;
    int mode;
    int status;
    const char* says;
  } cases[] = {
      {open_dir / "read-only.dump", NOBODY, 0444, 74, "read-only for this user"},
      {open_dir / "root.dump", 0, 0644, 74, "read-only for this user"},
      {sticky / "root.dump", 0, 0666, 74, "another user's file in a sticky folder"},
      {sticky / "own.dump", NOBODY, 0644, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    lp_test::write_file(c.file, {1, 2, 3});
    ASSERT_EQ(::chown(c.file.c_str(), c.owner, c.owner), 0);
    fs::permissions(c.file, fs::perms(c.mode));
    std::string said;
    EXPECT_EQ(lp_test::record(recorder() + "--dump " + lp_test::quoted(c.file), &said, as_nobody),
              c.status)
        << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(fs::file_size(c.file) == 3, c.status != 0);
  }
  EXPECT_EQ(lp_test::files_below(open_dir),
            (std::vector<std::string>{"read-only.dump", "root.dump"}));
  EXPECT_EQ(lp_test::files_below(sticky), (std::vector<std::string>{"own.dump", "root.dump"}));
}

// On a full file system every output fails with 74 and leaves nothing: not
// a partial file, not a temporary one, and an older file stays as it was.
TEST_F(RecordOutputs, AFullFileSystemLeavesNoPartialFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  lp_test::write_file(small / "old.dump", {1, 2, 3});
  const struct {
    std::string args;
  } cases[] = {
      {"--dump " + lp_test::quoted(small / "old.dump")},
      {"--dump " + lp_test::quoted(small / "new.dump")},
      {"--contact-sheet " + lp_test::quoted(small / "sheet.png") + " --sheet-columns 1000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string said;
    EXPECT_EQ(lp_test::record(
                  "--data " + lp_test::quoted(data_) + " --quiet --stop-at 20 " + c.args, &said),
              74);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(lp_test::files_below(small), (std::vector<std::string>{"old.dump"}));
  }
  EXPECT_TRUE(lp_test::read_file(small / "old.dump") == (std::vector<uint8_t>{1, 2, 3}));
  ::umount(small.c_str());
}

// Two runs writing the same video at once each use their own temporary
// names: both succeed and the video that stays is whole.
TEST_F(RecordOutputs, TwoRunsWritingOneVideoDoNotCollide) {
  const std::string run = std::string("'") + LP_RECORD_BIN + "' --data " + lp_test::quoted(data_) +
                          " --quiet --jobs 2 --to 21 --video " + lp_test::quoted(out("v.mp4"));
  const std::string both = "(" + run + "; echo $? > " + lp_test::quoted(dir_ / "s1") + ") & (" +
                           run + "; echo $? > " + lp_test::quoted(dir_ / "s2") + ") & wait";
  ASSERT_EQ(std::system(both.c_str()), 0);
  const std::vector<uint8_t> zero = {'0', '\n'};
  EXPECT_TRUE(lp_test::read_file(dir_ / "s1") == zero);
  EXPECT_TRUE(lp_test::read_file(dir_ / "s2") == zero);
  EXPECT_EQ(lp_test::files_below(dir_ / "out"), (std::vector<std::string>{"v.mp4"}));
  const std::string probe =
      "ffprobe -v error -count_frames -show_entries stream=nb_read_frames "
      "-of csv=p=0 " +
      lp_test::quoted(out("v.mp4")) + " > " + lp_test::quoted(dir_ / "probe");
  ASSERT_EQ(std::system(probe.c_str()), 0);
  const std::vector<uint8_t> frames = lp_test::read_file(dir_ / "probe");
  EXPECT_GT(std::stoi(std::string(frames.begin(), frames.end())), 21 * 70);
}

// A range that holds no picture is refused alike for every output of a range.
TEST_F(RecordOutputs, AnEmptyRangeIsRefusedForDumpAndVideoAlike) {
  // From the very end of the run (189.822473 s) on, no scanout comes.
  for (const std::string& output :
       {"--dump " + lp_test::quoted(out("e.dump")), "--video " + lp_test::quoted(out("e.mp4")),
        "--contact-sheet " + lp_test::quoted(out("e.png"))}) {
    SCOPED_TRACE(output);
    std::string said;
    EXPECT_EQ(
        lp_test::record("--data " + lp_test::quoted(data_) + " --quiet --from 189.822473 " + output,
                        &said),
        64);
    EXPECT_NE(said.find("no picture of the run falls in the range"), std::string::npos) << said;
  }
  EXPECT_EQ(lp_test::files_below(dir_ / "out"), std::vector<std::string>{});
}

// A video that does not reach the disk whole is not written, whatever
// ffmpeg's status says: a full file system (ffmpeg 5 exits 0 after "Error
// writing trailer") and an encoder that loses frames without failing. The
// older file stays and nothing else is left.
TEST_F(RecordOutputs, AVideoNotWholeOnDiskIsNotWritten) {
  fs::create_directories(dir_ / "bin");
  // Takes every frame, writes a few bytes and says it succeeded.
  lp_test::write_script(dir_ / "bin" / "ffmpeg",
                        "cat > /dev/null\nfor last; do :; done\necho x > \"${last#file:}\"\n");
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  const bool mounted =
      ::geteuid() == 0 && ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") == 0;
  const struct {
    fs::path video;
    std::string path_first;  // a fake ffmpeg's folder
  } cases[] = {
      {out("lossy.mp4"), (dir_ / "bin").string()},
      {out("lossy.gif"), (dir_ / "bin").string()},
      {small / "full.mkv", ""},
      {small / "full.mp4", ""},
      {small / "full.webm", ""},
      {small / "full.gif", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.video);
    if (!mounted && c.path_first.empty()) continue;  // mounting needs root
    lp_test::write_file(c.video, {1, 2, 3});
    std::string said;
    const std::string path =
        c.path_first.empty() ? "" : "PATH=" + lp_test::quoted(c.path_first) + ":\"$PATH\" ";
    EXPECT_EQ(lp_test::record_with(path,
                                   "--data " + lp_test::quoted(data_) +
                                       " --quiet --to intro+5 --video " + lp_test::quoted(c.video),
                                   &said),
              74);
    EXPECT_NE(said.find(" written"), std::string::npos) << said;
    EXPECT_TRUE(lp_test::read_file(c.video) == (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(lp_test::files_below(c.video.parent_path()),
              std::vector<std::string>{c.video.filename().string()});
    fs::remove(c.video);
  }
  EXPECT_EQ(lp_test::files_below(dir_ / "out"), std::vector<std::string>{});
  if (mounted) {
    EXPECT_EQ(lp_test::files_below(small), std::vector<std::string>{});
    ::umount(small.c_str());
  }
}

// Names ffmpeg would read as a protocol, a pattern or a query, and names
// up to the longest a folder takes, work for every output, a video in parts
// too; the temporary names fit whatever the name.
TEST_F(RecordOutputs, AnyNameAFolderTakesWorks) {
  fs::create_directories(out("dir#x"));
  const std::string longest(251, 'v'), long_name(244, 'w');
  const std::string parts = "--jobs 2 --size 320x200 --to 21 --video ";
  const struct {
    std::string args;  // the output's option and the name
    std::string name;  // in out/, named from there
  } cases[] = {
      {parts, "show#1.mp4"},
      {parts, "q?1.mp4"},
      {parts, "colon:1.mkv"},
      {parts, "file:x.mp4"},
      {parts, "dir#x/v.mp4"},
      {parts, longest + ".mp4"},
      {"--to 2 --video ", long_name + ".mkv"},
      {"--to 2 --dump ", longest + ".vgz"},
      {"--to 2 --contact-sheet ", longest + ".png"},
      {"--to 2 --shot 1=", long_name + ".png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + c.name);
    std::string said;
    EXPECT_EQ(lp_test::record_with("cd " + lp_test::quoted(out("")) + " && ",
                                   "--data " + lp_test::quoted(data_) + " --quiet " + c.args +
                                       lp_test::quoted(c.name),
                                   &said),
              0)
        << said;
    EXPECT_GT(fs::file_size(out("") / c.name), 100u);
    fs::remove(out("") / c.name);
    EXPECT_EQ(lp_test::files_below(out("")), std::vector<std::string>{"dir#x"});
  }
}

// The output's folder moved during the run: the file is written in it all
// the same, under its name, with nothing left beside it. Every output holds
// its folder from the start of the run.
TEST_F(RecordOutputs, AFolderMovedDuringTheRunGetsTheFile) {
  const struct {
    const char* name;
    const char* option;
  } cases[] = {
      {"show.vgz", "--dump "},                    // the whole show's dump
      {"show.mp4", "--jobs 2 --to 30 --video "},  // a video in parts
      {"show.mkv", "--jobs 1 --to 10 --video "},  // a video in one piece
      {"show.png", "--contact-sheet "},           // the whole show's contact sheet
      {"last.png", "--shot 185="},                // a shot of the show's end
  };
  const fs::path running = dir_ / "moved-while-running";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "moved");
    fs::remove(running);
    fs::create_directories(dir_ / "out");
    // The run is started in the background; once the recorder has the
    // folder or its file there open, it is stopped, the folder moves, and
    // it goes on.
    const std::string run =
        "'" + std::string(LP_RECORD_BIN) + "' --data " + lp_test::quoted(data_) + " --quiet " +
        c.option + lp_test::quoted(out(c.name)) + " & pid=$!; until ls -l /proc/$pid/fd | " +
        "grep -qE " + lp_test::quoted((dir_ / "out").string() + "(/| |$)") +
        "; do kill -0 $pid || break; sleep 0.01; done; kill -STOP $pid; mv " +
        lp_test::quoted(dir_ / "out") + " " + lp_test::quoted(dir_ / "moved") +
        "; kill -0 $pid && touch " + lp_test::quoted(running) + "; kill -CONT $pid; wait $pid";
    ASSERT_EQ(lp_test::record_with(run, ""), 0);
    EXPECT_TRUE(fs::exists(running));
    EXPECT_EQ(lp_test::files_below(dir_ / "moved"), std::vector<std::string>{c.name});
    EXPECT_GT(fs::file_size(dir_ / "moved" / c.name), 1000u);
  }
}

// An ffprobe that never answers does not hold the run: after a deadline
// that grows with the video (5 s for a small one) the run ends with 74 and
// one line, the older file as it was, nothing left beside it and ffprobe
// ended.
TEST_F(RecordOutputs, AnFfprobeThatNeverAnswersEndsTheRun) {
  const fs::path bin = dir_ / "bin", mark = dir_ / "ffprobe.pid";
  fs::create_directories(bin);
  lp_test::write_script(bin / "ffmpeg",
                        "cat > /dev/null\nfor last; do :; done\necho x > \"${last#file:}\"\n");
  lp_test::write_script(bin / "ffprobe",
                        "echo $$ > " + lp_test::quoted(mark) + "\nexec sleep 1000\n");
  lp_test::write_file(out("v.mp4"), {1, 2, 3});
  std::string said;
  EXPECT_EQ(lp_test::record_with("PATH=" + lp_test::quoted(bin) + ":\"$PATH\" ",
                                 recorder() + "--video " + lp_test::quoted(out("v.mp4")), &said),
            74);
  EXPECT_EQ(said,
            "lumapraxis-record: ffprobe did not answer within 5 s while checking the "
            "video; not written: " +
                out("v.mp4").string() + "\n");
  EXPECT_TRUE(lp_test::read_file(out("v.mp4")) == (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(lp_test::files_below(dir_ / "out"), std::vector<std::string>{"v.mp4"});
  const std::vector<uint8_t> pid = lp_test::read_file(mark);
  ASSERT_FALSE(pid.empty());
  EXPECT_NE(::kill(std::stoi(std::string(pid.begin(), pid.end())), 0), 0);
}

// A part of a video whose frames ffprobe cannot count whole names its own
// file where it lies, in the parts' folder beside the video, and the run
// keeps nothing.
TEST_F(RecordOutputs, APartThatFailsItsCheckNamesItsFile) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  lp_test::write_script(bin / "ffmpeg",
                        "cat > /dev/null\nfor last; do :; done\necho x > \"${last#file:}\"\n");
  lp_test::write_script(bin / "ffprobe", "echo 1\n");
  std::string said;
  EXPECT_EQ(lp_test::record_with("PATH=" + lp_test::quoted(bin) + ":\"$PATH\" ",
                                 "--data " + lp_test::quoted(data_) +
                                     " --quiet --jobs 2 --to 21 --size 320x200 --video " +
                                     lp_test::quoted(out("v.mp4")),
                                 &said),
            74);
  EXPECT_NE(said.find("frames readable; is the disk full?); not written: " +
                      out(".v.mp4.parts-").string()),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("/part-"), std::string::npos) << said;
  EXPECT_EQ(said.find("/proc/"), std::string::npos) << said;
  EXPECT_NE(said.find(" of 2 of the video ended with exit status 74; no video written"),
            std::string::npos)
      << said;
  EXPECT_EQ(lp_test::files_below(dir_ / "out"), std::vector<std::string>{});
}

// On a FUSE file system, which keeps the name of a file removed while it
// is open until it is closed, a video in parts leaves nothing beside it:
// the parts' lock is closed before their folder goes. bindfs mounts a
// folder of ours through FUSE.
TEST_F(RecordOutputs, AVideoInPartsOnFuseLeavesNothingBesideIt) {
  if (::geteuid() != 0 || std::system("command -v bindfs > /dev/null") != 0 ||
      !fs::exists("/dev/fuse") || std::system("command -v ffmpeg > /dev/null") != 0)
    GTEST_SKIP() << "needs root, /dev/fuse, bindfs and ffmpeg";
  const fs::path back = dir_ / "back", mounted = dir_ / "fuse";
  fs::create_directories(back);
  fs::create_directories(mounted);
  if (std::system(("bindfs " + lp_test::quoted(back) + " " + lp_test::quoted(mounted)).c_str()) !=
      0)
    GTEST_SKIP() << "cannot mount through FUSE here";
  std::string said;
  EXPECT_EQ(lp_test::record_with("",
                                 "--data " + lp_test::quoted(data_) +
                                     " --quiet --jobs 2 --to 21 --size 320x200 --video " +
                                     lp_test::quoted(mounted / "v.mp4"),
                                 &said),
            0)
      << said;
  EXPECT_EQ(lp_test::files_below(mounted), std::vector<std::string>{"v.mp4"});
  std::system(("fusermount -u " + lp_test::quoted(mounted)).c_str());
  EXPECT_EQ(lp_test::files_below(back), std::vector<std::string>{"v.mp4"});
}

// What a killed run left for an output (a temporary file, a parts folder)
// goes with the next run for the same output, in parts or not, unless a
// run still holds it.
TEST_F(RecordOutputs, WhatDeadRunsLeftGoesWithTheNextRun) {
  const fs::path held = out(".v.mp4.tmp-Held01");
  lp_test::write_file(out(".v.mp4.tmp-Dead01"), {1});
  lp_test::write_file(held, {1});
  lp_test::write_file(out(".w.mp4.tmp-Other1"), {1});
  fs::create_directories(out(".v.mp4.parts-Dead02"));
  lp_test::write_file(out(".v.mp4.parts-Dead02") / "lock", {});
  lp_test::write_file(out(".v.mp4.parts-Dead02") / "part-0.mp4", {1});
  const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ASSERT_EQ(lp_test::record("--data " + lp_test::quoted(data_) + " --quiet --to intro+1 --video " +
                            lp_test::quoted(out("v.mp4"))),
            0);
  ::close(fd);
  EXPECT_EQ(lp_test::files_below(dir_ / "out"),
            (std::vector<std::string>{".v.mp4.tmp-Held01", ".w.mp4.tmp-Other1", "v.mp4"}));
}

}  // namespace
