// SPDX-License-Identifier: MIT
// The player core's state and its steps, for the units of lp_player alone
// (hosts see player.h): player.cpp takes the inputs from any thread,
// playback.cpp runs the machine as its observer (seeks, steps, presents),
// pacing.cpp holds real time against emulated time at the speed,
// loops.cpp the loop points, commands.cpp the one table of actions with
// their behaviour and their message, display.cpp what the display says.
// Everything below runs on the machine's thread unless it says otherwise.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/player/player.h"
#include "platform/machine.h"

namespace player {

// How long the on-screen display and a message stay after a key.
constexpr int64_t OSD_SHOW_NS = 2000000000;

// A screen kept by the core: what a scanout showed.
struct Picture {
  bool valid = false;
  uint32_t number = 0;
  uint64_t time_ns = 0;
  uint8_t mask = 0;
  uint8_t memory[FRAME_BYTES];
  uint8_t dac[DAC_BYTES];
  // The DAC of the scanout before (for the palette panel's marks); all of
  // `dac` when there was none.
  uint8_t dac_before[DAC_BYTES];

  // Keeps scanout `s`, with `before` (null: none) as the DAC before it.
  void take(const machine::Scanout& s, const uint8_t* before) {
    valid = true;
    number = s.number;
    time_ns = s.time_ns;
    mask = s.mask;
    std::memcpy(memory, s.memory, FRAME_BYTES);
    std::memcpy(dac, s.dac, DAC_BYTES);
    std::memcpy(dac_before, before != nullptr ? before : s.dac, DAC_BYTES);
  }
  // True when `o` shows the same screen.
  bool same_screen(const Picture& o) const {
    return valid == o.valid &&
           (!valid || (mask == o.mask && std::memcmp(memory, o.memory, FRAME_BYTES) == 0 &&
                       std::memcmp(dac, o.dac, DAC_BYTES) == 0));
  }
  // The picture as a scanout.
  machine::Scanout view() const { return machine::Scanout{number, time_ns, memory, dac, mask}; }
};

// One input from the host, in the order it came.
struct Input {
  bool is_key = false;
  KeyPress press;
  Command command;
  bool notice = false;  // `text` is a notice for the display
  std::string text;
};

// What the machine does between two paces.
enum class Mode : uint8_t {
  play,   // real-time pace
  pause,  // the machine waits in pace
  seek,   // full speed, nothing shown, up to target_ns
  step,   // full speed up to the next scanout, then pause
  ended,  // the program ended; its last picture stays
};

// What `.` says at the last picture, where nothing comes after it.
constexpr const char* LAST_PICTURE = "the last picture: the show ends here";

// A speed as the display says it: 0.25x, 1.1x, 0.0625x.
std::string speed_text(double speed);

class PlayerCore final : public machine::Observer {
 public:
  PlayerCore(Host& host, Settings settings);

  // --- any thread (player.cpp) ---

  // Queues an input and wakes the machine's thread.
  void post(const Input& input);
  // Hands over a timeline made elsewhere (kept apart from the inputs: a key wait drops those).
  void offer_timeline(const Timeline& timeline);
  // Ends run() at the next platform call.
  void request_quit();
  // A key wait or a failed ending: keys only end it.
  bool holding() const { return holding_.load(); }
  // The key list is shown.
  bool help_shown() const { return help_.load(); }
  // The picture shown and its shot's name; false before the first.
  bool shot(Shot& out) const;
  // Where the player stands.
  State state() const;
  // The calendar seconds at power-on.
  uint32_t start_time() const { return start_time_; }
  // The timeline (see Player::timeline).
  const Timeline& timeline() const { return timeline_; }

  // --- the machine's thread: the run and the observer (playback.cpp) ---

  // Plays (Player::run).
  int run();
  void scanout(const machine::Scanout& s) override;
  void pace(uint64_t time_ns) override;
  void key_wait() override;
  bool quit_requested() override { return unwinding(); }
  void scene(uint64_t time_ns, const char* name) override;
  void text(uint64_t time_ns, const char* bytes, size_t n) override;
  bool fail_allocation(uint32_t index, uint32_t bytes) override {
    return host_.fail_allocation(index, bytes);
  }
  void end(uint64_t time_ns, int status) override;

  // The run is to end (a replay from power-on or quit()): the machine
  // looks at the request only after the events of its current advance, so
  // the retraces of a long delay that come meanwhile belong to a run that
  // no longer counts and must move neither the seek nor the picture.
  bool unwinding() const { return restart_ || quit_.load(std::memory_order_relaxed); }
  // Goes to emulated time `target` (at most the end): on from where the
  // machine stands when the target lies ahead, else from power-on.
  void seek(uint64_t target, bool paused_after);
  // Presents the held picture when `take_held`, else the one shown, with
  // the display as it is now.
  void show(int64_t due, bool take_held);
  // Says `text` along the bottom of the display for a while, at once.
  void say(const std::string& text);
  // The scene's index and name as a message ("scene 3/8 geography", "start").
  std::string scene_message(uint64_t time_ns) const;

