// SPDX-License-Identifier: MIT
// The player as its hosts see it: every call from any thread becomes an
// input queued for the machine's thread (or a read under the lock of the
// picture shown), and the keys the host does itself are handed back.
#include "hosts/player/player.h"

#include <ctime>
#include <utility>

#include "hosts/player/core.h"
#include "platform/scanout_rgb.h"

namespace player {

PlayerCore::PlayerCore(Host& host, Settings settings)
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

void PlayerCore::post(const Input& input) {
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    queue_.push_back(input);
    queued_.store(true);
  }
  host_.wake();
}

void PlayerCore::offer_timeline(const Timeline& timeline) {
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    incoming_ = std::make_unique<Timeline>(timeline);
    queued_.store(true);
  }
  host_.wake();
}

void PlayerCore::request_quit() {
  quit_.store(true);
  host_.wake();
}

bool PlayerCore::shot(Shot& out) const {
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

State PlayerCore::state() const {
  std::lock_guard<std::mutex> hold(shown_lock_);
  return state_;
}

Player::Player(Host& host, Settings settings)
    : core_(std::make_unique<PlayerCore>(host, std::move(settings))) {}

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
    if (is_window_fullscreen_key(press)) return Command::of(Action::fullscreen);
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
