// SPDX-License-Identifier: MIT
// The player core running the real show on a virtual host clock: seeks and
// frame steps land on exactly the pictures a straight headless run shows,
// pausing holds the emulated clock and sleeps, and failed endings stay on
// the screen with their message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hosts/player/player.h"
#include "platform/machine.h"
#include "player/fake_host.h"
#include "support/files.h"

namespace {

using player::Action;
using player::Command;
using player::Key;
using player_test::at;
using player_test::FakeHost;
using player_test::Reference;

constexpr uint64_t S = 1000000000;
constexpr uint32_t DEFAULT_START = 820454400;
constexpr uint32_t OTHER_START = 1000000000;

// The retrace number k with start at or before `t` < start of k + 1.
uint32_t retrace_at(uint64_t t) {
  uint32_t k = 0;
  while (machine::retrace_start_ns(k + 1) <= t) ++k;
  return k;
}

TEST(PlayerSeek, LandsOnTheStraightRunsPictureForwardBackwardAndForEachStartTime) {
  struct Target {
    const char* scene;
    double seconds;
    const char* why;
  };
  struct Case {
    uint32_t start_time;
    std::vector<Target> targets;  // sought in this order, paused
  };
  const Case cases[] = {
      {DEFAULT_START,
       {
           {"intro", 10.0, "forward from the start"},
           {"geography", 12.5, "forward over two scenes"},
           {"intro", 5.27, "backward into a picture Intro holds over a delay"},
           {"intro", 3.0, "backward: a replay from power-on, asked inside that delay"},
           {"geography", 30.65, "into Geography's fade-out"},
           {"math", 20.0, "into Math"},
           {"", 1e6, "past the end: the end"},
           {"astronomy", 2.0, "backward from the end"},
           {"", 0.0, "power-on: the first picture"},
       }},
      {OTHER_START,
       {
           {"math", 20.0, "into Math with another start time"},
           {"math", 7.5, "backward within Math"},
       }},
  };
  for (const Case& c : cases) {
    player::Settings settings = player_test::show_settings(c.start_time);
    settings.hold_at_end = true;  // a seek past the end holds the last picture
    player_test::Session session(settings);
    FakeHost& host = session.host;
    player::Player& p = session.player;
    std::vector<uint64_t> times;
    for (const Target& t : c.targets)
      times.push_back(std::min(at(p, t.scene, t.seconds), p.timeline().end_ns));
    const uint64_t fade = at(p, "geography", 30.65);
    times.push_back(fade - (machine::retrace_start_ns(1) - machine::retrace_start_ns(0)));
    // A moment before the first picture shows that picture, as everywhere.
    std::vector<uint64_t> picture_times = times;
    picture_times.push_back(p.timeline().first_scanout_ns);
    const auto picture_time = [&](uint64_t t) {
      return std::max(t, p.timeline().first_scanout_ns);
    };
    const Reference ref = player_test::straight_run(c.start_time, picture_times);
    p.command(Command::of(Action::toggle_pause));
    for (size_t i = 0; i <= c.targets.size(); ++i) {
      host.on_idle.push_back([&, i] {
        if (i > 0) {
          const Target& t = c.targets[i - 1];
          const uint64_t want = times[i - 1];
          SCOPED_TRACE(std::string(t.why) + " at " + std::to_string(want));
          const Reference::Picture& r = ref.at.at(picture_time(want));
          const player::State st = p.state();
          EXPECT_EQ(st.position_ns, want);
          EXPECT_TRUE(st.paused);
          player::Shot shot;
          ASSERT_EQ(p.shot(shot), r.valid);
          ASSERT_FALSE(host.shown.empty());
          const player_test::Shown& last = host.shown.back();
          ASSERT_EQ(last.has_picture, r.valid);
          if (r.valid) {
            EXPECT_EQ(last.number, r.number);
            EXPECT_TRUE(last.rgb == r.rgb);
            EXPECT_TRUE(shot.rgb == r.rgb);  // the display over it is not in the shot
            EXPECT_TRUE(last.osd.visible);
          }
        }
        if (i < c.targets.size()) p.command(Command::seek_to(static_cast<uint64_t>(times[i])));
      });
    }
    EXPECT_EQ(p.run(), 0);
    EXPECT_TRUE(host.on_idle.empty());
    if (c.start_time == DEFAULT_START) {
      // The fade target is a fade indeed: the colours moved since the scanout before.
      EXPECT_FALSE(ref.at.at(fade).rgb == ref.at.at(times.back()).rgb);
    }
  }
  // The start time matters in Math, so the two runs above compared different pictures.
  const Reference a = player_test::straight_run(DEFAULT_START, {111674000000});
  const Reference b = player_test::straight_run(OTHER_START, {111674000000});
  EXPECT_FALSE(a.at.begin()->second.rgb == b.at.begin()->second.rgb);
}

TEST(PlayerSeek, WhilePlayingTheFirstPictureAfterASeekIsExactAndASeekReplacesASeek) {
  player_test::Session session(player_test::show_settings(DEFAULT_START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  size_t seek_at = 0;  // index in host.shown of the seek's picture
  host.on_present = [&](const player_test::Shown& s) {
    if (seek_at == 0 && s.state.position_ns >= 5 * S) {
      seek_at = host.shown.size();
      // Two seeks before the machine looks: the second replaces the first.
      p.command(Command::seek_to(static_cast<uint64_t>(150 * S)));
      p.key(player::KeyPress{Key::down, false});  // 30 s back from that target
    } else if (seek_at != 0 && seek_at == host.shown.size() - 1) {
      p.key(player::KeyPress{Key::period, false});  // one scanout on, pausing
    }
  };
  EXPECT_EQ(p.run(), 0);
  ASSERT_GT(seek_at, 0u);
  ASSERT_GE(host.shown.size(), seek_at + 2);
  const player_test::Shown& landed = host.shown[seek_at];
  EXPECT_EQ(landed.state.position_ns, 120 * S);
  const player_test::Shown& stepped = host.shown.back();
  EXPECT_TRUE(stepped.state.paused);
  const uint32_t k = retrace_at(120 * S);
  EXPECT_EQ(landed.number, k);
  EXPECT_EQ(stepped.number, k + 1);
  const Reference ref =
      player_test::straight_run(DEFAULT_START, {120 * S, machine::retrace_start_ns(k + 1)});
  EXPECT_TRUE(landed.rgb == ref.at.at(120 * S).rgb);
  EXPECT_TRUE(stepped.rgb == ref.at.at(machine::retrace_start_ns(k + 1)).rgb);
  // Nothing was presented between the seek and its picture.
  EXPECT_LT(host.shown[seek_at - 1].state.position_ns, 6 * S);
}

TEST(PlayerSeek, ASeekDuringASeekReplacesItAndOnlyTheLastOneIsShown) {
  player_test::Session session(player_test::show_settings(DEFAULT_START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  const uint64_t last = at(p, "intro", 2.0);
  const Reference ref = player_test::straight_run(DEFAULT_START, {last});
  // Each seek is replaced while the machine runs towards it: the second
  // lies ahead of the machine, the third behind it (a replay from power-on).
  std::vector<uint64_t> replacements = {at(p, "geography", 12.5), last};
  size_t presents = 0;
  p.command(Command::of(Action::toggle_pause));
  host.on_idle.push_back([&] {
    presents = host.shown.size();
    host.on_busy = [&] {
      if (replacements.empty()) return;
      p.command(Command::seek_to(static_cast<uint64_t>(replacements.front())));
      replacements.erase(replacements.begin());
    };
    p.command(Command::seek_to(static_cast<uint64_t>(at(p, "credits", 20.0))));
  });
  host.on_idle.push_back([&] {
    EXPECT_TRUE(replacements.empty());
    ASSERT_EQ(host.shown.size(), presents + 1);  // one picture: the last seek's
    EXPECT_EQ(host.shown.back().state.position_ns, last);
    EXPECT_TRUE(host.shown.back().rgb == ref.at.at(last).rgb);
  });
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(host.on_idle.empty());
}

// A timeline made elsewhere (the web page's worker): the first picture
// comes without one, a seek meanwhile lands exactly, and a Page Down asked
// meanwhile waits for the timeline and is done when it comes.
TEST(PlayerTimelineLater, SeeksLandWithoutItAndSceneCommandsWaitForIt) {
  player::Settings settings = player_test::show_settings(DEFAULT_START);
  settings.timeline_later = true;
  const player::Timeline timeline = player::make_timeline(settings.config, player_test::show, {});
  player_test::Session session(settings);
  FakeHost& host = session.host;
  player::Player& p = session.player;
  EXPECT_TRUE(p.timeline().scenes.empty());
  uint64_t target = 0;
  ASSERT_TRUE(player::time_in_timeline(timeline, "geography", 12500000000, target));
  const Reference ref = player_test::straight_run(DEFAULT_START, {target});
  uint64_t astronomy = 0;
  ASSERT_TRUE(player::time_in_timeline(timeline, "astronomy", 0, astronomy));
  p.command(Command::of(Action::toggle_pause));
  host.on_idle.push_back([&] {
    EXPECT_FALSE(host.shown.empty());
    EXPECT_EQ(p.state().total_ns, 0u);
    p.key(player::KeyPress{Key::page_down, false});  // waits for the scenes
    p.command(Command::seek_to(static_cast<uint64_t>(target)));
  });
  host.on_idle.push_back([&] {
    EXPECT_EQ(p.state().position_ns, target);
    EXPECT_EQ(host.shown.back().number, ref.at.at(target).number);
    EXPECT_TRUE(host.shown.back().rgb == ref.at.at(target).rgb);
    p.set_timeline(timeline);
  });
  host.on_idle.push_back([&] {
    EXPECT_EQ(p.state().total_ns, timeline.end_ns);
    EXPECT_EQ(p.state().scene, "astronomy");
    EXPECT_EQ(p.state().position_ns, astronomy);
  });
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(host.on_idle.empty());
}

TEST(PlayerStep, FrameStepsLandOnConsecutiveScanouts) {
  player_test::Session session(player_test::show_settings(DEFAULT_START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  const uint64_t start = at(p, "geography", 5.0);
  const uint32_t k = retrace_at(start);
  // Forward three, back two.
  const std::vector<uint32_t> want = {k, k + 1, k + 2, k + 3, k + 2, k + 1};
  const std::vector<Key> keys = {Key::period, Key::period, Key::period, Key::comma, Key::comma};
  std::vector<uint64_t> times;
  for (uint32_t n : want) times.push_back(machine::retrace_start_ns(n));
  const Reference ref = player_test::straight_run(DEFAULT_START, times);
  p.command(Command::of(Action::toggle_pause));
  p.command(Command::seek_to(static_cast<uint64_t>(start)));
  for (size_t i = 0; i < want.size(); ++i) {
    host.on_idle.push_back([&, i] {
      SCOPED_TRACE("step " + std::to_string(i));
      const player::State st = p.state();
      EXPECT_EQ(st.scanout, want[i]);
      EXPECT_TRUE(st.paused);
      player::Shot shot;
      ASSERT_TRUE(p.shot(shot));
      EXPECT_TRUE(shot.rgb == ref.at.at(times[i]).rgb);
      if (i < keys.size()) p.key(player::KeyPress{keys[i], false});
    });
  }
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(host.on_idle.empty());
}

TEST(PlayerStep, StepsBackGoOneScanoutEachThroughHeldPicturesAndOverASceneStart) {
  struct Case {
    uint32_t from;  // the scanout stepped back from
    int steps;
    const char* why;
  };
  // The show holds each Intro picture six retraces (scanouts 361..366 and
  // 367..372 show one picture each) with a delay that the machine passes in
  // one go, so a step asked at one of its retraces comes before the machine
  // unwinds for the replay, with the delay's later retraces still to come.
  // Intro's last picture stays from 2676 to 2689; 2690 is Chemistry's first.
  const Case cases[] = {
      {370, 6, "inside a held picture, back over the picture before"},
      {2691, 5, "from Chemistry back into Intro's held last picture"},
  };
  player_test::Session session(player_test::show_settings(DEFAULT_START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  std::vector<uint64_t> times;
  for (const Case& c : cases)
    for (int i = 0; i <= c.steps; ++i) times.push_back(machine::retrace_start_ns(c.from - i));
  const Reference ref = player_test::straight_run(DEFAULT_START, times);
  const uint64_t chemistry = at(p, "chemistry", 0.0);
  p.command(Command::of(Action::toggle_pause));
  size_t held_steps = 0;  // steps onto the picture shown before them
  for (const Case& c : cases) {
    host.on_idle.push_back([&] {
      p.command(Command::seek_to(static_cast<uint64_t>(machine::retrace_start_ns(c.from))));
    });
    for (int i = 0; i <= c.steps; ++i) {
      host.on_idle.push_back([&, i] {
        const uint32_t want = c.from - static_cast<uint32_t>(i);
        const uint64_t t = machine::retrace_start_ns(want);
        SCOPED_TRACE(std::string(c.why) + ": scanout " + std::to_string(want));
        const Reference::Picture& r = ref.at.at(t);
        ASSERT_EQ(r.number, want);
        const player::State st = p.state();
        EXPECT_EQ(st.scanout, want);
        EXPECT_EQ(st.position_ns, t);
        EXPECT_EQ(st.scene, t < chemistry ? "intro" : "chemistry");
        EXPECT_TRUE(st.paused);
        player::Shot shot;
        ASSERT_TRUE(p.shot(shot));
        EXPECT_TRUE(shot.rgb == r.rgb);
        // The host's title and display follow the step too.
        ASSERT_FALSE(host.shown.empty());
        EXPECT_EQ(host.shown.back().state.scanout, want);
        EXPECT_EQ(host.shown.back().state.position_ns, t);
        if (i > 0 && r.rgb == ref.at.at(machine::retrace_start_ns(want + 1)).rgb) ++held_steps;
        if (i < c.steps) p.key(player::KeyPress{Key::comma, false});
      });
    }
  }
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(host.on_idle.empty());
  // Nine of the eleven steps land on the picture of the scanout after:
  // all but 367 to 366 and 2690 to 2689.
  EXPECT_EQ(held_steps, 9u);
}

TEST(PlayerScenes, PageKeysGoToSceneStartsAndTheShotIsNamedLikeTheRecorders) {
  player_test::Session session(player_test::show_settings(DEFAULT_START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  struct Case {
    const char* from_scene;
    double from_s;
    Key key;
    const char* want_scene;  // its start
  };
  const Case cases[] = {
      {"chemistry", 1.0, Key::page_up, "intro"},  // within the first 2 s: the scene before
      {"chemistry", 3.0, Key::page_up, "chemistry"},
      {"chemistry", 3.0, Key::page_down, "geography"},
      {"credits", 1.0, Key::page_down, "credits"},  // no scene after: stays
  };
  p.command(Command::of(Action::toggle_pause));
  for (const Case& c : cases) {
    host.on_idle.push_back(
        [&] { p.command(Command::seek_to(static_cast<uint64_t>(at(p, c.from_scene, c.from_s)))); });
    host.on_idle.push_back([&] { p.key(player::KeyPress{c.key, false}); });
    host.on_idle.push_back([&] {
      SCOPED_TRACE(std::string(c.from_scene) + " " + std::to_string(c.from_s));
      const bool stays = std::string(c.want_scene) == c.from_scene && c.key == Key::page_down;
      const uint64_t want = stays ? at(p, c.from_scene, c.from_s) : at(p, c.want_scene, 0.0);
      EXPECT_EQ(p.state().position_ns, want);
    });
  }
  host.on_idle.push_back(
      [&] { p.command(Command::seek_to(static_cast<uint64_t>(at(p, "geography", 12.5)))); });
  host.on_idle.push_back([&] {
    player::Shot shot;
    ASSERT_TRUE(p.shot(shot));
    EXPECT_EQ(shot.name, "shot-geography-12.5.png");
  });
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(host.on_idle.empty());
}

TEST(PlayerPause, TheEmulatedClockStandsTheHostSleepsAndPlayGoesOnFromTheSameInstant) {
  player_test::Session session(player_test::show_settings(DEFAULT_START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  bool paused = false;
  bool checked = false;
  uint64_t machine_at_pause = 0;
  uint64_t position_at_pause = 0;
  int sleeps_at_pause = 0;
  int64_t resumed_at = 0;
  host.on_present = [&](const player_test::Shown& s) {
    if (!paused && s.state.position_ns >= 2 * S) {
      paused = true;
      p.key(player::KeyPress{Key::space, false});
    }
  };
  host.on_idle.push_back([&] {
    machine_at_pause = machine::now_ns();
    position_at_pause = p.state().position_ns;
    sleeps_at_pause = host.sleeps;
    host.clock_ns += 10 * S;  // ten seconds pass on the host
    p.command(Command::point_swatch(3));
  });
  host.on_idle.push_back([&] {
    EXPECT_EQ(machine::now_ns(), machine_at_pause);
    EXPECT_EQ(p.state().position_ns, position_at_pause);
    EXPECT_TRUE(p.state().paused);
    // One sleep for each thing that happened while paused: no spinning.
    EXPECT_EQ(host.sleeps - sleeps_at_pause, 1);
    host.clock_ns += 5 * S;
    resumed_at = host.clock_ns;
    host.on_present = [&](const player_test::Shown& s) {
      if (s.state.position_ns < position_at_pause + S || checked) return;
      checked = true;
      // A second of playing after the resume: a second of the show.
      const int64_t played = s.host_ns - resumed_at;
      const int64_t moved = static_cast<int64_t>(s.state.position_ns - position_at_pause);
      EXPECT_NEAR(static_cast<double>(played), static_cast<double>(moved), 15e6);
      EXPECT_LE(s.due_ns, s.host_ns);
      p.quit();
    };
    p.key(player::KeyPress{Key::p, false});
  });
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(host.idle_sleeps, 2);
}

// A pause taken while the host is late (a picture due but not shown yet)
// stands where the picture shown stands: the position, the shot's name and
// the picture agree, and a double click's undo (play, pause, back to the
// moment of the first click) shows that same picture under the same name.
TEST(PlayerPause, PausedLateThePositionIsThePictureShownAndADoubleClickKeepsIt) {
  const struct {
    const char* scene;
    double seconds;
    int64_t late_ns;  // how late the host is for the next picture when the pause comes
  } cases[] = {
      {"geography", 12.3, 0},       {"geography", 12.3, 7000000}, {"geography", 12.3, 20000000},
      {"chemistry", 9.1, 20000000}, {"chemistry", 9.1, 50000000}, {"math", 5.0, 20000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + "+" + std::to_string(c.seconds) + ", late by " +
                 std::to_string(c.late_ns) + " ns");
    player_test::Session session(player_test::show_settings(DEFAULT_START));
    FakeHost& host = session.host;
    player::Player& p = session.player;
    const uint64_t from = at(p, c.scene, c.seconds);
    p.command(Command::of(Action::toggle_pause));
    p.command(Command::seek_to(from));
    uint64_t paused_at = 0;
    player::Shot before;
    uint32_t picture = 0;
    bool clicked = false;
    host.on_idle.push_back([&] {
      host.on_present = [&](const player_test::Shown& s) {
        if (clicked || !s.picture_changed || s.state.position_ns < from + S / 5) return;
        clicked = true;
        // The host falls behind (the machine's thread not run for a while)
        // and the click that pauses comes meanwhile.
        host.clock_ns += static_cast<int64_t>(machine::retrace_start_ns(1)) + c.late_ns;
        p.command(Command::of(Action::toggle_pause));
      };
      p.command(Command::of(Action::toggle_pause));
    });
    host.on_idle.push_back([&] {
      const player::State st = p.state();
      ASSERT_TRUE(st.paused);
      ASSERT_TRUE(p.shot(before));
      picture = host.shown.back().number;
      paused_at = st.position_ns;
      EXPECT_EQ(player::picture_retrace(p.timeline(), paused_at), picture);
      EXPECT_EQ(before.name, player::shot_name(p.timeline(), paused_at));
      // The double click: its first click plays, its second pauses and goes
      // back to the first's moment.
      p.command(Command::of(Action::toggle_pause));
      clicked = false;
      host.on_present = [&](const player_test::Shown& s) {
        if (clicked || s.state.position_ns < paused_at + S / 10) return;
        clicked = true;
        p.command(Command::of(Action::toggle_pause));
        p.command(Command::seek_to(paused_at));
      };
    });
    host.on_idle.push_back([&] {
      player::Shot after;
      ASSERT_TRUE(p.shot(after));
      EXPECT_EQ(after.name, before.name);
      EXPECT_TRUE(after.rgb == before.rgb);
      EXPECT_EQ(host.shown.back().number, picture);
      EXPECT_EQ(p.state().position_ns, paused_at);
    });
    EXPECT_EQ(p.run(), 0);
    EXPECT_TRUE(host.on_idle.empty());
  }
}

// Math paces each frame with a delay as well as the retrace: playing, the
// host still sleeps once a picture, each picture at its own time.
TEST(PlayerPlay, TheHostWakesOnceAPicture) {
  player_test::Session session(player_test::show_settings(DEFAULT_START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  const uint64_t from = at(p, "math", 5.0);
  int sleeps_from = 0;
  int pictures = 0;
  bool playing = false;
  p.command(Command::of(Action::toggle_pause));
  host.on_idle.push_back([&] { p.command(Command::seek_to(static_cast<uint64_t>(from))); });
  host.on_idle.push_back([&] {
    sleeps_from = host.sleeps;
    playing = true;
    p.command(Command::of(Action::toggle_pause));
  });
  host.on_present = [&](const player_test::Shown& s) {
    if (!playing) return;
    if (s.picture_changed) {
      ++pictures;
      EXPECT_EQ(s.due_ns, s.host_ns) << "picture " << s.number;
    }
    if (s.state.position_ns >= from + 2 * S) p.quit();
  };
  EXPECT_EQ(p.run(), 0);
  EXPECT_GT(pictures, 130);
  EXPECT_LE(host.sleeps - sleeps_from, pictures + 1);
}

// A key as the hosts give it, with Shift or as a repeat of a key held down.
player::KeyPress press(Key key, bool shift = false, bool repeat = false) {
  player::KeyPress k;
  k.key = key;
  k.shift = shift;
  k.repeat = repeat;
  return k;
}

// The keys of other players: digits, Shift+arrows, Home keeping the pause,
// a held key repeating seeks but not the pause, the key list closed by any
// key, and a brief message saying what each key did.
TEST(PlayerHabits, KeysDoWhatOtherPlayersDoAndSayWhatTheyDid) {
  player_test::Session session(player_test::show_settings(DEFAULT_START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  const uint64_t end = p.timeline().end_ns;
  const uint64_t start = at(p, "geography", 12.5);
  p.command(Command::of(Action::toggle_pause));
  p.command(Command::seek_to(static_cast<uint64_t>(start)));
  struct Step {
    player::KeyPress key;
    uint64_t want_ns;
    const char* message;  // the display's message after it
  };
  const Step steps[] = {
      {press(Key::right, true), start + S, "+1 s"},
      {press(Key::up, true), start + 6 * S, "+5 s"},
      {press(Key::left), start + S, "-5 s"},
      {press(Key::left, false, true), start - 4 * S, "-5 s"},   // a held key repeats the seek
      {press(Key::space, false, true), start - 4 * S, "-5 s"},  // but not the pause
      {press(Key::d5), end / 2, "50 %"},
      {press(Key::d0), 0, "0 %"},
      {press(Key::page_down), at(p, "intro", 0), "scene 1/8 intro"},
      {press(Key::page_down), at(p, "chemistry", 0), "scene 2/8 chemistry"},
      {press(Key::home), 0, "from power-on"},
  };
  // Paused too, the message goes after 2 s: the core wakes for it.
  size_t from = 0;
  for (const Step& step : steps) {
    host.on_idle.push_back([&] {
      from = host.shown.size();
      p.key(step.key);
    });
    host.on_idle.push_back([&] {
      SCOPED_TRACE(step.message);
      EXPECT_EQ(p.state().position_ns, step.want_ns);
      EXPECT_TRUE(p.state().paused);
      if (host.shown.size() == from) return;  // a repeat that does nothing shows nothing
      EXPECT_EQ(host.said_since(from), step.message);
      EXPECT_EQ(host.shown.back().osd.message, "");
      EXPECT_GE(host.shown.back().host_ns - host.shown[from].host_ns, 2 * S);
    });
  }
  // The key list: over the picture until any key, which does nothing else.
  host.on_idle.push_back([&] { p.key(press(Key::question, true)); });
  host.on_idle.push_back([&] {
    const std::vector<std::string>& help = host.shown.back().osd.help;
    ASSERT_GT(help.size(), 10u);
    EXPECT_NE(help[1].find("Space, p"), std::string::npos) << help[1];
    EXPECT_NE(std::find(help.begin(), help.end(), "Mouse"), help.end());
    EXPECT_EQ(host.shown.back().osd.help_page, 0);
    p.key(press(Key::f1));  // its own key turns the page
  });
  host.on_idle.push_back([&] {
    EXPECT_FALSE(host.shown.back().osd.help.empty());
    EXPECT_EQ(host.shown.back().osd.help_page, 1);
    EXPECT_EQ(p.key(press(Key::s)).action, Action::none);  // the screenshot key only closes it
  });
  host.on_idle.push_back([&] {
    EXPECT_TRUE(host.shown.back().osd.help.empty());
    EXPECT_EQ(p.state().position_ns, 0u);
    EXPECT_EQ(p.key(press(Key::s)).action, Action::screenshot);
    p.command(Command::pointer_away(true));
  });
  // Paused, the pointer gone hides the time until a key; `o` (as mpv's)
  // shows it with where the show is, paused or playing alike.
  const auto time_shown = [&] { return !host.shown.back().osd.lines.empty(); };
  host.on_idle.push_back([&] {
    EXPECT_FALSE(time_shown());
    from = host.shown.size();
    p.key(press(Key::o));
  });
  host.on_idle.push_back([&] {
    EXPECT_TRUE(time_shown());
    const std::string said = host.said_since(from);
    EXPECT_EQ(said.rfind("0 of ", 0), 0u) << said;
    EXPECT_NE(said.find("(0 %)"), std::string::npos) << said;
    p.key(press(Key::o));
  });
  host.on_idle.push_back([&] { EXPECT_TRUE(time_shown()); });
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(host.on_idle.empty());
}

// End goes to the last picture and holds it paused (the window ends only
// when told); a seek from there plays again.
TEST(PlayerHabits, EndHoldsTheLastPicture) {
  player_test::Session session(player_test::show_settings(DEFAULT_START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  const uint64_t end = p.timeline().end_ns;
  const player_test::Reference ref = player_test::straight_run(DEFAULT_START, {end});
  size_t from = 0;
  host.on_present = [&](const player_test::Shown& s) {
    if (s.state.position_ns > S && host.on_idle.size() == 3) {
      host.on_present = nullptr;
      p.key(press(Key::end));
    }
  };
  host.on_idle.push_back([&] {
    EXPECT_EQ(p.state().position_ns, end);
    EXPECT_TRUE(p.state().paused);
    ASSERT_TRUE(host.shown.back().has_picture);
    EXPECT_EQ(host.shown.back().number, ref.at.at(end).number);
    EXPECT_TRUE(host.shown.back().rgb == ref.at.at(end).rgb);
    from = host.shown.size();
    p.key(press(Key::period));
  });
  // `.` there says that nothing comes after it.
  host.on_idle.push_back([&] {
    EXPECT_EQ(p.state().position_ns, end);
    EXPECT_EQ(host.said_since(from), "the last picture: the show ends here");
    p.key(press(Key::d5));
  });
  host.on_idle.push_back([&] { EXPECT_EQ(p.state().position_ns, end / 2); });
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(host.on_idle.empty());
}

// The palette panel shows the DAC of the picture shown, marks the entries
// that changed since the scanout before (through a fade, step by step),
// names the entry pointed at and the speed, and gives nothing to draw while off.
TEST(PlayerPalette, ThePanelIsTheShownPicturesDacWithItsChangesMarked) {
  player_test::Session session(player_test::show_settings(DEFAULT_START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  p.command(Command::of(Action::toggle_pause));
  p.command(Command::seek_to(static_cast<uint64_t>(at(p, "geography", 30.65))));
  host.on_idle.push_back([&] {
    EXPECT_TRUE(host.shown.back().osd.palette_dac.empty());
    p.key(press(Key::c));
  });
  int marked_steps = 0;
  for (int i = 0; i < 4; ++i) {
    host.on_idle.push_back([&] {
      const player_test::Shown& now = host.shown.back();
      ASSERT_EQ(now.osd.palette_dac, now.dac);
      ASSERT_EQ(now.osd.palette_changed.size(), 256u);
      p.key(press(Key::period));
    });
    host.on_idle.push_back([&] {
      const player_test::Shown& now = host.shown.back();
      // The step before showed the scanout just before this one.
      size_t b = host.shown.size() - 1;
      while (b > 0 && host.shown[b].number == now.number) --b;
      const player_test::Shown& before = host.shown[b];
      ASSERT_EQ(now.number, before.number + 1);
      ASSERT_EQ(now.osd.palette_dac, now.dac);
      int changed = 0;
      for (size_t e = 0; e < 256; ++e) {
        const bool differs = std::equal(now.dac.begin() + e * 3, now.dac.begin() + e * 3 + 3,
                                        before.dac.begin() + e * 3) == false;
        EXPECT_EQ(now.osd.palette_changed[e] != 0, differs) << e;
        changed += differs;
      }
      if (changed > 0) ++marked_steps;
    });
  }
  host.on_idle.push_back([&] {
    p.command(Command::point_swatch(7));
    p.key(press(Key::brace_left));
  });
  host.on_idle.push_back([&] {
    const player_test::Shown& now = host.shown.back();
    ASSERT_FALSE(now.osd.palette_lines.empty());
    EXPECT_EQ(now.osd.palette_lines[0], player::swatch_name(now.dac.data(), 7));
    EXPECT_EQ(now.osd.palette_lines[2], "VGA frame " + std::to_string(now.number));
    EXPECT_EQ(now.osd.palette_lines.back(), "speed 0.5x");
    p.key(press(Key::c));
  });
  host.on_idle.push_back([&] { EXPECT_TRUE(host.shown.back().osd.palette_dac.empty()); });
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(host.on_idle.empty());
  EXPECT_GT(marked_steps, 0) << "the fade changed no entry from one scanout to the next";
}

// A folder holding the data files but MAIN.FNT.
std::filesystem::path data_without_font() {
  const std::filesystem::path dir = lp_test::scratch_dir("player_no_font");
  for (const char* name : {"data.001", "data.002", "data.003", "data.004", "data.005", "data.006"})
    std::filesystem::copy_file(std::filesystem::path(LP_DATA_DIR) / name, dir / name);
  return dir;
}

TEST(PlayerEnding, AFailedEndingStaysWithItsMessageAndAKeyWaitTakesAnyKey) {
  struct Case {
    const char* what;
    bool no_font;
    int fail_allocation;  // -1: none
    bool key_wait;        // the show waits for a key before it ends
    const char* text;
  };
  const Case cases[] = {
      {"MAIN.FNT missing", true, -1, false, "Couldn't open file MAIN.FNT\n"},
      {"back buffer refused", false, 0, true, "ERROR:can't allocate memory..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    player::Settings settings = player_test::show_settings(DEFAULT_START);
    const std::filesystem::path dir = c.no_font ? data_without_font() : std::filesystem::path();
    if (c.no_font) settings.config.data_dir = dir.string();
    std::vector<uint32_t> fail;
    if (c.fail_allocation >= 0) fail.push_back(static_cast<uint32_t>(c.fail_allocation));
    player_test::Session session(settings, fail);
    FakeHost& host = session.host;
    player::Player& p = session.player;
    EXPECT_EQ(p.timeline().status, 1);
    if (c.key_wait) {
      host.on_idle.push_back([&] {
        EXPECT_TRUE(p.state().key_wait);
        EXPECT_FALSE(host.shown.back().osd.visible);
        // The player's keys are off: a host action is not handed out and
        // the key only ends the wait; the window's fullscreen keys still work.
        EXPECT_EQ(p.key(player::KeyPress{Key::s, false}).action, Action::none);
        EXPECT_EQ(p.key(player::KeyPress{Key::f11, false}).action, Action::fullscreen);
      });
    }
    host.on_idle.push_back([&] {
      const player_test::Shown& last = host.shown.back();
      EXPECT_EQ(last.osd.message, "ended with status 1, press any key to close");
      EXPECT_TRUE(last.state.ended);
      // The message the show printed is on the picture, though no retrace showed it.
      ASSERT_TRUE(last.has_picture);
      EXPECT_TRUE(std::any_of(last.rgb.begin(), last.rgb.end(), [](uint8_t v) { return v != 0; }));
      p.key(player::KeyPress{Key::modifier, false});  // a shift alone does not close
    });
    host.on_idle.push_back([&] { p.key(player::KeyPress{Key::right, false}); });
    EXPECT_EQ(p.run(), 1);
    EXPECT_TRUE(host.on_idle.empty());
    EXPECT_EQ(host.text_out, c.text);  // once, though the timeline run printed it too
  }
}

TEST(PlayerEnding, HeldAtTheEndPlayStartsAgainFromPowerOn) {
  player::Settings settings = player_test::show_settings(DEFAULT_START);
  settings.hold_at_end = true;
  player_test::Session session(settings);
  FakeHost& host = session.host;
  player::Player& p = session.player;
  p.command(Command::seek_to(static_cast<uint64_t>(p.timeline().end_ns)));
  host.on_idle.push_back([&] {
    EXPECT_TRUE(p.state().ended);
    EXPECT_EQ(p.state().position_ns, p.timeline().end_ns);
    host.on_present = [&](const player_test::Shown& s) {
      if (s.state.position_ns > 0 && s.state.position_ns < S && !s.state.paused) p.quit();
    };
    p.key(player::KeyPress{Key::space, false});
  });
  EXPECT_EQ(p.run(), 0);
  EXPECT_LT(host.shown.back().state.position_ns, S);
}

// Any seek past the end, playing or paused, holds the last picture paused
// as ended, also where the show's own end closes the host (the window) and
// after the show has ended once; Space then plays from power-on.
TEST(PlayerEnding, ASeekPastTheEndHoldsTheLastPictureAsEnded) {
  for (const bool hold_at_end : {false, true}) {
    SCOPED_TRACE(hold_at_end ? "the page" : "the window");
    player::Settings settings = player_test::show_settings(DEFAULT_START);
    settings.hold_at_end = hold_at_end;
    player_test::Session session(settings);
    FakeHost& host = session.host;
    player::Player& p = session.player;
    const uint64_t end = p.timeline().end_ns;
    const auto expect_ended = [&](const char* after) {
      SCOPED_TRACE(after);
      const player::State st = p.state();
      EXPECT_TRUE(st.ended);
      EXPECT_TRUE(st.paused);
      EXPECT_EQ(st.position_ns, end);
      player::Shot shot;
      EXPECT_TRUE(p.shot(shot));
    };
    // Playing in the Credits, half a minute on.
    p.command(Command::of(Action::toggle_pause));
    p.command(Command::seek_to(static_cast<uint64_t>(at(p, "credits", 20.0))));
    host.on_idle.push_back([&] {
      host.on_present = [&](const player_test::Shown& s) {
        if (s.state.paused) return;
        host.on_present = nullptr;
        p.key(player::KeyPress{Key::up, false});
      };
      p.key(player::KeyPress{Key::space, false});
    });
    host.on_idle.push_back([&] {
      expect_ended("a seek past the end while playing");
      p.command(Command::seek_to(static_cast<uint64_t>(end)));
    });
    host.on_idle.push_back([&] {
      expect_ended("a seek to the end once ended");
      p.command(Command::seek_to(static_cast<uint64_t>(at(p, "credits", 1.0))));
    });
    host.on_idle.push_back([&] { p.key(player::KeyPress{Key::right, false}); });
    host.on_idle.push_back([&] { p.key(player::KeyPress{Key::up, false}); });
    host.on_idle.push_back([&] {
      expect_ended("a seek past the end while paused");
      host.on_present = [&](const player_test::Shown& s) {
        if (s.state.position_ns > 0 && s.state.position_ns < S && !s.state.paused) p.quit();
      };
      p.key(player::KeyPress{Key::space, false});
    });
    EXPECT_EQ(p.run(), 0);
    EXPECT_TRUE(host.on_idle.empty());
    EXPECT_LT(host.shown.back().state.position_ns, S);
  }
}

}  // namespace

namespace {

// Playing, the clock in tenths is rounded up: from A = math+31.55 it never
// reads math 31.5, a time before the picture beside it.
TEST(PlayerHabits, ThePlayingTimeNeverReadsBeforeTheMomentShown) {
  player_test::Session session(player_test::show_settings(DEFAULT_START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  const uint64_t a = at(p, "math", 31.55);
  p.command(Command::of(Action::toggle_pause));
  p.command(Command::seek_to(a));
  int checked = 0;
  host.on_idle.push_back([&] {
    host.on_present = [&](const player_test::Shown& s) {
      if (s.state.paused || s.osd.lines.empty() || checked > 0) return;
      ++checked;
      EXPECT_EQ(s.osd.lines[0], "math 31.6");
      p.quit();
    };
    p.key(press(Key::space));
  });
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(checked, 1);
}

}  // namespace

namespace {

// One rule at the end, whatever led there: a show left alone ends (the
// window closes), but once the player was used, End, a step back and play
// off the end hold the last picture as End alone does; Space there plays
// from power-on.
TEST(PlayerEnding, OnceUsedTheEndHoldsWhateverLedThere) {
  {
    SCOPED_TRACE("left alone");
    player_test::Session session(player_test::show_settings(DEFAULT_START));
    session.host.on_idle.push_back([] { ADD_FAILURE() << "the end held"; });
    EXPECT_EQ(session.player.run(), 0);
    EXPECT_TRUE(session.host.shown.back().state.position_ns > 0);
  }
  player_test::Session session(player_test::show_settings(DEFAULT_START));
  FakeHost& host = session.host;
  player::Player& p = session.player;
  const uint64_t end = p.timeline().end_ns;
  p.key(press(Key::end));
  host.on_idle.push_back([&] { p.key(press(Key::comma)); });
  host.on_idle.push_back([&] {
    EXPECT_LT(p.state().position_ns, end);
    p.key(press(Key::space));  // plays the last picture's frame off the end
  });
  host.on_idle.push_back([&] {
    EXPECT_TRUE(p.state().ended);
    EXPECT_EQ(p.state().position_ns, end);
    host.on_present = [&](const player_test::Shown& s) {
      if (s.state.position_ns > 0 && s.state.position_ns < S && !s.state.paused) p.quit();
    };
    p.key(press(Key::space));
  });
  EXPECT_EQ(p.run(), 0);
  EXPECT_TRUE(host.on_idle.empty());
  EXPECT_LT(host.shown.back().state.position_ns, S);
}

}  // namespace
