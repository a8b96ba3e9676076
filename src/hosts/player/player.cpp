// SPDX-License-Identifier: MIT
// The player core: the machine runs as the observer of this unit, which
// paces it against the host's clock, holds it still while paused, and
// unwinds and restarts it (through the observer's quit request) when a
// seek or a step goes back in time.
#include "hosts/player/player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "platform/machine.h"
#include "platform/scanout_rgb.h"

namespace player {

namespace {

// How long the on-screen display stays after a key.
constexpr int64_t OSD_SHOW_NS = 2000000000;
// Page Up this early in a scene goes to the scene before.
constexpr uint64_t SCENE_BACK_NS = 2000000000;
// The mode 13h number the machine reports while pictures are sent.
constexpr uint8_t MODE_320x200 = 0x13;
// The speeds the player plays at, as mpv's limits go: 1/16x to 4x.
constexpr double SPEED_MIN = 1.0 / 16.0;
constexpr double SPEED_MAX = 4.0;
constexpr double BILLION = 1e9;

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

  void take(const machine::Scanout& s, const uint8_t* before) {
    valid = true;
    number = s.number;
    time_ns = s.time_ns;
    mask = s.mask;
    std::memcpy(memory, s.memory, FRAME_BYTES);
    std::memcpy(dac, s.dac, DAC_BYTES);
    std::memcpy(dac_before, before != nullptr ? before : s.dac, DAC_BYTES);
  }
  bool same_screen(const Picture& o) const {
    return valid == o.valid &&
           (!valid || (mask == o.mask && std::memcmp(memory, o.memory, FRAME_BYTES) == 0 &&
                       std::memcmp(dac, o.dac, DAC_BYTES) == 0));
  }
  machine::Scanout view() const { return machine::Scanout{number, time_ns, memory, dac, mask}; }
};

// Timer ticks from power-on up to `time_ns` (tick 1 is the first after power-on).
uint64_t ticks_at(uint64_t time_ns) {
  const double period_ns =
      1e9 * static_cast<double>(machine::PIT_DIVISOR) / static_cast<double>(machine::PIT_HZ);
  uint64_t n = static_cast<uint64_t>(static_cast<double>(time_ns) / period_ns);
  while (n > 0 && machine::tick_ns(n) > time_ns) --n;
  while (machine::tick_ns(n + 1) <= time_ns) ++n;
  return n;
}

// "+5 s", "-0.5 s": a relative seek as the display says it.
std::string signed_seconds(int64_t ns) {
  const uint64_t magnitude = static_cast<uint64_t>(ns < 0 ? -ns : ns);
  std::string text = format_seconds(magnitude, 3);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return (ns < 0 ? "-" : "+") + text + " s";
}

// One input from the host, in the order it came.
struct Input {
  bool is_key = false;
  KeyPress press;
  Command command;
  bool notice = false;  // `text` is a notice for the display
  std::string text;
};

// A speed as the display says it: 0.25x, 1.1x, 0.0625x.
std::string speed_text(double speed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3gx", speed);
  return text;
}

// Commands that need the scenes and the first picture's number, or the end.
bool needs_timeline(Action action) {
  return action == Action::previous_scene || action == Action::next_scene ||
         action == Action::step_back || action == Action::seek_percent ||
         action == Action::seek_end || action == Action::loop_show || action == Action::set_loop;
}

// Keys that end a key wait of the show: not a modifier alone, and not the
// window's fullscreen keys, which keep their meaning there.
bool ends_wait(KeyPress press) {
  return press.key != Key::modifier && !is_window_fullscreen_key(press);
}

}  // namespace

class Player::Core final : public machine::Observer {
 public:
  Core(Host& host, Settings settings)
      : host_(host),
        settings_(std::move(settings)),
        start_time_(settings_.start_time_given ? settings_.config.start_time
                                               : static_cast<uint32_t>(std::time(nullptr))) {
    settings_.config.start_time = start_time_;
    settings_.config.host_calendar = false;
    settings_.config.echo_stdout = false;
    if (settings_.timeline_later) return;
    timeline_ = make_timeline(
        settings_.config, settings_.program,
        [this](uint32_t index, uint32_t bytes) { return host_.fail_allocation(index, bytes); });
    timeline_known_ = true;
  }

  // --- any thread ---