  // --- pacing and speed (pacing.cpp) ---

  // The player's position as the user sees it.
  uint64_t position(int64_t now) const;
  // Paused, stepping, held at the end, or seeking to land paused.
  bool paused_now() const;
  // Emulated time `emulated_ns` stands at host time `host_ns` while
  // playing; from there the host clock runs at the speed.
  void anchor(uint64_t emulated_ns, int64_t host_ns);
  // The host time at which emulated time `time_ns` is due while playing.
  int64_t due_of(uint64_t time_ns) const;
  // Takes the new speed (within the limits) from the position `here` on.
  void set_speed(double speed, uint64_t here, int64_t now);

  // --- loops (loops.cpp) ---

  // Loops from `a_ns` to `b_ns`.
  void set_loop(uint64_t a_ns, uint64_t b_ns);
  // Playing goes back to A once past B.
  bool loop_armed() const;
  // `l` at `here`: sets A, then B, then clears the loop; returns the message.
  std::string loop_point(uint64_t here);
  // `L`: loops the whole show, or stops; returns the message.
  std::string loop_show();

  // --- commands (commands.cpp) ---

  // Does the inputs queued since the last call.
  void take_inputs();
  // Does `c`; `by_key` when a key asked for it (then its message shows).
  void do_command(const Command& c, bool by_key);

  // --- the display (display.cpp) ---

  // What the display shows for state `s` at host time `now`.
  Osd make_osd(const State& s, int64_t now) const;
  // The key list and the palette panel, when asked for.
  void add_study(Osd& osd, const State& s) const;

  Host& host_;
  Settings settings_;
  const uint32_t start_time_;
  Timeline timeline_;
  bool timeline_known_ = false;
  std::vector<Command> waiting_;  // commands waiting for the timeline

  // Inputs, from any thread.
  std::mutex queue_lock_;
  std::deque<Input> queue_;
  std::unique_ptr<Timeline> incoming_;  // a timeline made elsewhere, not taken yet
  std::atomic<bool> queued_{false};
  std::atomic<bool> quit_{false};
  std::atomic<bool> holding_{false};  // a key wait or a failed ending: keys only end it

  // The picture shown and the state, read by other threads under the lock.
  mutable std::mutex shown_lock_;
  Picture shown_;
  uint32_t shown_since_ = 0;     // the first scanout of the picture shown ...
  uint64_t shown_since_ns_ = 0;  // ... and its time
  State state_;

  // The machine's thread alone.
  Mode mode_ = Mode::play;
  uint64_t target_ns_ = 0;  // of the seek
  bool paused_after_ = false;
  uint32_t target_picture_ = 0;  // the retrace of the target's picture
  bool first_picture_ = false;   // that picture is the first at or after the target
  bool to_end_ = false;          // the seek goes to the end: held there as ended
  bool restart_ = false;         // unwind the run and seek to target_ns from power-on
  int64_t origin_ns_ = 0;        // host time standing for emulated time anchor_ns while playing
  uint64_t anchor_ns_ = 0;
  double speed_ = 1.0;   // emulated seconds a host second
  int loop_points_ = 0;  // as State::loop_points
  uint64_t loop_a_ns_ = 0;
  uint64_t loop_b_ns_ = 0;
  uint64_t position_ns_ = 0;       // the position while not playing
  uint64_t machine_ns_ = 0;        // emulated time of the last pace
  Picture held_;                   // the newest scanout kept
  bool pending_ = false;           // held is not shown yet
  int64_t osd_until_ = 0;          // host time until which the display stays after a key
  std::string notice_;             // a message (a key's, a host's notice) ...
  int64_t notice_until_ = 0;       // ... shown until then
  bool used_ = false;              // a key or a control asked for something: the end holds
  bool pointer_away_ = false;      // the pointer left the picture
  bool palette_ = false;           // the palette panel is shown
  int pointed_ = -1;               // the palette entry the pointer is on
  std::atomic<bool> help_{false};  // the key list is shown (read by key() too)
  int help_page_ = 0;              // the key list's page shown (osd.cpp takes it modulo the pages)
  uint8_t last_dac_[DAC_BYTES] = {};  // the DAC of the run's latest scanout ...
  bool last_dac_valid_ = false;       // ... once there was one
  bool key_wait_ = false;
  bool failed_ = false;
  int status_ = 0;
  Osd osd_shown_;
  bool presented_once_ = false;
  uint64_t run_text_ = 0;      // bytes this run wrote
  uint64_t text_written_ = 0;  // bytes handed to the host

 private:
  void finish_seek();
  void take_display_memory();
  const uint8_t* dac_before() const { return last_dac_valid_ ? last_dac_ : nullptr; }
  void remember_dac(const machine::Scanout& s);
  State make_state(int64_t now) const;
  void show_osd_if_changed(int64_t now);
  void drop_inputs();
  void wait_for_key();
  void hold_failure(int status);
  bool hold_end();
  void take_timeline(const Timeline& timeline);
  int64_t display_changes_at(int64_t now) const;
};

}  // namespace player
