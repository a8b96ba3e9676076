// SPDX-License-Identifier: MIT
// The player core's speeds and loops on the virtual host clock: slow motion
// shows every picture of the straight run in order at the speed's pace,
// fast speeds keep the order, the speed outlives pauses, seeks and steps,
// and a loop goes back to exactly the picture of its A.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/player/player.h"
#include "platform/machine.h"
#include "player/fake_host.h"
#include "timeline/timeline.h"

namespace {

using player::Action;
using player::Command;
using player::Key;
using player::KeyPress;
using player_test::at;
using player_test::FakeHost;
using player_test::Reference;

// Plays the show on a fake host with its own clock and compares what was presented with a straight
// run from the same start time. A test pauses the player, queues its steps in host.on_idle and
// calls p.run(), which works through them: one step issues commands, a later one checks their
// outcome. During play, host.on_present watches the pictures and pauses at the chosen point so
// that the next step can follow. The steps share the test's locals by reference, so their order
// matters.
constexpr uint64_t S = 1000000000;
constexpr uint64_t MS = 1000000;
// Passed to the player and to straight_run alike, since their pictures are compared byte for byte.
// The recorder command expected in the last test spells out the same number.
constexpr uint32_t START = 820454400;

// The pictures in order with repeats of the same picture dropped.
std::vector<std::vector<uint8_t>> distinct(const std::vector<std::vector<uint8_t>>& pictures) {
  // Compares neighbours alone, so A A B A becomes A B A and an empty list stays empty.
  std::vector<std::vector<uint8_t>> out;
  for (const std::vector<uint8_t>& p : pictures)
    if (out.empty() || out.back() != p) out.push_back(p);
  return out;
}

TEST(PlayerSpeed, SlowMotionShowsEveryPictureAtItsPaceAndFastSpeedsKeepTheOrder) {
  const struct {
    double speed;
    bool every_picture;  // every scanout of the straight run is shown
  } cases[] = {{1.0 / 16, true}, {0.5, true}, {1.0, true}, {4.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed));
    player_test::Session session(player_test::show_settings(START));
    FakeHost& host = session.host;
    player::Player& p = session.player;
    // Geography's fade-out: the colours move at every scanout.
    const uint64_t from = at(p, "geography", 30.3), until = from + 400 * MS;
    size_t played_from = 0, played_to = 0;  // the presents while playing
    int64_t play_host_ns = 0;
    bool playing = false;
    p.command(Command::of(Action::toggle_pause));
    host.on_idle.push_back([&] { p.command(Command::seek_to(static_cast<uint64_t>(from))); });
    host.on_idle.push_back([&] {
      // A failed ASSERT leaves this lambda, not the test. Both played_from and played_to then stay
      // 0, and the ASSERT_GT after run() ends the test before they are used as indexes.
      ASSERT_EQ(p.state().position_ns, from);
      p.command(Command::speed_set(c.speed));
      p.command(Command::of(Action::toggle_pause));
      // Taken while the seek's still picture is the last one presented, so shown[played_from - 1]
      // is that picture. The host time stored next is the zero from which due times are measured.
      played_from = host.shown.size();
      play_host_ns = host.clock_ns;
      playing = true;
    });
    host.on_present = [&](const player_test::Shown& s) {
      if (!playing || s.state.position_ns < until) return;
      // Cleared before the pause, because later presents would otherwise move played_to and toggle
      // the pause off again. The present at hand is already in host.shown, at index played_to - 1.
      playing = false;
      played_to = host.shown.size();
      p.command(Command::of(Action::toggle_pause));
    };
    // Pause, a seek and a step keep the speed.
    host.on_idle.push_back([&] {
      EXPECT_DOUBLE_EQ(p.state().speed, c.speed);
      p.command(Command::seek_by(static_cast<int64_t>(S)));
    });
    host.on_idle.push_back([&] {
      EXPECT_DOUBLE_EQ(p.state().speed, c.speed);
      p.key(KeyPress{Key::period, false});
    });
    host.on_idle.push_back([&] { EXPECT_DOUBLE_EQ(p.state().speed, c.speed); });
    EXPECT_EQ(p.run(), 0);
    ASSERT_GT(played_to, played_from);

    const uint32_t first = host.shown[played_from - 1].number;  // the seek's picture
    std::vector<std::vector<uint8_t>> shown = {host.shown[played_from - 1].rgb};
    uint32_t last = first;
    for (size_t i = played_from; i < played_to; ++i) {
      const player_test::Shown& s = host.shown[i];
      if (!s.picture_changed) continue;
      EXPECT_GT(s.number, last) << "in order";
      last = s.number;
      shown.push_back(s.rgb);
      // Due when the host clock has moved on by the emulated time over the speed.
      const double emulated = static_cast<double>(machine::retrace_start_ns(s.number) - from);
      // Measured from the moment sought, not from its picture's retrace, which may lie earlier. At
      // 1/16 speed a picture 10 ms after that moment is due 160 ms after play began; the 2 ns
      // allow for rounding.
      EXPECT_NEAR(static_cast<double>(s.due_ns - play_host_ns), emulated / c.speed, 2.0);
    }
    // The host clock ran 1 / speed times as long as the emulated one.
    const player_test::Shown& end = host.shown[played_to - 1];
    // Multiplying by the speed also multiplies the host clock's rounding: at 4x one host
    // nanosecond is four emulated ones, so the tolerance is 6 ns there.
    EXPECT_NEAR(static_cast<double>(end.host_ns - play_host_ns) * c.speed,
                static_cast<double>(end.state.position_ns - from), 2.0 + c.speed);
    std::vector<uint64_t> times;
    // Both ends are included, so the straight run begins with the seek's picture, as shown does.
    // 400 ms hold about 28 retraces at 70.086 Hz, which leaves room above the 20 distinct pictures
    // asked for below.
    for (uint32_t k = first; k <= last; ++k) times.push_back(machine::retrace_start_ns(k));
    const Reference ref = player_test::straight_run(START, times);
    std::vector<std::vector<uint8_t>> straight;
    for (uint64_t t : times) straight.push_back(ref.at.at(t).rgb);
    EXPECT_GT(distinct(straight).size(), 20u);  // the span is a fade indeed
    if (c.every_picture) {
      EXPECT_TRUE(distinct(shown) == distinct(straight));
    } else {
      EXPECT_TRUE(shown.back() == straight.back());
    }
  }
}