  void post(const Input& input) {
    {
      std::lock_guard<std::mutex> hold(queue_lock_);
      queue_.push_back(input);
      queued_.store(true);
    }
    host_.wake();
  }
  // Kept apart from the inputs: a key wait drops those, not this.
  void offer_timeline(const Timeline& timeline) {
    {
      std::lock_guard<std::mutex> hold(queue_lock_);
      incoming_ = std::make_unique<Timeline>(timeline);
      queued_.store(true);
    }
    host_.wake();
  }
  void request_quit() {
    quit_.store(true);
    host_.wake();
  }
  bool holding() const { return holding_.load(); }
  bool help_shown() const { return help_.load(); }
  bool shot(Shot& out) const {
    std::lock_guard<std::mutex> hold(shown_lock_);
    // (timeline_ changes under this lock too, once, with set_timeline.)
    if (!shown_.valid) return false;
    // The position names the picture shown; should they ever part, the
    // picture's own moment does.
    const uint64_t named = picture_retrace(timeline_, state_.position_ns) == shown_.number
                               ? state_.position_ns
                               : shown_.time_ns;
    out.name = shot_name(timeline_, named);
    out.rgb.resize(FRAME_BYTES * 3);
    machine::scanout_to_rgb(shown_.view(), out.rgb.data());
    return true;
  }
  State state() const {
    std::lock_guard<std::mutex> hold(shown_lock_);
    return state_;
  }
  uint32_t start_time() const { return start_time_; }
  const Timeline& timeline() const { return timeline_; }

  // --- the machine's thread ---

  int run() {
    mode_ = Mode::play;
    anchor(0, host_.now_ns());
    for (;;) {
      restart_ = false;
      held_.valid = false;
      pending_ = false;
      run_text_ = 0;
      machine_ns_ = 0;
      last_dac_valid_ = false;
      if (mode_ == Mode::play) anchor(0, host_.now_ns());
      to_end_ = mode_ == Mode::seek && to_end_;
      const int status = machine::run(settings_.config, *this, settings_.program);
      if (quit_.load()) return 0;
      if (restart_) continue;
      if (status == 0 && mode_ == Mode::play && loop_armed()) {
        // The loop's B lies at or past the end: the end goes back to A.
        seek(loop_a_ns_, false);
        continue;
      }
      if (status != 0) {
        hold_failure(status);
        return status;
      }
      // Paused at the end (End, or a step past the last picture) the last picture stays too.
      if (!(settings_.hold_at_end || to_end_ || paused_now()) || !hold_end())
        return quit_.load() ? 0 : status;
    }
  }

  // machine::Observer

  void scanout(const machine::Scanout& s) override {
    if (settings_.tap != nullptr) settings_.tap->scanout(s);
    if (unwinding()) return;
    if (mode_ == Mode::seek) {
      if (first_picture_ && s.time_ns >= target_ns_) {
        // The moment's picture is the first one at or after it.
        held_.take(s, dac_before());
        pending_ = true;
        remember_dac(s);
        finish_seek();
        return;
      }
      if (s.time_ns <= target_ns_) {
        // Only the last scanout at or before the target is kept: copying
        // each one would cost more than emulating the show.
        if (machine::retrace_start_ns(uint64_t{s.number} + 1) > target_ns_) {
          held_.take(s, dac_before());
          pending_ = true;
        }
        remember_dac(s);
        return;
      }
      finish_seek();
    }
    held_.take(s, dac_before());
    pending_ = true;
    remember_dac(s);
  }

  void pace(uint64_t time_ns) override {
    if (unwinding()) return;
    machine_ns_ = time_ns;
    bool behind = false;
    int64_t due = 0;
    for (;;) {
      if (queued_.load()) take_inputs();
      if (unwinding()) return;
      if (mode_ == Mode::seek) {
        // A seek to the end goes on to the program's end (end() finishes it);
        // one to a first picture waits for it one retrace on (VGA out of
        // mode 13h: none comes, and the screen as it is stays).
        if (time_ns < target_ns_ || to_end_ ||
            (first_picture_ && time_ns <= machine::retrace_start_ns(target_picture_))) {
          host_.busy();
          return;
        }
        finish_seek();
        continue;
      }
      if (mode_ == Mode::step) {
        if (!pending_) {
          host_.busy();
          return;  // on to the next scanout
        }
        position_ns_ = held_.time_ns;
        mode_ = Mode::pause;
        show(host_.now_ns(), true);
        continue;
      }
      if (mode_ == Mode::pause) {
        show(host_.now_ns(), false);
        host_.sleep_until(FOREVER);
        continue;
      }
      // Playing: wait for the retrace's time on the host clock; past the
      // loop's B, for B's time, and then back to A.
      const int64_t now = host_.now_ns();
      const bool past_loop = loop_armed() && time_ns > loop_b_ns_;
      due = due_of(past_loop ? loop_b_ns_ : time_ns);
      if (now >= due) {
        if (past_loop) {
          seek(loop_a_ns_, false);
          return;
        }
        behind = true;
        break;
      }
      // Nothing new can be seen before the next retrace: the end of a
      // delay goes on without waiting, and the next retrace, at most a
      // frame on, waits for both. A scene that paces each frame with a
      // delay then wakes the host once a picture instead of twice.
      if (time_ns != machine::retrace_start_ns(machine::scanout_count())) return;
      show_osd_if_changed(now);
      host_.sleep_until(due);
    }
    position_ns_ = time_ns;
    if (pending_) {
      show(due, true);
    } else {
      show_osd_if_changed(host_.now_ns());
    }
    if (behind) host_.busy();
  }

