// SPDX-License-Identifier: MIT
// The run: the machine runs as the observer of this unit, which holds it
// at the host's pace, keeps the pictures it scans out, holds it still
// while paused, seeks and steps at full speed with nothing shown, and
// unwinds and restarts it (through the observer's quit request) when a
// seek or a step goes back in time.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "hosts/player/core.h"

namespace player {

namespace {

// The mode 13h number the machine reports while pictures are sent.
constexpr uint8_t MODE_320x200 = 0x13;

// Keys that end a key wait of the show: not a modifier alone, and not the
// window's fullscreen keys, which keep their meaning there.
bool ends_wait(KeyPress press) {
  return press.key != Key::modifier && !is_window_fullscreen_key(press);
}

}  // namespace

int PlayerCore::run() {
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
    // Stepped off the last picture: nothing comes after it.
    if (mode_ == Mode::step) {
      notice_ = LAST_PICTURE;
      notice_until_ = host_.now_ns() + OSD_SHOW_NS;
    }
    // A show left alone ends as it always did (the window closes); once the
    // player was used, its end holds the last picture, where Space plays
    // again from power-on.
    if (!(settings_.hold_at_end || to_end_ || paused_now() || used_) || !hold_end())
      return quit_.load() ? 0 : status;
  }
}

void PlayerCore::scanout(const machine::Scanout& s) {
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

void PlayerCore::pace(uint64_t time_ns) {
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
      host_.sleep_until(display_changes_at(host_.now_ns()));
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
void PlayerCore::key_wait() {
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

void PlayerCore::scene(uint64_t time_ns, const char* name) {
  if (settings_.tap != nullptr) settings_.tap->scene(time_ns, name);
}

void PlayerCore::text(uint64_t time_ns, const char* bytes, size_t n) {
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

void PlayerCore::end(uint64_t time_ns, int status) {
  if (settings_.tap != nullptr) settings_.tap->end(time_ns, status);
  if (unwinding()) return;  // unwound by the player itself
  if (mode_ == Mode::seek) finish_seek();
  position_ns_ = time_ns;
  status_ = status;
  // A failed ending leaves its message in display memory, maybe not yet
  // scanned out: the screen stays as a DOS screen would.
  if (status != 0) take_display_memory();
}

// Goes to emulated time `target` (at most the end): on from where the
// machine stands when the target lies ahead, else from power-on.
void PlayerCore::seek(uint64_t target, bool paused_after) {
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
void PlayerCore::finish_seek() {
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

void PlayerCore::take_display_memory() {
  if (machine::video_mode() != MODE_320x200) return;
  const machine::Scanout now{machine::scanout_count(), machine::now_ns(), machine::display_memory(),
                             machine::dac(), machine::pixel_mask()};
  held_.take(now, dac_before());
  pending_ = true;
}

// Kept for every scanout: 768 bytes, next to nothing beside emulating a frame.
void PlayerCore::remember_dac(const machine::Scanout& s) {
  std::memcpy(last_dac_, s.dac, DAC_BYTES);
  last_dac_valid_ = true;
}

State PlayerCore::make_state(int64_t now) const {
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

// Presents the held picture when `take_held`, else the one shown, with
// the display as it is now; a picture the same as the one shown is not
// sent again unless the display changed.
void PlayerCore::show(int64_t due, bool take_held) {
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

void PlayerCore::show_osd_if_changed(int64_t now) {
  if (!osd_shown_.visible && now >= osd_until_ && now >= notice_until_) {
    // Nothing on the display and nothing to come: only the position moves.
    std::lock_guard<std::mutex> hold(shown_lock_);
    state_.position_ns = position(now);
    return;
  }
  show(now, false);
}

// Forgets the keys given before a wait: only those given during it count.
void PlayerCore::drop_inputs() {
  std::lock_guard<std::mutex> hold(queue_lock_);
  queue_.clear();
  queued_.store(false);
}

// Sleeps until a key that ends a wait, or quit().
void PlayerCore::wait_for_key() {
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

void PlayerCore::hold_failure(int status) {
  status_ = status;
  failed_ = true;
  drop_inputs();
  holding_.store(true);
  show(host_.now_ns(), pending_);
  wait_for_key();
}

// The show ended by itself: its last picture stays, paused at the end,
// until a command starts a new run (true) or quit() (false).
bool PlayerCore::hold_end() {
  mode_ = Mode::ended;
  if (timeline_known_) position_ns_ = timeline_.end_ns;
  show(host_.now_ns(), pending_);
  for (;;) {
    if (queued_.load()) take_inputs();
    if (quit_.load()) return false;
    if (restart_) return true;
    show(host_.now_ns(), false);
    host_.sleep_until(display_changes_at(host_.now_ns()));
  }
}

// The timeline made elsewhere has come: the commands that waited for it
// are done now, in their order.
void PlayerCore::take_timeline(const Timeline& timeline) {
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
  for (const Command& c : waiting) do_command(c, false);
  show(host_.now_ns(), false);
}

// Says `text` along the bottom of the display for a while.
void PlayerCore::say(const std::string& text) {
  notice_ = text;
  notice_until_ = host_.now_ns() + OSD_SHOW_NS;
  show(host_.now_ns(), false);
}
// Paused or held at the end nothing else moves the display: the core
// sleeps until its message and the display after a key are to go.
int64_t PlayerCore::display_changes_at(int64_t now) const {
  int64_t t = FOREVER;
  if (notice_until_ > now) t = std::min(t, notice_until_);
  if (osd_until_ > now) t = std::min(t, osd_until_);
  return t;
}

std::string PlayerCore::scene_message(uint64_t time_ns) const {
  const int i = scene_index_at(timeline_, time_ns);
  if (i < 0) return "start";
  return "scene " + std::to_string(i + 1) + "/" + std::to_string(timeline_.scenes.size()) + " " +
         timeline_.scenes[static_cast<size_t>(i)].name;
}

}  // namespace player