TEST(PlayerSpeed, KeysStepByMpvsFactorsWithinTheLimitsAndTheDisplaySaysTheSpeed) {
  player_test::Session session(player_test::show_settings(START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  // The rows form one chain, each speed following from the row before. Braces halve or double,
  // brackets multiply or divide by 1.1 (0.25 to 0.275 and back), backspace returns to 1. The
  // repeated 0.0625 and 4 check that a key pressed at a limit leaves the speed alone but still
  // says it.
  const struct {
    Key key;
    double speed;
    const char* says;
  } steps[] = {
      {Key::brace_left, 0.5, "speed 0.5x"},        {Key::brace_left, 0.25, "speed 0.25x"},
      {Key::bracket_right, 0.275, "speed 0.275x"}, {Key::bracket_left, 0.25, "speed 0.25x"},
      {Key::brace_left, 0.125, "speed 0.125x"},    {Key::brace_left, 0.0625, "speed 0.0625x"},
      {Key::brace_left, 0.0625, "speed 0.0625x"},  {Key::backspace, 1.0, "speed 1x"},
      {Key::brace_right, 2.0, "speed 2x"},         {Key::brace_right, 4.0, "speed 4x"},
      {Key::bracket_right, 4.0, "speed 4x"},       {Key::brace_left, 2.0, "speed 2x"}};
  p.command(Command::of(Action::toggle_pause));
  size_t from = 0;
  for (const auto& step : steps) {
    // Press and check are separate steps, so that the player can present the new display in
    // between. The step captured by reference is an element of steps, which outlives run().
    host.on_idle.push_back([&] {
      from = host.shown.size();
      p.key(KeyPress{step.key, false});
    });
    host.on_idle.push_back([&] {
      SCOPED_TRACE(step.says);
      EXPECT_NEAR(p.state().speed, step.speed, 1e-9);
      const player::Osd& osd = host.shown.back().osd;
      EXPECT_EQ(host.said_since(from), step.says);
      ASSERT_GE(osd.lines.size(), 2u);
      // Beside the time while not 1x.
      const bool beside = osd.lines[1].find(std::string(step.says + 6)) != std::string::npos;
      // Adding 6 to says skips "speed " and leaves, for example, 0.5x; at normal speed the line
      // must not contain 1x.
      EXPECT_EQ(beside, step.speed != 1.0) << osd.lines[1];
    });
  }
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(host.on_idle.empty());
}

TEST(PlayerLoop, LPlacesAThenBAndPlayingPastBGoesBackToTheStraightRunsPictureAtA) {
  player_test::Session session(player_test::show_settings(START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  // A between two retraces, inside the fade, B a little later.
  const uint64_t a = at(p, "geography", 30.3) + 3 * MS + 123, b = a + 300 * MS;
  const Reference ref = player_test::straight_run(START, {a});
  int jumps = 0;
  // Position of the previous present rather than a maximum, as it is overwritten below. After a
  // jump it is A again, so another jump counts only once play has passed A.
  uint64_t furthest = 0;
  bool playing = false;
  p.command(Command::of(Action::toggle_pause));
  host.on_idle.push_back([&] { p.command(Command::seek_to(static_cast<uint64_t>(a))); });
  size_t from = 0;
  const auto l_key = [&] {
    from = host.shown.size();
    p.key(KeyPress{Key::l, false});
  };
  host.on_idle.push_back(l_key);
  host.on_idle.push_back([&] {
    const player::State st = p.state();
    EXPECT_EQ(st.loop_points, 1);
    // The stored point keeps the exact nanosecond, 3.000123 ms after geography+30.3, although the
    // message writes it as 30.3.
    EXPECT_EQ(st.loop_a_ns, a);
    EXPECT_EQ(host.said_since(from), "loop A geography+30.3");
    l_key();
  });
  // `l` again at A says that B needs a moment of its own.
  host.on_idle.push_back([&] {
    EXPECT_EQ(p.state().loop_points, 1);
    EXPECT_EQ(host.said_since(from), "loop A is here: go to where B should be, then l");
    p.command(Command::seek_to(static_cast<uint64_t>(b)));
  });
  host.on_idle.push_back([&] { p.key(KeyPress{Key::l, false}); });
  host.on_idle.push_back([&] {
    const player::State st = p.state();
    EXPECT_EQ(st.loop_points, 2);
    EXPECT_EQ(st.loop_b_ns, b);
    const player::Osd& osd = host.shown.back().osd;
    ASSERT_EQ(osd.lines.size(), 3u);
    EXPECT_EQ(osd.lines[2], "loop A geography+30.3 B geography+30.6");
    EXPECT_EQ(osd.loop_permille.size(), 2u);
    // Played from before A, at half speed, twice round.
    p.command(Command::seek_to(static_cast<uint64_t>(a - 200 * MS)));
    // At half speed a retrace lasts two periods of host time, about 28.5 ms, which is the gap
    // allowed below between the last picture before the jump and the one at A.
    p.key(KeyPress{Key::brace_left, false});
    p.command(Command::of(Action::toggle_pause));
    playing = true;
  });
  host.on_present = [&](const player_test::Shown& s) {
    if (!playing) return;
    EXPECT_LE(s.state.position_ns, b) << "nothing after B is shown";
    // A jump is a changed picture at an earlier position than the one before, once play has been
    // past A.
    if (furthest > a && s.state.position_ns < furthest && s.picture_changed) {
      ++jumps;
      SCOPED_TRACE("jump " + std::to_string(jumps));
      EXPECT_EQ(s.state.position_ns, a);
      EXPECT_EQ(s.number, ref.at.at(a).number);
      EXPECT_TRUE(s.rgb == ref.at.at(a).rgb);
      // Back at A when the host clock reached B's time.
      EXPECT_NEAR(static_cast<double>(s.host_ns - host.shown[host.shown.size() - 2].host_ns), 0,
                  2.0 * static_cast<double>(machine::retrace_start_ns(1)));
      if (jumps == 2) {
        playing = false;
        p.command(Command::of(Action::toggle_pause));
      }
    }
    furthest = s.state.position_ns;
  };
  host.on_idle.push_back([&] {
    EXPECT_EQ(jumps, 2);
    EXPECT_DOUBLE_EQ(p.state().speed, 0.5);
    l_key();
  });
  host.on_idle.push_back([&] {
    EXPECT_EQ(p.state().loop_points, 0);
    EXPECT_EQ(host.said_since(from), "loop off");
    EXPECT_EQ(host.shown.back().osd.lines.size(), 2u);
  });
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(host.on_idle.empty());
}

TEST(PlayerLoop, ShiftLLoopsTheWholeShowFromItsEndToPowerOnAndASeekPastBPlaysOn) {
  player::Settings settings = player_test::show_settings(START);
  // The last step reads the state after the show has ended, so the player must stand at the end
  // instead of leaving run().
  settings.hold_at_end = true;
  player_test::Session session(settings);
  FakeHost& host = session.host;
  player::Player& p = session.player;
  const uint64_t end = p.timeline().end_ns;
  bool back_at_start = false;
  p.command(Command::of(Action::toggle_pause));
  host.on_idle.push_back([&] { p.key(KeyPress{Key::shift_l, false}); });
  host.on_idle.push_back([&] {
    const player::State st = p.state();
    EXPECT_EQ(st.loop_points, 2);
    EXPECT_EQ(st.loop_a_ns, 0u);
    EXPECT_EQ(st.loop_b_ns, end);
    p.command(Command::seek_to(static_cast<uint64_t>(end - 2 * S)));
    p.command(Command::of(Action::toggle_pause));
    // Installed here and not earlier, since the still picture at power-on is also below 1 s and
    // would pass for the loop's return. The back_at_start flag keeps a second present from
    // toggling the pause off again.
    host.on_present = [&](const player_test::Shown& s) {
      if (back_at_start || s.state.position_ns >= S) return;
      back_at_start = true;
      EXPECT_FALSE(s.state.ended);
      p.command(Command::of(Action::toggle_pause));
    };
  });
  // A loop from A to B, sought past B: the show plays on to its end.
  host.on_idle.push_back([&] {
    EXPECT_TRUE(back_at_start);
    host.on_present = nullptr;
    // Replaces the whole-show loop with one from 1 s to 2 s. The seek lands beyond B, so play
    // never crosses B and runs to the end, with both points still set.
    p.command(Command::set_loop(S, 2 * S));
    p.command(Command::seek_to(static_cast<uint64_t>(end - S)));
    p.command(Command::of(Action::toggle_pause));
  });
  host.on_idle.push_back([&] {
    EXPECT_TRUE(p.state().ended);
    EXPECT_EQ(p.state().loop_points, 2);
  });
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(host.on_idle.empty());
}

TEST(PlayerLoop, TheRecorderCommandNamesTheLoopAsMoments) {
  player_test::Session session(player_test::show_settings(START));
  const player::Timeline& t = session.player.timeline();
  const uint64_t a = at(session.player, "geography", 5.0);
  const uint64_t b = at(session.player, "geography", 12.25) - 1;  // rounded up to the ms
  EXPECT_EQ(player::moment_text(t, a), "geography+5");
  EXPECT_EQ(player::moment_text(t, b), "geography+12.25");
  EXPECT_EQ(player::moment_text(t, 0), "0");  // before the first scene
  // B is 1 ns short of 12.25 s, but the command must carry the rounded text that moment_text
  // gives.
  EXPECT_EQ(player::loop_record_command(t, START, a, b),
            "lumapraxis-record --start-time 820454400 --from geography+5 --to geography+12.25 "
            "--video clip.mp4");
}

}  // namespace