  // The show waits for a key: the screen as it stands (what the show just
  // printed may not have been scanned out yet), the player's keys off, and
  // the emulated clock standing until any key.
  void key_wait() override {
    if (settings_.tap != nullptr) settings_.tap->key_wait();
    if (unwinding()) return;
    if (mode_ == Mode::seek) {
      first_picture_ = to_end_ = false;
      position_ns_ = machine::now_ns();
      mode_ = paused_after_ ? Mode::pause : Mode::play;
    }
    take_display_memory();
    drop_inputs();
    holding_.store(true);
    key_wait_ = true;
    show(host_.now_ns(), true);
    wait_for_key();
    key_wait_ = false;
    holding_.store(false);
    anchor(machine::now_ns(), host_.now_ns());
    position_ns_ = machine::now_ns();
    show(host_.now_ns(), false);
  }

  bool quit_requested() override { return unwinding(); }

  void scene(uint64_t time_ns, const char* name) override {
    if (settings_.tap != nullptr) settings_.tap->scene(time_ns, name);
  }

  void text(uint64_t time_ns, const char* bytes, size_t n) override {
    if (settings_.tap != nullptr) settings_.tap->text(time_ns, bytes, n);
    // Every run writes the same bytes in the same order: only those beyond
    // what an earlier run wrote are new.
    const uint64_t before = run_text_;
    run_text_ += n;
    if (run_text_ <= text_written_) return;
    const size_t skip = static_cast<size_t>(std::max(before, text_written_) - before);
    host_.text(bytes + skip, n - skip);
    text_written_ = run_text_;
  }

  bool fail_allocation(uint32_t index, uint32_t bytes) override {
    return host_.fail_allocation(index, bytes);
  }

  void end(uint64_t time_ns, int status) override {
    if (settings_.tap != nullptr) settings_.tap->end(time_ns, status);
    if (unwinding()) return;  // unwound by the player itself
    if (mode_ == Mode::seek) finish_seek();
    position_ns_ = time_ns;
    status_ = status;
    // A failed ending leaves its message in display memory, maybe not yet
    // scanned out: the screen stays as a DOS screen would.
    if (status != 0) take_display_memory();
  }

 private:
  enum class Mode : uint8_t {
    play,   // real-time pace
    pause,  // the machine waits in pace
    seek,   // full speed, nothing shown, up to target_ns_
    step,   // full speed up to the next scanout, then pause
    ended,  // the program ended; its last picture stays
  };

  // The run is to end (a replay from power-on or quit()): the machine
  // looks at the request only after the events of its current advance, so
  // the retraces of a long delay that come meanwhile belong to a run that
  // no longer counts and must move neither the seek nor the picture.
  bool unwinding() const { return restart_ || quit_.load(std::memory_order_relaxed); }

