// SPDX-License-Identifier: MIT
// The recorder program: its raw dump, its timeline and its command line,
// checked by running the real lumapraxis-record and reading what it wrote.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/data_files.h"
#include "driver/demo.h"
#include "lumapraxis/version.h"
#include "os/os.h"
#include "support/dump.h"
#include "support/files.h"
#include "support/headless.h"
#include "support/recorder.h"
#include "timeline/time_arg.h"

namespace {

namespace fs = std::filesystem;

using lp_test::Dump;
using lp_test::DumpFrame;
using lp_test::parse_dump;
using lp_test::record;

class RecordTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = lp_test::scratch_dir(std::string("record_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::string data_option() const { return std::string("--data '") + LP_DATA_DIR + "'"; }

  fs::path dir_;
};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A minute of the show: the Intro, the Chemistry and the start of the
// Geography, which seed their random numbers from the calendar.
TEST_F(RecordTool, TwoRunsWithTheSameStartTimeGiveByteIdenticalDumps) {
  const std::string common = data_option() + " --stop-at 60 --dump ";
  ASSERT_EQ(record(common + path("a.dump") + " --start-time 123456"), 0);
  ASSERT_EQ(record(common + path("b.dump") + " --start-time 123456"), 0);
  ASSERT_EQ(record(common + path("c.dump") + " --start-time 123457"), 0);
  const std::string a = file_bytes(path("a.dump"));
  ASSERT_GT(a.size(), 1000u);
  EXPECT_TRUE(a == file_bytes(path("b.dump")));
  EXPECT_FALSE(a == file_bytes(path("c.dump")));
}

TEST_F(RecordTool, DumpHoldsTheDistinctFramesOfTheRunInOrder) {
  ASSERT_EQ(record(data_option() + " --stop-at 15 --dump " + path("show.dump")), 0);
  const Dump dump = parse_dump(path("show.dump"));
  ASSERT_EQ(dump.error, "");
  EXPECT_EQ(dump.status, 0);
  EXPECT_GE(dump.end_us, 15000000u);
  ASSERT_FALSE(dump.scenes.empty());
  ASSERT_GT(dump.frames.size(), 2u);
  for (size_t i = 0; i < dump.frames.size(); ++i) {
    const DumpFrame& f = dump.frames[i];
    EXPECT_EQ(f.time_us, machine::retrace_start_ns(f.number) / 1000) << i;
    for (uint8_t c : f.dac) ASSERT_LE(c, 63) << i;
    if (i == 0) continue;
    const DumpFrame& prev = dump.frames[i - 1];
    EXPECT_GT(f.number, prev.number);
    EXPECT_FALSE(f.memory == prev.memory && f.dac == prev.dac && f.mask == prev.mask)
        << "frame " << i << " repeats the one before";
  }

  // The same run in this process shows the same pictures.
  lp_test::Recorder rec;
  rec.stop_at_ns = 15000000000u;
  lp_test::run(rec, [] {
    demo_load();
    return demo_main();
  });
  ASSERT_EQ(rec.frames.size(), dump.frames.size());
  for (size_t i = 0; i < rec.frames.size(); ++i) {
    EXPECT_EQ(rec.frames[i].number, dump.frames[i].number);
    EXPECT_TRUE(rec.frames[i].memory == dump.frames[i].memory) << i;
    EXPECT_TRUE(rec.frames[i].dac == dump.frames[i].dac) << i;
  }
  ASSERT_EQ(rec.scenes.size(), dump.scenes.size());
  EXPECT_EQ(rec.scenes[0].name, dump.scenes[0].name);
  EXPECT_EQ(rec.scenes[0].time_ns / 1000, dump.scenes[0].time_us);
}

TEST_F(RecordTool, TimelineListsTheScenesTheExitAndTheDuration) {
  std::string out;
  ASSERT_EQ(record(data_option() + " --timeline", &out), 0);
  lp_test::Recorder rec;
  rec.keep_frames = false;
  lp_test::run(rec, [] {
    demo_load();
    return demo_main();
  });
  std::ostringstream expected;
  auto time = [](uint64_t ns) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%4llu.%06llu s",
                  static_cast<unsigned long long>(ns / 1000000000),
                  static_cast<unsigned long long>(ns / 1000 % 1000000));
    return std::string(buf);
  };
  ASSERT_GE(rec.scenes.size(), 8u);
  for (const lp_test::SceneMark& m : rec.scenes)
    expected << time(m.time_ns) << "  " << m.name << "\n";
  expected << time(rec.end_ns) << "  end, exit status " << rec.status << "\n";
  expected << "duration " << time(rec.end_ns) << "\n";
  EXPECT_EQ(out, expected.str());
}

