// SPDX-License-Identifier: MIT
// The player core on a host of the window's kind: the machine on a thread
// of its own, sleeping on a condition variable against the real clock,
// and commands coming from another thread while it plays, pauses and seeks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hosts/player/player.h"
#include "player/fake_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using player::Action;
using player::Command;

class ThreadHost final : public player::Host {
 public:
  std::atomic<int> sleeps{0};
  std::atomic<int> presents{0};

  int64_t now_ns() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
  }
  void sleep_until(int64_t until_ns) override {
    sleeps.fetch_add(1);
    std::unique_lock<std::mutex> hold(lock_);
    const auto woken = [this] { return woken_; };
    if (until_ns == player::FOREVER) {
      wake_.wait(hold, woken);
    } else {
      wake_.wait_until(hold, Clock::time_point(std::chrono::nanoseconds(until_ns)), woken);
    }
    woken_ = false;
  }
  void wake() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      woken_ = true;
    }
    wake_.notify_all();
  }
  void present(const player::Frame& frame) override {
    (void)frame;
    presents.fetch_add(1);
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool woken_ = false;
};

// Waits up to 5 s of real time for `done`.
template <typename F>
bool eventually(F done) {
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(PlayerThreads, CommandsFromAnotherThreadPauseSleepSeekAndQuit) {
  ThreadHost host;
  player::Player p(host, player_test::show_settings(820454400));
  uint64_t target = 0;
  ASSERT_TRUE(player::time_in_timeline(p.timeline(), "geography", 12500000000, target));
  // There is one emulated PC: the straight run comes before the player's.
  const player_test::Reference ref = player_test::straight_run(820454400, {target});
  int status = -1;
  std::thread machine([&] { status = p.run(); });

  EXPECT_TRUE(eventually([&] { return p.state().position_ns >= 300000000; }));
  p.key(player::KeyPress{player::Key::space, false});
  EXPECT_TRUE(eventually([&] { return p.state().paused; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint64_t standing = p.state().position_ns;
  const int sleeps = host.sleeps.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.state().position_ns, standing);
  EXPECT_EQ(host.sleeps.load(), sleeps);  // asleep the whole time, not spinning

  p.command(Command::seek_to(static_cast<uint64_t>(target)));
  EXPECT_TRUE(eventually([&] { return p.state().position_ns == target; }));
  EXPECT_TRUE(p.state().paused);
  player::Shot shot;
  EXPECT_TRUE(p.shot(shot));
  EXPECT_EQ(shot.name, "shot-geography-12.5.png");
  EXPECT_TRUE(shot.rgb == ref.at.at(target).rgb);

  p.quit();
  machine.join();
  EXPECT_EQ(status, 0);
}

}  // namespace
