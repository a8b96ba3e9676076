// SPDX-License-Identifier: MIT
// The OS unit itself, on the side the build chose (Linux, portable POSIX or
// Windows): what the programs hand a child reaches it, temporaries replace
// their destination whole or leave nothing, a child that never ends is
// ended at its deadline. The child is tests/os/child/os_child.cpp, the same
// on every system. The recorder's tests run the same calls through the
// real program.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "os/os.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  const std::vector<uint8_t> bytes = lp_test::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// A child reads what it is handed by the names and numbers the unit gives:
// many files (numbered past 9, where the POSIX spawn keeps its own copies),
// a file inside a handed folder, and a pipe by its number; its answer comes
// back through a scratch file.
TEST(OsUnit, WhatAChildIsHandedReachesIt) {
  const fs::path dir = lp_test::scratch_dir("os_handed");
  constexpr int FILES = 12;
  int read_end = -1, write_end = -1;
  ASSERT_TRUE(os::make_pipe(read_end, write_end, false));
  std::vector<os::Handed> files = {{write_end, {}}};
  std::vector<std::string> args = {LP_OS_CHILD, "write", std::to_string(os::child_descriptor(0)),
                                   "piped\n"};
  int folder = os::open_folder(dir);
  ASSERT_GE(folder, 0);
  std::string expected;
  for (int i = 0; i < FILES; ++i) {
    const std::string name = std::string(1, 'f').append(std::to_string(i));
    lp_test::write_file(dir / name, {static_cast<uint8_t>('a' + i)});
    files.push_back({os::open_in(folder, name), dir / name});
    expected += static_cast<char>('a' + i);
  }
  fs::create_directories(dir / "inner");
  lp_test::write_file(dir / "inner" / "note", {'!'});
  files.push_back({os::open_folder(dir / "inner"), dir / "inner"});
  for (int i = 1; i <= FILES; ++i) args.insert(args.end(), {"cat", os::child_path(files, i)});
  args.insert(args.end(), {"cat", os::child_path(files, FILES + 1) + "/note"});
  os::ChildIo io;
  io.files = files;
  io.out = os::scratch_file();
  ASSERT_GE(io.out, 0);
  os::Child child;
  ASSERT_EQ(os::spawn(args, false, io, child), 0);
  os::close(write_end);
  os::Exit exit;
  ASSERT_EQ(os::wait(child, exit, std::chrono::milliseconds(300)), os::Waited::ended);
  EXPECT_EQ(exit.code, 0);
  char said[64] = {};
  const long n = os::read_at(io.out, said, sizeof said, 0);
  EXPECT_EQ(std::string(said, n > 0 ? static_cast<size_t>(n) : 0), expected + "!");
  char piped[16] = {};
  EXPECT_EQ(os::read(read_end, piped, sizeof piped), 6);
  EXPECT_EQ(std::string(piped, 6), "piped\n");
  for (os::Handed& h : files) os::close(h.fd);
  os::close(folder);
  os::close(read_end);
  os::close(io.out);
}

// A temporary committed over an older file replaces it whole and takes its
// permissions; one discarded, or left by a run that died, leaves nothing
// (the next sweep removes it) while one still held stays.
TEST(OsUnit, TemporariesReplaceWholeOrLeaveNothing) {
  const fs::path dir = lp_test::scratch_dir("os_temps");
  lp_test::write_file(dir / "out.png", {1, 2, 3});
#ifndef _WIN32
  ASSERT_EQ(::chmod((dir / "out.png").c_str(), 0640), 0);
#endif
  int folder = os::open_folder(dir);
  ASSERT_GE(folder, 0);
  os::TempFile held, kept, dropped;
  ASSERT_TRUE(os::create_temp(folder, "out.png", held));
  ASSERT_TRUE(os::create_temp(folder, "out.png", dropped));
  os::discard_temp(dropped);
  ASSERT_TRUE(os::create_temp(folder, "out.png", kept));
  ASSERT_TRUE(os::write_all(kept.fd, "new", 3));
  ASSERT_TRUE(os::commit_temp(kept));
  EXPECT_EQ(text_of(dir / "out.png"), "new");
#ifndef _WIN32
  // Windows keeps who may write a file in its folder's access list.
  EXPECT_EQ(fs::status(dir / "out.png").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  // A dead run's temporary (unlocked, with permissions) goes; the held one stays.
  lp_test::write_file(dir / ".out.png.tmp-Dead01", {1});
  os::sweep_leftovers(folder, "out.png");
  std::vector<std::string> expected = {"out.png"};
  if (!held.name.empty()) expected.insert(expected.begin(), held.name);
  EXPECT_EQ(lp_test::files_below(dir), expected);
  os::discard_temp(held);
  EXPECT_EQ(lp_test::files_below(dir), std::vector<std::string>{"out.png"});
  // A work folder and all it holds go at once.
  os::WorkFolder work;
  ASSERT_TRUE(os::create_work_folder(folder, "out.png", work));
  EXPECT_TRUE(fs::exists(dir / work.name / "lock"));
  os::remove_work_folder(work);
  EXPECT_EQ(lp_test::files_below(dir), std::vector<std::string>{"out.png"});
  os::close(folder);
}

// A child that never ends is ended at its deadline, and reaped.
TEST(OsUnit, AWaitEndsAChildAtItsDeadline) {
  os::Child child;
  ASSERT_EQ(os::spawn({LP_OS_CHILD, "sleep", "1000"}, false, os::ChildIo{}, child), 0);
  const int64_t pid = child.pid;
  os::Exit exit;
  EXPECT_EQ(os::wait(child, exit, std::chrono::milliseconds(300),
                     std::chrono::steady_clock::now() + std::chrono::milliseconds(100)),
            os::Waited::late);
  EXPECT_EQ(child.pid, -1);
#ifndef _WIN32
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
#else
  (void)pid;  // the job and the handle are gone with the child
#endif
}

}  // namespace