TEST_F(RecordTool, AMissingDataFolderEndsWithTheShowsMessageAndStatus) {
  const int status = record("--data '" + path("nothing-here") + "' --dump " + path("fail.dump"));
  EXPECT_EQ(status, 1);
  const Dump dump = parse_dump(path("fail.dump"));
  ASSERT_EQ(dump.error, "");
  EXPECT_EQ(dump.status, 1);
  EXPECT_EQ(dump.text, "Couldn't open file MAIN.FNT\n");
}

// What the show says goes to standard error as it happens, with the data
// files the folder lacks or holds damaged (a font of the wrong size, a
// folder or FIFO in a picture's place) named before the run, the show
// playing on as it would, and a failing end told.
TEST_F(RecordTool, TheShowsMessagesReachStandardError) {
  const fs::path empty = lp_test::scratch_dir("no_data");
  const fs::path partial = lp_test::scratch_dir("no_data_005");
  for (const char* f : {"MAIN.FNT", "data.001", "data.002", "data.003", "data.004", "data.006"})
    fs::copy_file(fs::path(LP_DATA_DIR) / f, partial / f);
  // Damaged: half a font, a folder and a FIFO in the places of pictures;
  // a font of 2 GB (sparse) beside the rest.
  const fs::path damaged = lp_test::scratch_dir("damaged_data");
  const fs::path huge_font = lp_test::scratch_dir("huge_font");
  for (const char* f : {"MAIN.FNT", "data.001", "data.002", "data.005", "data.006"})
    fs::copy_file(fs::path(LP_DATA_DIR) / f, damaged / f);
  fs::resize_file(damaged / "MAIN.FNT", 4160);
  fs::create_directories(damaged / "data.003");
  ASSERT_EQ(::mkfifo((damaged / "data.004").c_str(), 0644), 0);
  for (const char* f : app::DATA_FILES) fs::copy_file(fs::path(LP_DATA_DIR) / f, huge_font / f);
  fs::resize_file(huge_font / "MAIN.FNT", uint64_t{2} << 30);
  const std::string font_warning = "lumapraxis-record: warning: in the data folder ";
  const struct {
    fs::path data;
    int status;
    std::vector<std::string> says;  // in this order
    const char* never = nullptr;    // nowhere in what it says
  } cases[] = {
      {damaged,
       0,
       {font_warning + damaged.string() +
            ", MAIN.FNT is 4160 bytes, not the 8320 of the show's font: the intro's big letters "
            "will be wrong or missing\n",
        font_warning + damaged.string() + ", data.003 is a folder, not a file\n",
        font_warning + damaged.string() + ", data.004 is a FIFO, not a file\n",
        "show: Error - Couldn't open PCX file data.003!\n"},
       " lacks "},
      {huge_font,
       0,
       {font_warning + huge_font.string() + ", MAIN.FNT is 2147483648 bytes, not the 8320"},
       "show: "},
      {empty,
       1,
       {"lumapraxis-record: warning: the data folder " + empty.string() +
            " lacks MAIN.FNT, data.001, data.002, data.003, data.004, data.005, data.006\n",
        "show: Couldn't open file MAIN.FNT\n",
        "the show ended with exit status 1 at 0.001 s; its last message: Couldn't open file "
        "MAIN.FNT\n"}},
      {partial,
       0,
       {"warning: the data folder " + partial.string() + " lacks data.005\n",
        "show: Error - Couldn't open PCX file data.005!\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.string());
    std::string out;
    EXPECT_EQ(
        record("--data '" + c.data.string() + "' --stop-at 60 --dump " + path("d.dump"), &out),
        c.status);
    size_t at = 0;
    for (const std::string& line : c.says) {
      const size_t found = out.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << " in\n" << out;
      if (found != std::string::npos) at = found + line.size();
    }
    if (c.never != nullptr) {
      EXPECT_EQ(out.find(c.never), std::string::npos) << out;
    }
    EXPECT_EQ(parse_dump(path("d.dump")).status, c.status);
  }
}

TEST_F(RecordTool, CommandLineMistakesAndHelp) {
  // The help goes to standard output alone.
  std::string out;
  FILE* help = ::popen((std::string("'") + LP_RECORD_BIN + "' --help 2>/dev/null").c_str(), "r");
  ASSERT_NE(help, nullptr);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, help)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(help), 0);
  EXPECT_NE(out.find("--dump FILE"), std::string::npos);
  EXPECT_NE(out.find("--start-time SECONDS"), std::string::npos);
  EXPECT_NE(out.find("Exit status"), std::string::npos);
  EXPECT_NE(out.find("$LUMAPRAXIS_DATA"), std::string::npos);
  // --version: one line, the program and its version.
  EXPECT_EQ(record("--version", &out), 0);
  EXPECT_EQ(out, std::string("lumapraxis-record ") + lumapraxis::version + "\n");

  // Every mistake is one line naming it, then where the help is.
  const struct {
    const char* args;
    const char* says;
  } mistakes[] = {
      {"--frobnicate", "unknown option: --frobnicate"},
      {"--to=intro+1=2", "--to needs a time"},
      {"--start-time", "--start-time needs a whole number"},
      {"--start-time -5", "--start-time needs a whole number"},
      {"--start-time 4294967296", "--start-time needs a whole number"},
      {"--stop-at 0", "--stop-at needs a time in seconds greater than 0"},
      {"--stop-at=1e2", "(not '1e2')"},
      {"--dump", "--dump needs a file name"},
      {"--dump ''", "--dump needs a file name"},
      {"--dump a --dump b", "--dump is given twice"},
      {"--quiet=yes", "--quiet takes no value"},
      {"--s 1", "ambiguous option: --s"},
      {"-x", "unknown option: -x"},
      {"stray", "unexpected argument: stray"},
      {"-- --timeline", "unexpected argument: --timeline"},
      {"--size 0x10", "--size needs WIDTHxHEIGHT"},
      {"--sheet-columns 0", "--sheet-columns needs a number from 1 to 1000"},
      // Found against the run's timeline.
      {"--to nosuchscene+1", "no scene named 'nosuchscene'"},
      {"--from 10 --to 5", "--to must come after --from"},
      {"--to 0", "--to must come after the start of the run (0 s)"},
      {"--from 300", "300 is outside the run"},
  };
  for (const auto& m : mistakes) {
    SCOPED_TRACE(m.args);
    EXPECT_EQ(record(data_option() + " " + m.args, &out), 64);
    EXPECT_NE(out.find(m.says), std::string::npos) << out;
    EXPECT_NE(out.find("(see lumapraxis-record --help)\n"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  EXPECT_EQ(record(data_option() + " --dump '" + path("no/such/folder/x.dump") + "'"), 74);
}

// The help's example of how a moment is written holds: a shot at the
// example's moment gets the name the help says, and the name shows the
// same picture.
TEST_F(RecordTool, TheHelpsExampleOfAMomentsNameIsWhatTheRecorderWrites) {
  std::string help;
  ASSERT_EQ(record("--help", &help), 0);
  std::smatch example;
  ASSERT_TRUE(std::regex_search(
      help, example, std::regex(R"(same picture: (\w+)\+([0-9.]+) as\s+\1\+([0-9.]+)\.)")))
      << help;
  const std::string scene = example[1], given = example[2], written = example[3];
  EXPECT_NE(given, written);
  ASSERT_EQ(lp_test::record_with("cd '" + dir_.string() + "' && ",
                                 data_option() + " --quiet --shot " + scene + "+" + given +
                                     " --shot " + scene + "+" + written + "=again.png"),
            0);
  const std::string named = path(("shot-" + scene + "-" + written + ".png").c_str());
  ASSERT_TRUE(fs::exists(named)) << named;
  EXPECT_TRUE(file_bytes(named) == file_bytes(path("again.png")));
}

// Mistakes found once the command line is read and the show's timeline is
// known are told as the parser's are, before the run: one line, where the
// help is, status 64, nothing written. An option that shapes an output is
// refused without it; a value is quoted with its control characters shown;
// a range is checked against the frame rate; the program's own option is
// neither abbreviated nor taken with a descriptor that is not open.
TEST_F(RecordTool, MistakesFoundAfterReadingAreToldBeforeTheRun) {
  const std::string video = " --video " + path("v.mkv");
  const struct {
    std::string args;
    const char* says;
  } mistakes[] = {
      {"--jobs 2", "--jobs needs --video"},
      {"--sheet-every 1 --dump " + path("d.dump"), "--sheet-every needs --contact-sheet"},
      {"--sheet-columns 3", "--sheet-columns needs --contact-sheet"},
      {"--fps 30", "--fps needs --video"},
      {"--size 64x40 --dump " + path("d.dump"), "--size needs --video or --shot"},
      {"--shot-prefix x-", "--shot-prefix needs --shot"},
      {"--verbose --dump " + path("d.dump"), "--verbose needs --video"},
      {"--to '5\n'" + video, "(not '5\\n')"},
      {"--from 190" + video, "--from: 190 is outside the run (0 s to 189.822 s)"},
      {"--from credits+1000" + video, "--from: credits+1000 is outside the run"},
      {"--from nowhere" + video, "--from: 'nowhere' is not a time"},
      {"--from 10 --to 5" + video, "--to must come after --from"},
      {"--fps 0.5 --from 1 --to 1.5" + video, "--fps 0.5 gives no frame in the range"},
      {"--speed 1000 --from 1 --to 2" + video,
       "the default frame rate of 70.086 a second at --speed 1000 gives no frame in the range"},
      {"--to 0" + video, "--to must come after the start of the run (0 s)"},
      {"--video " + path("v.avi"), "--video needs a file ending in .mkv"},
      {"--size 961x720 --video " + path("v.mp4"), "--size needs an even width"},
      {"--contact-sheet " + path("s.png") + " --sheet-every 0.001", "--contact-sheet of "},
      {"--dump " + path("d.dump") + " --contact-sheet " + path("d.dump"), "name the same file"},
      {"--pro 3" + video, "unknown option: --pro"},
      {"--progress-fd 999" + video, "--progress-fd needs the number of an open file descriptor"},
  };
  for (const auto& m : mistakes) {
    SCOPED_TRACE(m.args);
    std::string out;
    EXPECT_EQ(record(data_option() + " --quiet " + m.args, &out), 64);
    EXPECT_NE(out.find(m.says), std::string::npos) << out;
    EXPECT_EQ(out.rfind("lumapraxis-record: ", 0), 0u) << out;
    EXPECT_NE(out.find(" (see lumapraxis-record --help)\n"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_TRUE(fs::is_empty(dir_)) << out;
  }
}

// Without --data the recorder looks for its data files as the window
// program does: the environment, the current folder, its own folder, then
// ../share/lumapraxis beside it; finding none is one line and status 66.
TEST_F(RecordTool, FindsItsDataWithoutDataOption) {
  const fs::path prefix = dir_ / "prefix";
  const fs::path bin = prefix / "bin", installed = prefix / "share" / "lumapraxis";
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(bin);
  fs::create_directories(elsewhere);
  fs::copy_file(LP_RECORD_BIN, bin / "lumapraxis-record");
  const struct {
    const char* what;
    std::string env;  // LUMAPRAXIS_DATA, or empty for unset
    fs::path cwd;
    bool install;  // the data files in PREFIX/share/lumapraxis
    int status;
    std::string says;
  } cases[] = {
      {"none", "", elsewhere, false, 66,
       "lumapraxis-record: cannot find the data files (MAIN.FNT and data.001..006); looked in: "
       "., " +
           bin.string() + ", " + (prefix / "share" / "lumapraxis").string() + "\n"},
      {"environment", LP_DATA_DIR, elsewhere, false, 0, "end, exit status 0"},
      {"environment without the files", elsewhere.string(), LP_DATA_DIR, false, 66,
       "looked in: " + elsewhere.string() + "\n"},
      {"current folder", "", LP_DATA_DIR, false, 0, "end, exit status 0"},
      {"installed tree", "", elsewhere, true, 0, "end, exit status 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.install) {
      fs::create_directories(installed);
      for (const char* f : app::DATA_FILES) fs::copy_file(fs::path(LP_DATA_DIR) / f, installed / f);
    }
    const std::string env =
        c.env.empty() ? "env -u LUMAPRAXIS_DATA" : "env LUMAPRAXIS_DATA=" + lp_test::quoted(c.env);
    const std::string command = "cd " + lp_test::quoted(c.cwd) + " && " + env + " " +
                                lp_test::quoted(bin / "lumapraxis-record") +
                                " --stop-at 1 --timeline 2>&1";
    FILE* run = ::popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, run)) > 0;) out.append(buf, n);
    const int raw = ::pclose(run);
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}

// A contact sheet too large for memory or for a PNG file is refused before the run.
TEST_F(RecordTool, ContactSheetSizeIsBoundedBeforeTheRun) {
  for (const char* args : {"--sheet-every 0.001", "--sheet-columns 1 --sheet-every 0.01"}) {
    SCOPED_TRACE(args);
    std::string out;
    EXPECT_EQ(record(data_option() + " --contact-sheet " + path("s.png") + " " + args, &out), 64);
    EXPECT_NE(out.find("the bound is 1000000 pixels a side and 1024 MiB"), std::string::npos)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_FALSE(fs::exists(path("s.png")));
  }
}

// The default number of video parts counts the cores the recorder may run
// on: pinned to two, it encodes in one piece (half the cores, at least one).
TEST_F(RecordTool, VideoPartsCountOnlyTheCoresItMayUse) {
  if (lp_test::PORTABLE_POSIX) GTEST_SKIP() << "the portable POSIX side counts the cores online";
  if (std::system("command -v taskset > /dev/null && command -v ffmpeg > /dev/null") != 0)
    GTEST_SKIP() << "needs taskset and ffmpeg";
  std::string out;
  ASSERT_EQ(record("--to 25 " + data_option() + " --video " + path("v.mp4"), &out), 0);
  const bool parts_here = out.find("parts joined") != std::string::npos;
  ASSERT_EQ(std::system(("taskset -c 0,1 '" + std::string(LP_RECORD_BIN) + "' " + data_option() +
                         " --to 25 --video " + path("w.mp4") + " 2> " + path("said.txt"))
                            .c_str()),
            0);
  EXPECT_EQ(file_bytes(path("said.txt")).find("parts joined"), std::string::npos);
  if (os::usable_cores() >= 4) {
    EXPECT_TRUE(parts_here) << out;
  }
}

// A printed timeline is of the whole run, asked for or the default: --to
// chooses only what is written.
TEST_F(RecordTool, TimelineIsTheWholeRunWithOrWithoutTo) {
  std::string whole, asked, by_default;
  ASSERT_EQ(record(data_option() + " -q --timeline", &whole), 0);
  ASSERT_EQ(record(data_option() + " -q --timeline --to intro+1", &asked), 0);
  ASSERT_EQ(record(data_option() + " -q --to intro+1", &by_default), 0);
  EXPECT_NE(whole.find("credits"), std::string::npos) << whole;
  EXPECT_EQ(asked, whole);
  EXPECT_EQ(by_default, whole);
}

// The video's parts at once are as many as the memory holds, and a size
// whose encoder cannot fit is refused before the run (the memory available
// set small through LUMAPRAXIS_RECORD_MEMORY, in MiB).
TEST_F(RecordTool, VideoPartsFitTheMemory) {
  if (os::usable_cores() < 4) GTEST_SKIP() << "parts need four cores it may use";
  const struct {
    const char* mib;
    const char* size;
    int status;
    const char* says;  // in the output, or nullptr for none of these
  } cases[] = {
      {"100", "3840x2160", 74, "needs about"},
      {"600", "960x720", 0, nullptr},  // one part of 960x720 fits, two do not
      {"8000", "960x720", 0, "parts joined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mib) + " MiB " + c.size);
    std::string out;
    EXPECT_EQ(lp_test::record_with(
                  std::string("LUMAPRAXIS_RECORD_MEMORY=") + c.mib + " ",
                  data_option() + " --to 25 --size " + c.size + " --video " + path("v.mp4"), &out),
              c.status);
    if (c.says != nullptr) {
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("parts joined"), std::string::npos) << out;
    }
    if (c.status != 0) {
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
      EXPECT_FALSE(fs::exists(path("v.mp4")));
    }
    fs::remove(path("v.mp4"));
  }
}

// The memory for a video's encoders, when given, is a whole number of MiB
// from 1 up that fits in 64 bits as bytes: anything else is refused in one
// line before the run, with no file written.
TEST_F(RecordTool, AMemoryThatIsNoWholeNumberOfMiBIsRefused) {
  for (const char* mib :
       {"abc", "0", "17592186044416", "18446744073709551616", "5x", "-1", "1.5", " 5"}) {
    SCOPED_TRACE(mib);
    std::string out;
    EXPECT_EQ(lp_test::record_with(std::string("LUMAPRAXIS_RECORD_MEMORY='") + mib + "' ",
                                   data_option() + " --to 25 --video " + path("v.mp4"), &out),
              64);
    EXPECT_EQ(out, std::string("lumapraxis-record: LUMAPRAXIS_RECORD_MEMORY needs a whole number "
                               "of MiB from 1 to 17592186044415: ") +
                       mib + "\n");
    EXPECT_FALSE(fs::exists(path("v.mp4")));
  }
}

// Both spellings of a value and "--" as the end of the options are taken.
TEST_F(RecordTool, OptionsTakeTheirValueAfterASpaceOrAnEqualsSign) {
  std::string spaced, joined;
  ASSERT_EQ(record(data_option() + " --to intro+1 --dump " + path("a.dump")), 0);
  ASSERT_EQ(record(data_option() + " --to=intro+1 --dump=" + path("b.dump") + " --"), 0);
  EXPECT_TRUE(file_bytes(path("a.dump")) == file_bytes(path("b.dump")));
  EXPECT_EQ(record(data_option() + " --stop-at=1 -q --timeline", &spaced), 0);
  EXPECT_EQ(record(data_option() + " --stop-at 1 --quiet --timeline", &joined), 0);
  EXPECT_EQ(spaced, joined);
}

// Times are plain decimal seconds or scene+seconds, nothing strtod would also take.
TEST(TimeArguments, OnlyDecimalSecondsAndSceneOffsets) {
  const struct {
    const char* text;
    bool ok;
    const char* scene;
    uint64_t ns;
  } cases[] = {
      {"95.5", true, "", 95500000000},
      {"0", true, "", 0},
      {".5", true, "", 500000000},
      {"12.", true, "", 12000000000},
      {"1.0000000004", true, "", 1000000000},
      {"1.0000000005", true, "", 1000000001},
      {"1000000000", true, "", 1000000000000000000},
      {"geography", true, "geography", 0},
      {"Geography+12.5", true, "Geography", 12500000000},
      {"city+0.25", true, "city", 250000000},
      {"", false, "", 0},
      {".", false, "", 0},
      {"+5", false, "", 0},
      {"-5", false, "", 0},
      {" 5", false, "", 0},
      {"5 ", false, "", 0},
      {"1e2", false, "", 0},
      {"0x10", false, "", 0},
      {"0x1p3", false, "", 0},
      {"1,5", false, "", 0},
      {"1000000000.1", false, "", 0},
      {"99999999999999999999", false, "", 0},
      {"geography+", false, "", 0},
      {"geography+-1", false, "", 0},
      {"geography+1e2", false, "", 0},
      {"geography+nan", false, "", 0},
      {"+geography", false, "", 0},
      {"geo graphy", false, "", 0},
      {"_x", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    player::TimeArg arg;
    std::string error;
    ASSERT_EQ(player::parse_time_arg(c.text, arg, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(arg.scene, c.scene);
      EXPECT_EQ(arg.offset_ns, c.ns);
    } else {
      EXPECT_NE(error.find("is not a time"), std::string::npos) << error;
    }
  }
}

// Words that are no scene ("nan", "inf") are refused before the run, any case of a scene taken.
TEST_F(RecordTool, TimesNameScenesInAnyCaseAndRefuseOtherWords) {
  std::string out;
  ASSERT_EQ(record(data_option() + " --to CHEMISTRY --dump " + path("a.dump")), 0);
  ASSERT_EQ(record(data_option() + " --to chemistry --dump " + path("b.dump")), 0);
  EXPECT_TRUE(file_bytes(path("a.dump")) == file_bytes(path("b.dump")));
  for (const char* word : {"nan", "inf", "Infinity"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(record(data_option() + " --from " + word + " --dump " + path("c.dump"), &out), 64);
    EXPECT_NE(out.find(std::string("--from: '") + word + "' is not a time"), std::string::npos)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_FALSE(fs::exists(path("c.dump")));
  }
}

// A stop takes effect at the stated emulated time, also inside the Intro's
// long delays and the Credits' hold, and a dump's end record says when.
TEST_F(RecordTool, StopsTakeEffectAtTheirTime) {
  struct Case {
    const char* args;
    uint64_t end_us;
  } cases[] = {
      {" --stop-at 1", 1000000},
      {" --stop-at 180", 180000000},
      {" --from 175 --to 180", 180000000},
      {" --to credits+2.5", 167028033},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(record(data_option() + c.args + " --dump " + path("stop.dump")), 0) << c.args;
    const Dump dump = parse_dump(path("stop.dump"));
    ASSERT_EQ(dump.error, "") << c.args;
    EXPECT_TRUE(dump.ended) << c.args;
    EXPECT_EQ(dump.end_us, c.end_us) << c.args;
    EXPECT_EQ(dump.status, 0) << c.args;
  }
}

// The progress counts what the outputs took: dump frames (the distinct
// ones), video frames, still pictures kept; one line per scene start when
// standard error is not a terminal, a video in parts included.
TEST_F(RecordTool, ProgressLinesCountWhatWasWritten) {
  const bool ffmpeg = std::system("command -v ffmpeg > /dev/null") == 0;
  uint64_t video_frames = 0;  // every scanout of 30 s to 60 s
  for (uint64_t k = 0; machine::retrace_start_ns(k) < 60000 * machine::NS_PER_MS; ++k)
    if (machine::retrace_start_ns(k) >= 30000 * machine::NS_PER_MS) ++video_frames;
  const struct {
    const char* what;
    std::string args;
    std::vector<std::string> says;  // in this order; "" ends with the dump's frame count
    bool needs_ffmpeg;
  } cases[] = {
      {"dump",
       " --to chemistry+1 --dump " + path("p.dump"),
       {" intro ", " chemistry ", " end "},
       false},
      {"stills",
       " --to chemistry+1 --shot 3 --shot 20=" + path("s.png") + " --shot 39 --shot-prefix " +
           path("shot-"),
       {" intro       0 pictures kept\n", " chemistry   2 pictures kept\n",
        " end         3 pictures kept\n"},
       false},
      {"video in parts",
       " --jobs 2 --from 30 --to 60 --size 320x240 --video " + path("p.mp4"),
       {" chemistry ", " geography ",
        "  60.000 s  end         " + std::to_string(video_frames) + " frames written\n",
        "video of 2 parts joined"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_ffmpeg && !ffmpeg) continue;
    std::string out;
    ASSERT_EQ(record("--data '" + std::string(LP_DATA_DIR) + "'" + c.args, &out), 0) << out;
    size_t at = 0;
    for (const std::string& line : c.says) {
      const size_t found = out.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << " in\n" << out;
      if (found != std::string::npos) at = found + line.size();
    }
  }
  // The dump's lines end with the frames it holds, not the scanouts.
  std::string out;
  ASSERT_EQ(record(data_option() + " --to chemistry+1 --dump " + path("p.dump"), &out), 0);
  const Dump dump = parse_dump(path("p.dump"));
  EXPECT_NE(out.find(" end         " + std::to_string(dump.frames.size()) + " frames written\n"),
            std::string::npos)
      << out;
}

// On a terminal the bar fits its width whatever it is, never shows more
// time done than the total, and ends with what was written.
TEST_F(RecordTool, ProgressBarFitsTheTerminal) {
  for (const int columns : {200, 80, 40, 12}) {
    SCOPED_TRACE(columns);
    const winsize size{24, static_cast<unsigned short>(columns), 0, 0};
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl(LP_RECORD_BIN, LP_RECORD_BIN, "--data", LP_DATA_DIR, "--to", "20", "--dump",
              path("bar.dump").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(terminal, buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<size_t>(n));
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // Each drawing of the bar, as the terminal shows it.
    std::vector<std::string> drawn;
    std::string current;
    for (const char ch : out) {
      if (ch == '\r' || ch == '\n') {
        if (!current.empty()) drawn.push_back(current);
        current.clear();
      } else {
        current += ch;
      }
    }
    ASSERT_FALSE(drawn.empty()) << out;
    for (std::string& line : drawn) {
      const size_t erase = line.find("\x1b[K");
      if (erase != std::string::npos) line.erase(erase);
      EXPECT_LT(line.size(), static_cast<size_t>(columns)) << line;
      double done = 0, total = 0;
      const size_t slash = line.find("/");
      if (slash != std::string::npos &&
          std::sscanf(line.c_str() + line.rfind(' ', slash), "%lf/%lf", &done, &total) == 2) {
        EXPECT_LE(done, total) << line;
      }
    }
    if (columns >= 80) {
      const Dump dump = parse_dump(path("bar.dump"));
      EXPECT_NE(drawn.back().find("20.0/20.0 s  " + std::to_string(dump.frames.size()) +
                                  " frames written"),
                std::string::npos)
          << drawn.back();
    }
  }
}

// Interrupted on a terminal, the recorder tells it on a line of its own,
// not after the bar it was drawing: while the show plays and while a video
// in parts is joined from its parts' progress.
TEST_F(RecordTool, AnInterruptIsToldOnALineOfItsOwn) {
  const bool ffmpeg = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
  const struct {
    std::vector<std::string> args;
    bool needs_ffmpeg;
  } cases[] = {
      {{"--to", "150", "--dump", path("i.dump")}, false},
      {{"--jobs", "2", "--to", "150", "--size", "64x40", "--video", path("i.mp4")}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    if (c.needs_ffmpeg && !ffmpeg) continue;
    const winsize size{24, 80, 0, 0};
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::vector<char*> argv = {const_cast<char*>(LP_RECORD_BIN), const_cast<char*>("--data"),
                                 const_cast<char*>(LP_DATA_DIR)};
      for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(LP_RECORD_BIN, argv.data());
      ::_exit(127);
    }
    // Interrupted once the bar has been drawn a few times.
    std::string out;
    char buf[4096];
    bool sent = false;
    for (ssize_t n; (n = ::read(terminal, buf, sizeof buf)) > 0;) {
      out.append(buf, static_cast<size_t>(n));
      if (!sent && std::count(out.begin(), out.end(), '\r') >= 4) {
        sent = ::kill(pid, SIGINT) == 0;
      }
    }
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << out;
    const size_t said = out.find("lumapraxis-record: interrupted");
    ASSERT_NE(said, std::string::npos) << out;
    ASSERT_GT(said, 0u);
    EXPECT_EQ(out[said - 1], '\n') << out;
  }
}

}  // namespace