  // The player's position as the user sees it.
  uint64_t position(int64_t now) const {
    switch (mode_) {
      case Mode::play: {
        int64_t p = now - origin_ns_;
        if (speed_ != 1.0) p = std::llround(static_cast<double>(p) * speed_);
        p += static_cast<int64_t>(anchor_ns_);
        return std::clamp<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(p, 0)),
                                    std::min(shown_.valid ? shown_.time_ns : 0, machine_ns_),
                                    machine_ns_);
      }
      case Mode::seek:
        return target_ns_;
      default:
        return position_ns_;
    }
  }
  bool paused_now() const {
    return mode_ == Mode::pause || mode_ == Mode::step || mode_ == Mode::ended ||
           (mode_ == Mode::seek && paused_after_);
  }

  void take_inputs() {
    std::deque<Input> inputs;
    std::unique_ptr<Timeline> timeline;
    {
      std::lock_guard<std::mutex> hold(queue_lock_);
      inputs.swap(queue_);
      timeline.swap(incoming_);
      queued_.store(false);
    }
    if (timeline != nullptr) take_timeline(*timeline);
    for (const Input& in : inputs) {
      if (in.notice) {
        say(in.text);
        continue;
      }
      // A key brings back what the pointer's leaving hid.
      if (in.is_key) pointer_away_ = false;
      if (in.is_key && help_.load()) {
        // Any key closes the key list, and does nothing else.
        help_.store(false);
        show(host_.now_ns(), false);
        continue;
      }
      const Command c = in.is_key ? command_for_key(in.press) : in.command;
      if (c.action == Action::none) continue;
      if (in.is_key && in.press.repeat && !repeats(c.action)) continue;
      if (in.is_key) osd_until_ = host_.now_ns() + OSD_SHOW_NS;
      if (is_host_action(c.action)) continue;
      if (!timeline_known_ && needs_timeline(c.action)) {
        waiting_.push_back(c);
      } else {
        do_command(c);
        if (in.is_key) say(c);
      }
    }
  }

  // Says briefly on the display what the key just did.
  void say(const Command& c) {
    std::string text;
    switch (c.action) {
      case Action::toggle_pause:
        text = paused_now() ? "pause" : "play";
        break;
      case Action::seek_by:
        text = signed_seconds(c.amount_ns);
        break;
      case Action::seek_percent:
        text = std::to_string(c.amount_ns) + " %";
        break;
      case Action::seek_end:
        text = "the end " + moment_text(timeline_, target_ns_);
        break;
      case Action::previous_scene:
      case Action::next_scene: {
        const int i = scene_index_at(timeline_, mode_ == Mode::seek ? target_ns_ : position_ns_);
        if (i < 0) {
          text = "start";
        } else {
          text = "scene " + std::to_string(i + 1) + "/" + std::to_string(timeline_.scenes.size()) +
                 " " + timeline_.scenes[static_cast<size_t>(i)].name;
        }
        break;
      }
      case Action::step_back:
        text = "-1 picture";
        break;
      case Action::step_forward:
        text = "+1 picture";
        break;
      case Action::restart:
        text = "from power-on";
        break;
      case Action::time_bar:
        if (!paused_now()) text = time_bar_ ? "time shown" : "time hidden";
        break;
      case Action::palette:
        text = palette_ ? "palette on" : "palette off";
        break;
      default:
        break;
    }
    if (text.empty()) return;
    notice_ = text;
    notice_until_ = host_.now_ns() + OSD_SHOW_NS;
    // A seek or a step presents its picture with the message when it lands.
    if (mode_ != Mode::seek && mode_ != Mode::step) show(host_.now_ns(), false);
  }

  // The timeline made elsewhere has come: the commands that waited for it
  // are done now, in their order.
  void take_timeline(const Timeline& timeline) {
    {
      std::lock_guard<std::mutex> hold(shown_lock_);
      timeline_ = timeline;
      timeline_known_ = true;
    }
    if (mode_ == Mode::ended) position_ns_ = timeline_.end_ns;
    std::vector<Command> waiting;
    waiting.swap(waiting_);
    // A key wait has dropped the inputs given before it: these too.
    if (holding_.load()) waiting.clear();
    for (const Command& c : waiting) do_command(c);
    show(host_.now_ns(), false);
  }

  void do_command(const Command& c) {
    const int64_t now = host_.now_ns();
    const uint64_t here = position(now);
    switch (c.action) {
      case Action::toggle_pause:
        if (mode_ == Mode::ended) {
          seek(0, false);
        } else if (mode_ == Mode::seek) {
          paused_after_ = !paused_after_;
        } else if (mode_ == Mode::play) {
          position_ns_ = here;
          mode_ = Mode::pause;
        } else {
          anchor(position_ns_, now);
          mode_ = Mode::play;
          clean_ = false;
        }
        show(now, false);
        break;
      case Action::seek_by: {
        const int64_t t = static_cast<int64_t>(here) + c.amount_ns;
        seek(t < 0 ? 0 : static_cast<uint64_t>(t), paused_now());
        break;
      }
      case Action::seek_to:
        seek(c.amount_ns < 0 ? 0 : static_cast<uint64_t>(c.amount_ns), paused_now());
        break;
      case Action::previous_scene: {
        const int i = scene_index_at(timeline_, here);
        uint64_t t = 0;
        if (i >= 0) {
          const uint64_t start = timeline_.scenes[static_cast<size_t>(i)].time_ns;
          t = start;
          if (here - start < SCENE_BACK_NS)
            t = i > 0 ? timeline_.scenes[static_cast<size_t>(i - 1)].time_ns : 0;
        }
        seek(t, paused_now());
        break;
      }
      case Action::next_scene:
        for (const SceneStart& s : timeline_.scenes) {
          if (s.time_ns <= here) continue;
          seek(s.time_ns, paused_now());
          break;
        }
        break;
      case Action::step_back: {
        const uint32_t n = mode_ == Mode::seek ? retrace_at_or_before(target_ns_) : shown_.number;
        if (!timeline_.any_scanout || n <= timeline_.first_scanout) break;
        if (mode_ != Mode::seek && !shown_.valid) break;
        seek(machine::retrace_start_ns(n - 1), true);
        break;
      }
      case Action::step_forward:
        if (mode_ == Mode::ended) break;
        if (mode_ == Mode::seek) {
          paused_after_ = true;
        } else {
          mode_ = Mode::step;
        }
        break;
      case Action::restart:
        // From power-on, paused or playing as before (held at the end: paused).
        seek(0, paused_now());
        break;
      case Action::time_bar:
        // Paused, the key hides the display for a clean picture; playing, it keeps the time shown.
        if (paused_now()) {
          clean_ = !clean_;
        } else {
          time_bar_ = !time_bar_;
        }
        show(now, false);
        break;
      case Action::seek_percent: {
        const uint64_t percent = static_cast<uint64_t>(std::clamp<int64_t>(c.amount_ns, 0, 100));
        seek(timeline_.end_ns / 100 * percent, paused_now());
        break;
      }
      case Action::seek_end:
        // The show's end, paused, so that its last picture stays.
        seek(timeline_.end_ns, true);
        break;
      case Action::help:
        help_.store(!help_.load());
        show(now, false);
        break;
      case Action::palette:
        palette_ = !palette_;
        show(now, false);
        break;
      case Action::point_swatch:
        pointed_ = static_cast<int>(std::clamp<int64_t>(c.amount_ns, -1, 255));
        if (palette_) show(now, false);
        break;
      case Action::show_display:
        osd_until_ = now + OSD_SHOW_NS;
        pointer_away_ = false;
        show(now, false);
        break;
      case Action::pointer_away:
        pointer_away_ = c.amount_ns != 0;
        show(now, false);
        break;
      case Action::speed_times:
      case Action::speed_set:
        set_speed(c.action == Action::speed_set
                      ? (c.amount_ns > 0 ? static_cast<double>(c.amount_ns) / BILLION : 1.0)
                      : speed_ * static_cast<double>(c.amount_ns) / BILLION,
                  here, now);
        break;
      case Action::loop_point:
        if (loop_points_ == 0) {
          loop_a_ns_ = here;
          loop_points_ = 1;
          say("loop A " + moment_text(timeline_, here));
        } else if (loop_points_ == 1 && here != loop_a_ns_) {
          set_loop(std::min(loop_a_ns_, here), std::max(loop_a_ns_, here));
          say("loop B " + moment_text(timeline_, here));
        } else if (loop_points_ == 2) {
          loop_points_ = 0;
          say("loop off");
        }
        break;
      case Action::loop_show:
        if (loop_points_ == 2 && loop_a_ns_ == 0 && loop_b_ns_ == timeline_.end_ns) {
          loop_points_ = 0;
          say("loop off");
        } else {
          set_loop(0, timeline_.end_ns);
          say("loop the whole show");
        }
        break;
      case Action::set_loop:
        if (c.amount_ns >= 0 && c.until_ns > c.amount_ns) {
          set_loop(static_cast<uint64_t>(c.amount_ns),
                   std::min(static_cast<uint64_t>(c.until_ns), timeline_.end_ns));
        } else {
          loop_points_ = 0;
        }
        show(now, false);
        break;
      default:
        break;
    }
  }

  // Emulated time `emulated_ns` stands at host time `host_ns` while
  // playing; from there the host clock runs at the speed.
  void anchor(uint64_t emulated_ns, int64_t host_ns) {
    anchor_ns_ = emulated_ns;
    origin_ns_ = host_ns;
  }

  // The host time at which emulated time `time_ns` is due while playing
  // (exact in whole nanoseconds at 1x).
  int64_t due_of(uint64_t time_ns) const {
    int64_t d = static_cast<int64_t>(time_ns) - static_cast<int64_t>(anchor_ns_);
    if (speed_ != 1.0) d = std::llround(static_cast<double>(d) / speed_);
    return origin_ns_ + d;
  }

  // Takes the new speed (within the limits, a millionth's rounding away
  // from the steps' sums) from the position `here` on.
  void set_speed(double speed, uint64_t here, int64_t now) {
    speed = std::clamp(std::round(speed * 1e6) / 1e6, SPEED_MIN, SPEED_MAX);
    if (mode_ == Mode::play) anchor(here, now);
    speed_ = speed;
    say("speed " + speed_text(speed_));
  }

  void set_loop(uint64_t a_ns, uint64_t b_ns) {
    loop_a_ns_ = a_ns;
    loop_b_ns_ = b_ns;
    loop_points_ = 2;
  }

  // Playing goes back to A once past B: a loop is set and playing started
  // at or before B (after a seek past B the show plays on).
  bool loop_armed() const { return loop_points_ == 2 && anchor_ns_ <= loop_b_ns_; }

  // Says `text` along the bottom of the display for a while.
  void say(const std::string& text) {
    notice_ = text;
    notice_until_ = host_.now_ns() + OSD_SHOW_NS;
    show(host_.now_ns(), false);
  }

  // Goes to emulated time `target` (at most the end): on from where the
  // machine stands when the target lies ahead, else from power-on.
  void seek(uint64_t target, bool paused_after) {
    // (Without the timeline yet, a seek beyond the end stops at the end by itself.)
    target_ns_ = timeline_known_ ? std::min(target, timeline_.end_ns) : target;
    paused_after_ = paused_after;
    // At the end the last picture is held paused, as after the show ended.
    to_end_ = timeline_known_ && target_ns_ == timeline_.end_ns;
    target_picture_ = picture_retrace(timeline_, target_ns_);
    first_picture_ = !to_end_ && target_picture_ != retrace_at_or_before(target_ns_);
    if (mode_ == Mode::ended || target_ns_ < machine_ns_) restart_ = true;
    mode_ = Mode::seek;
  }

  // The seek has reached its target: the picture held is the one a straight
  // run shows there, and real time goes on from the target.
  void finish_seek() {
    first_picture_ = false;
    position_ns_ = target_ns_;
    // The machine has passed the target (it tells of a scanout or a pace
    // beyond it) even before its next pace says so.
    machine_ns_ = std::max(machine_ns_, target_ns_);
    mode_ = paused_after_ ? Mode::pause : Mode::play;
    const int64_t now = host_.now_ns();
    anchor(target_ns_, now);
    show(now, true);
  }

  void take_display_memory() {
    if (machine::video_mode() != MODE_320x200) return;
    const machine::Scanout now{machine::scanout_count(), machine::now_ns(),
                               machine::display_memory(), machine::dac(), machine::pixel_mask()};
    held_.take(now, dac_before());
    pending_ = true;
  }

  // The DAC of the scanout before the one being taken (null before the first).
  const uint8_t* dac_before() const { return last_dac_valid_ ? last_dac_ : nullptr; }
  // Kept for every scanout: 768 bytes, next to nothing beside emulating a frame.
  void remember_dac(const machine::Scanout& s) {
    std::memcpy(last_dac_, s.dac, DAC_BYTES);
    last_dac_valid_ = true;
  }

  State make_state(int64_t now) const {
    State s;
    s.position_ns = position(now);
    s.scanout = shown_.valid ? shown_.number : 0;
    s.total_ns = timeline_.end_ns;
    s.scene = scene_at(timeline_, s.position_ns, s.scene_since_ns);
    s.paused = paused_now();
    s.key_wait = key_wait_;
    s.ended = mode_ == Mode::ended || failed_;
    s.status = status_;
    s.speed = speed_;
    s.loop_points = loop_points_;
    s.loop_a_ns = loop_a_ns_;
    s.loop_b_ns = loop_b_ns_;
    return s;
  }

  Osd make_osd(const State& s, int64_t now) const {
    Osd osd;
    if (failed_) {
      osd.visible = true;
      osd.message = "ended with status " + std::to_string(s.status) + ", press any key to close";
      return osd;
    }
    if (now < notice_until_) osd.message = notice_;
    if (!s.key_wait) add_study(osd, s);
    // Paused, `o` or the pointer gone hides the time and its bar: the picture is seen clean.
    const bool hidden = s.paused && (clean_ || pointer_away_);
    osd.visible = !s.key_wait && !hidden && (s.paused || s.ended || time_bar_ || now < osd_until_);
    if (!osd.visible) {
      osd.visible = !osd.message.empty() || !osd.help.empty() || !osd.palette_dac.empty();
      return osd;
    }
    // Paused, the moment as every program writes it (each frame step shows
    // its own); playing, a running clock in tenths.
    if (s.paused || s.ended) {
      const MomentName name = name_moment(timeline_, s.position_ns);
      osd.lines.push_back((name.scene.empty() ? s.scene : name.scene) + " " + name.seconds);
    } else {
      osd.lines.push_back(s.scene + " " + format_seconds(s.scene_since_ns, 1));
    }
    osd.lines.push_back((s.paused || s.ended ? "|| " : "") + format_clock(s.position_ns) + " / " +
                        format_clock(s.total_ns) +
                        (s.speed != 1.0 ? "  " + speed_text(s.speed) : ""));
    if (s.loop_points > 0)
      osd.lines.push_back("loop A " + moment_text(timeline_, s.loop_a_ns) + " B " +
                          (s.loop_points > 1 ? moment_text(timeline_, s.loop_b_ns) : "-"));
    osd.bar = true;
    const uint64_t total = std::max<uint64_t>(s.total_ns, 1);
    const auto permille = [total](uint64_t t) {
      return static_cast<uint16_t>(std::min(t, total) * 1000 / total);
    };
    osd.bar_permille = permille(s.position_ns);
    for (const SceneStart& m : timeline_.scenes) osd.marks_permille.push_back(permille(m.time_ns));
    for (int i = 0; i < s.loop_points; ++i)
      osd.loop_permille.push_back(permille(i == 0 ? s.loop_a_ns : s.loop_b_ns));
    return osd;
  }

  // The key list and the palette panel, when asked for.
  void add_study(Osd& osd, const State& s) const {
    if (help_.load()) {
      const std::vector<KeyHelp> keys = key_help();
      size_t widest = 0;
      for (const KeyHelp& k : keys) widest = std::max(widest, std::strlen(k.keys));
      osd.help.push_back("Keys");
      for (const KeyHelp& k : keys) {
        std::string line = k.keys;
        line.resize(widest + 2, ' ');
        osd.help.push_back(line + k.what);
      }
    }
    if (!palette_ || !shown_.valid) return;
    osd.palette_dac.assign(shown_.dac, shown_.dac + DAC_BYTES);
    osd.palette_changed.resize(256);
    for (size_t e = 0; e < 256; ++e)
      osd.palette_changed[e] = std::memcmp(&shown_.dac[e * 3], &shown_.dac_before[e * 3], 3) != 0;
    // Playing, the counts are those of the picture's first scanout, so the
    // panel changes with the picture, not with every retrace; paused and
    // stepping they are the moment's own.
    const uint64_t t = s.paused ? s.position_ns : shown_since_ns_;
    std::vector<std::string>& lines = osd.palette_lines;
    osd.palette_pointed = static_cast<int16_t>(pointed_);
    lines.push_back(pointed_ >= 0 ? swatch_name(shown_.dac, pointed_) : "point at a swatch");
    lines.push_back("time " + format_seconds(t, 3) + " s");
    lines.push_back("scanout " + std::to_string(s.paused ? shown_.number : shown_since_));
    lines.push_back("ticks " + std::to_string(ticks_at(t)));
    lines.push_back(moment_text(timeline_, t));
    lines.push_back("speed " + speed_text(s.speed));
  }

  // Presents the held picture when `take_held`, else the one shown, with
  // the display as it is now; a picture the same as the one shown is not
  // sent again unless the display changed.
  void show(int64_t due, bool take_held) {
    const int64_t now = host_.now_ns();
    bool changed = false;
    {
      std::lock_guard<std::mutex> hold(shown_lock_);
      if (take_held) {
        changed = !held_.same_screen(shown_);
        if (changed) {
          shown_ = held_;
          shown_since_ = held_.number;
          shown_since_ns_ = held_.time_ns;
        } else {
          shown_.number = held_.number;
          shown_.time_ns = held_.time_ns;
          std::memcpy(shown_.dac_before, held_.dac_before, DAC_BYTES);
        }
        pending_ = false;
      }
      state_ = make_state(now);
    }
    Frame frame;
    frame.state = state_;
    frame.osd = make_osd(frame.state, now);
    if (!changed && frame.osd == osd_shown_ && presented_once_) return;
    const machine::Scanout view = shown_.view();
    frame.picture = shown_.valid ? &view : nullptr;
    frame.picture_changed = changed || !presented_once_;
    frame.due_ns = due;
    osd_shown_ = frame.osd;
    presented_once_ = true;
    host_.present(frame);
  }

  void show_osd_if_changed(int64_t now) {
    if (!osd_shown_.visible && now >= osd_until_ && now >= notice_until_ && !time_bar_) {
      // Nothing on the display and nothing to come: only the position moves.
      std::lock_guard<std::mutex> hold(shown_lock_);
      state_.position_ns = position(now);
      return;
    }
    show(now, false);
  }

  // Forgets the keys given before a wait: only those given during it count.
  void drop_inputs() {
    std::lock_guard<std::mutex> hold(queue_lock_);
    queue_.clear();
    queued_.store(false);
  }

  // Sleeps until a key that ends a wait, or quit().
  void wait_for_key() {
    for (;;) {
      std::unique_ptr<Timeline> timeline;
      bool ended = false;
      {
        std::lock_guard<std::mutex> hold(queue_lock_);
        while (!queue_.empty() && !ended) {
          ended = queue_.front().is_key && ends_wait(queue_.front().press);
          queue_.pop_front();
        }
        timeline.swap(incoming_);
        queued_.store(!queue_.empty());
      }
      if (timeline != nullptr) take_timeline(*timeline);
      if (ended) return;
      if (quit_.load()) return;
      host_.sleep_until(FOREVER);
    }
  }

  void hold_failure(int status) {
    status_ = status;
    failed_ = true;
    drop_inputs();
    holding_.store(true);
    show(host_.now_ns(), pending_);
    wait_for_key();
  }

  // The show ended by itself: its last picture stays, paused at the end,
  // until a command starts a new run (true) or quit() (false).
  bool hold_end() {
    mode_ = Mode::ended;
    if (timeline_known_) position_ns_ = timeline_.end_ns;
    show(host_.now_ns(), pending_);
    for (;;) {
      if (queued_.load()) take_inputs();
      if (quit_.load()) return false;
      if (restart_) return true;
      host_.sleep_until(FOREVER);
    }
  }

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
  bool restart_ = false;         // unwind the run and seek to target_ns_ from power-on
  int64_t origin_ns_ = 0;        // host time standing for emulated time anchor_ns_ while playing
  uint64_t anchor_ns_ = 0;
  double speed_ = 1.0;   // emulated seconds a host second
  int loop_points_ = 0;  // as State::loop_points
  uint64_t loop_a_ns_ = 0;
  uint64_t loop_b_ns_ = 0;
  uint64_t position_ns_ = 0;  // the position while not playing
  uint64_t machine_ns_ = 0;   // emulated time of the last pace
  Picture held_;              // the newest scanout kept
  bool pending_ = false;      // held_ is not shown yet
  int64_t osd_until_ = 0;     // host time until which the display stays after a key
  std::string notice_;        // a host's notice (the screenshot's path) ...
  int64_t notice_until_ = 0;  // ... shown until then
  bool time_bar_ = false;
  bool clean_ = false;                // paused with the display hidden by `o`
  bool pointer_away_ = false;         // the pointer left the picture
  bool palette_ = false;              // the palette panel is shown
  int pointed_ = -1;                  // the palette entry the pointer is on
  std::atomic<bool> help_{false};     // the key list is shown (read by key() too)
  uint8_t last_dac_[DAC_BYTES] = {};  // the DAC of the run's latest scanout ...
  bool last_dac_valid_ = false;       // ... once there was one
  bool key_wait_ = false;
  bool failed_ = false;
  int status_ = 0;
  Osd osd_shown_;
  bool presented_once_ = false;
  uint64_t run_text_ = 0;      // bytes this run wrote
  uint64_t text_written_ = 0;  // bytes handed to the host
};

