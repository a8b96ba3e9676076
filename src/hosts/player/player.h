// SPDX-License-Identifier: MIT
// The player core, shared by the window host and the web host: it runs the
// show on the emulated PC at real-time pace, pauses it, seeks in it and
// steps it scanout by scanout, and tells its host what to show.
//
// Playing at a speed other than 1x paces the same emulated run against a
// host clock that runs faster or slower: every scanout is still emulated
// and, when the host keeps up, shown in order. A loop from A to B seeks
// back to A, exactly as a seek does, when playing passes B.
//
// Seeking relies on the show being deterministic for one calendar start
// time: the core takes that time once, and a seek to T emulates at full
// speed with nothing presented (from where the machine stands, or from
// power-on when T is behind it) until the last scanout at or before T, then
// goes on at real-time pace. The picture after a seek is therefore the one
// a headless run with the same start time shows at T.
//
// Threads: run() and the Host calls it makes happen on one thread (the machine's).
// key(), command(), notice(), quit(), shot(), state() and timeline() may be called
// from any thread, also while run() sleeps in the host; a single-threaded
// host calls them from its event callbacks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosts/player/keys.h"
#include "hosts/player/osd.h"
#include "platform/machine.h"
#include "timeline/timeline.h"

namespace player {

// A host time standing for "until something happens" in Host::sleep_until.
constexpr int64_t FOREVER = INT64_MAX;

// Where the player stands, for the host's title, control bar and address.
struct State {
  uint64_t position_ns = 0;  // the emulated moment the picture shown stands for
  uint32_t scanout = 0;      // number of the scanout shown (0: none yet)
  uint64_t total_ns = 0;     // where the show ends for this start time
  std::string scene;         // playing at position_ns ("start" before the first)
  uint64_t scene_since_ns = 0;
  bool paused = false;
  bool key_wait = false;  // the show waits for a key: the player's keys are off
  bool ended = false;     // the show has ended and the core holds its last picture
  int status = 0;         // the show's exit status once ended
  double speed = 1.0;     // emulated seconds a real second (1/16 .. 4)
  int loop_points = 0;    // 0: no loop; 1: A set; 2: A and B set, looping
  uint64_t loop_a_ns = 0;
  uint64_t loop_b_ns = 0;
};

// What the core hands its host to show.
struct Frame {
  // The picture: the exact 320x200 screen (null before the first scanout).
  // It points into the core and is valid only during Host::present.
  const machine::Scanout* picture = nullptr;
  bool picture_changed = false;  // differs from the picture of the last present
  int64_t due_ns = 0;            // host time at which the picture was due (for its lateness)
  State state;
  Osd osd;  // to draw over the picture, host-side
};

// What the core needs of its host. Called on the thread of Player::run,
// except wake() (any thread) and the calls of the timeline run, which
// happen on the thread that constructs the Player.
class Host {
 public:
  virtual ~Host() = default;
  // The host's monotonic clock in nanoseconds.
  virtual int64_t now_ns() = 0;
  // Sleeps until host time `until_ns` (FOREVER: no time limit), or less
  // once wake() is called: a wake() that comes before the sleep makes it
  // return at once. Never spins.
  virtual void sleep_until(int64_t until_ns) = 0;
  // Ends the current or the next sleep_until; safe from any thread.
  virtual void wake() = 0;
  // Shows a new picture or a new on-screen display.
  virtual void present(const Frame& frame) = 0;
  // The machine runs at full speed (a seek, a step, or catching up after
  // falling behind): called at each retrace start and delay end meanwhile.
  // A single-threaded host gives its event loop a turn here now and then,
  // so that input arrives; the default does nothing.
  virtual void busy() {}
  // The show wrote these bytes to standard output (each byte once, however
  // often a seek replays it).
  virtual void text(const char* bytes, size_t n) {
    (void)bytes;
    (void)n;
  }
  // True to make allocation `index` of `bytes` fail (the hosts' test option).
  virtual bool fail_allocation(uint32_t index, uint32_t bytes) {
    (void)index;
    (void)bytes;
    return false;
  }
};

// How the core runs the show.
struct Settings {
  // Folder of the data files and the start time when given;
  // host_calendar and echo_stdout are not used (see Host::text).
  machine::Config config;
  // Use config.start_time; else the host's calendar seconds at construction.
  bool start_time_given = false;
  // The show: loads its state and plays it (run again for every replay).
  std::function<int()> program;
  // At a normal end, hold the last picture and take commands (a seek or
  // play starts again), instead of returning from run().
  bool hold_at_end = false;
  // When set, also hears the scanouts, scene markers, text, key waits and
  // ends of the played runs (every replay too, not the timeline's run), on
  // the machine's thread before the core: the window host's tests.
  machine::Observer* tap = nullptr;
  // The host makes the timeline elsewhere (the web host: a worker running
  // its own instance of the program) and hands it over with set_timeline():
  // the constructor runs no timeline, the first picture comes at once, and
  // the commands that need the scenes (previous/next scene, a step back)
  // wait for it; a seek needs none and lands exactly meanwhile.
  bool timeline_later = false;
};

// The exact picture shown and the name the recorder would give its shot.
struct Shot {
  std::string name;          // shot-<scene>-<seconds into it>.png
  std::vector<uint8_t> rgb;  // 320x200, 3 bytes a pixel
};

// The core's state and steps, in the player's own units (core.h).
class PlayerCore;

class Player {
 public:
  // Takes the start time and makes the timeline (a run at full speed).
  Player(Host& host, Settings settings);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Plays until quit() (returns 0) or the show's end (returns its status).
  // A non-zero status is held first: the last picture with the message
  // "ended with status N, press any key to close", until a key or quit().
  int run();

  // A key went down. Returns the host action to do now (screenshot,
  // fullscreen, integer scale, quit), or Action::none; the core does the
  // rest itself. During a key wait of the show and the hold of a failed
  // ending any key but F11/Alt+Enter only ends the wait.
  Command key(KeyPress press);
  // Does a command of the player's own (a control of the page: seek_to, ...).
  void command(Command command);
  // Shows `text` along the bottom of the display for about 2 s (the path
  // of a screenshot just written).
  void notice(const std::string& text);
  // Ends run() at the next platform call (the window closes).
  void quit();
  // The timeline, made elsewhere for this start time (Settings::timeline_later).
  void set_timeline(const Timeline& timeline);

  // The picture shown and its shot's name; false before the first picture.
  bool shot(Shot& shot) const;
  // Where the player stands.
  State state() const;
  // The calendar seconds at power-on of every run of this player.
  uint32_t start_time() const;
  // Scene starts and the end for this start time (with timeline_later,
  // empty until set_timeline(), and to be read on the machine's thread).
  const Timeline& timeline() const;

 private:
  std::unique_ptr<PlayerCore> core_;
};

}  // namespace player