Player::Player(Host& host, Settings settings)
    : core_(std::make_unique<Core>(host, std::move(settings))) {}

Player::~Player() = default;

int Player::run() {
  return core_->run();
}

Command Player::key(KeyPress press) {
  if (press.key == Key::modifier) return Command{};
  const bool holding = core_->holding();
  const bool help = core_->help_shown();
  Input in;
  in.is_key = true;
  in.press = press;
  core_->post(in);
  if (holding) {
    if (is_window_fullscreen_key(press)) return Command{Action::fullscreen, 0};
    // Ctrl+C and Ctrl+W close the window whatever the show waits for.
    const Command c = command_for_key(press);
    return c.action == Action::quit && press.ctrl ? c : Command{};
  }
  const Command c = command_for_key(press);
  // The key list takes the key that closes it; a held key repeats only seeks and steps.
  if (help || (press.repeat && !repeats(c.action))) return Command{};
  return is_host_action(c.action) ? c : Command{};
}

void Player::command(Command command) {
  Input in;
  in.command = command;
  core_->post(in);
}

void Player::notice(const std::string& text) {
  Input in;
  in.notice = true;
  in.text = text;
  core_->post(in);
}

void Player::quit() {
  core_->request_quit();
}

void Player::set_timeline(const Timeline& timeline) {
  core_->offer_timeline(timeline);
}

bool Player::shot(Shot& shot) const {
  return core_->shot(shot);
}

State Player::state() const {
  return core_->state();
}

uint32_t Player::start_time() const {
  return core_->start_time();
}

const Timeline& Player::timeline() const {
  return core_->timeline();
}

}  // namespace player
