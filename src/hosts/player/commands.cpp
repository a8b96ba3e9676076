// SPDX-License-Identifier: MIT
// The one table of the player's actions: for each its name, the kind of
// amount it takes, whether the host does it, whether a held key repeats it
// and whether it waits for the timeline, and what the core does for it,
// which returns the message the display then says.
#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>

#include "hosts/player/core.h"

namespace player {

namespace {

// Page Up this early in a scene goes to the scene before.
constexpr uint64_t SCENE_BACK_NS = 2000000000;
constexpr double BILLION = 1e9;

// What a row asks of the core.
constexpr uint8_t HOST = 1;      // the host does it (Player::key hands it back)
constexpr uint8_t REPEATS = 2;   // a key held down repeats it
constexpr uint8_t TIMELINE = 4;  // needs the scenes and the first picture's number, or the end
constexpr uint8_t ALWAYS = 8;    // its message shows when the page asks too, not after a key only

// The place of amount kind T in Amount.
template <class T, size_t I = 0>
constexpr size_t kind() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Amount>, T>) {
    return I;
  } else {
    return kind<T, I + 1>();
  }
}

// What the core does for a command: `now` the host time, `here` the
// position when it came. Returns the message ("" for none).
using Behaviour = std::string (*)(PlayerCore& core, const Command& c, int64_t now, uint64_t here);

struct ActionRow {
  Action action;
  const char* name;
  size_t amount;  // the kind of amount it takes (its place in Amount)
  uint8_t flags;
  Behaviour act;  // nullptr for the host's actions
};

// The amount of kind T of `c` (the table made sure it has that kind).
template <class T>
const T& amount(const Command& c) {
  return *std::get_if<T>(&c.amount);
}

// "+5 s", "-0.5 s": a relative seek as the display says it.
std::string signed_seconds(int64_t ns) {
  const uint64_t magnitude = static_cast<uint64_t>(ns < 0 ? -ns : ns);
  std::string text = format_seconds(magnitude, 3);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return (ns < 0 ? "-" : "+") + text + " s";
}

std::string toggle_pause(PlayerCore& p, const Command&, int64_t now, uint64_t here) {
  if (p.mode_ == Mode::ended) {
    p.seek(0, false);
  } else if (p.mode_ == Mode::seek) {
    p.paused_after_ = !p.paused_after_;
  } else if (p.mode_ == Mode::play) {
    p.position_ns_ = here;
    p.mode_ = Mode::pause;
  } else {
    p.anchor(p.position_ns_, now);
    p.mode_ = Mode::play;
  }
  p.show(now, false);
  return p.paused_now() ? "pause" : "play";
}

std::string seek_by(PlayerCore& p, const Command& c, int64_t, uint64_t here) {
  const int64_t by = amount<Offset>(c).ns;
  const int64_t t = static_cast<int64_t>(here) + by;
  p.seek(t < 0 ? 0 : static_cast<uint64_t>(t), p.paused_now());
  return signed_seconds(by);
}

std::string seek_to(PlayerCore& p, const Command& c, int64_t, uint64_t) {
  p.seek(amount<Moment>(c).ns, p.paused_now());
  return "";
}

std::string previous_scene(PlayerCore& p, const Command&, int64_t, uint64_t here) {
  const Timeline& tl = p.timeline_;
  const int i = scene_index_at(tl, here);
  uint64_t t = 0;
  if (i >= 0) {
    const uint64_t start = tl.scenes[static_cast<size_t>(i)].time_ns;
    t = start;
    if (here - start < SCENE_BACK_NS) t = i > 0 ? tl.scenes[static_cast<size_t>(i - 1)].time_ns : 0;
  }
  p.seek(t, p.paused_now());
  return p.scene_message(p.target_ns_);
}

std::string next_scene(PlayerCore& p, const Command&, int64_t, uint64_t here) {
  for (const SceneStart& s : p.timeline_.scenes) {
    if (s.time_ns <= here) continue;
    p.seek(s.time_ns, p.paused_now());
    break;
  }
  return p.scene_message(p.mode_ == Mode::seek ? p.target_ns_ : p.position_ns_);
}

std::string step_back(PlayerCore& p, const Command&, int64_t, uint64_t) {
  const uint32_t n = p.mode_ == Mode::seek ? retrace_at_or_before(p.target_ns_) : p.shown_.number;
  const bool can = p.timeline_.any_scanout && n > p.timeline_.first_scanout &&
                   (p.mode_ == Mode::seek || p.shown_.valid);
  if (can) p.seek(machine::retrace_start_ns(n - 1), true);
  return "-1 picture";
}

std::string step_forward(PlayerCore& p, const Command&, int64_t, uint64_t) {
  if (p.mode_ == Mode::ended) return LAST_PICTURE;
  if (p.mode_ == Mode::seek) {
    p.paused_after_ = true;
  } else {
    p.mode_ = Mode::step;
  }
  return "+1 picture";
}

std::string restart(PlayerCore& p, const Command&, int64_t, uint64_t) {
  // From power-on, paused or playing as before (held at the end: paused).
  p.seek(0, p.paused_now());
  return "from power-on";
}

// As mpv's `o`: the time and its bar for a while, and where the show is.
std::string time_bar(PlayerCore& p, const Command&, int64_t now, uint64_t here) {
  p.osd_until_ = now + OSD_SHOW_NS;
  p.pointer_away_ = false;
  p.show(now, false);
  const uint64_t total = std::max<uint64_t>(p.timeline_.end_ns, 1);
  return moment_text(p.timeline_, here) + " of " + format_clock(p.timeline_.end_ns) + " (" +
         std::to_string(std::min<uint64_t>(here, total) * 100 / total) + " %)";
}

std::string seek_percent(PlayerCore& p, const Command& c, int64_t, uint64_t) {
  const uint64_t percent = std::min<uint64_t>(amount<Percent>(c).value, 100);
  p.seek(p.timeline_.end_ns / 100 * percent, p.paused_now());
  return std::to_string(percent) + " %";
}

std::string seek_end(PlayerCore& p, const Command&, int64_t, uint64_t) {
  // The show's end, paused, so that its last picture stays.
  p.seek(p.timeline_.end_ns, true);
  return "the end " + moment_text(p.timeline_, p.target_ns_);
}

std::string help(PlayerCore& p, const Command&, int64_t now, uint64_t) {
  p.help_.store(!p.help_.load());
  p.help_page_ = 0;
  p.show(now, false);
  return "";
}

std::string palette(PlayerCore& p, const Command&, int64_t now, uint64_t) {
  p.palette_ = !p.palette_;
  p.show(now, false);
  return p.palette_ ? "palette on" : "palette off";
}

std::string point_swatch(PlayerCore& p, const Command& c, int64_t now, uint64_t) {
  p.pointed_ = std::clamp<int>(amount<Entry>(c).index, -1, 255);
  if (p.palette_) p.show(now, false);
  return "";
}

std::string pointer_away(PlayerCore& p, const Command& c, int64_t now, uint64_t) {
  p.pointer_away_ = amount<Flag>(c).on;
  p.show(now, false);
  return "";
}

std::string show_display(PlayerCore& p, const Command&, int64_t now, uint64_t) {
  p.osd_until_ = now + OSD_SHOW_NS;
  p.pointer_away_ = false;
  p.show(now, false);
  return "";
}

std::string speed_times(PlayerCore& p, const Command& c, int64_t now, uint64_t here) {
  p.set_speed(p.speed_ * amount<Factor>(c).times, here, now);
  return "speed " + speed_text(p.speed_);
}

std::string speed_set(PlayerCore& p, const Command& c, int64_t now, uint64_t here) {
  const double times = amount<Factor>(c).times;
  p.set_speed(times > 0 ? times : 1.0, here, now);
  return "speed " + speed_text(p.speed_);
}

std::string loop_point(PlayerCore& p, const Command&, int64_t, uint64_t here) {
  return p.loop_point(here);
}

std::string loop_show(PlayerCore& p, const Command&, int64_t, uint64_t) {
  return p.loop_show();
}

std::string set_loop(PlayerCore& p, const Command& c, int64_t now, uint64_t) {
  const Span& s = amount<Span>(c);
  if (s.b_ns > s.a_ns) {
    p.set_loop(s.a_ns, std::min(s.b_ns, p.timeline_.end_ns));
  } else {
    p.loop_points_ = 0;
  }
  p.show(now, false);
  return "";
}

constexpr size_t NONE = kind<NoAmount>();

// Every action, in the order of its number.
constexpr ActionRow ACTIONS[] = {
    {Action::none, "", NONE, 0, nullptr},
    {Action::toggle_pause, "toggle_pause", NONE, 0, toggle_pause},
    {Action::seek_by, "seek_by", kind<Offset>(), REPEATS, seek_by},
    {Action::seek_to, "seek_to", kind<Moment>(), 0, seek_to},
    {Action::previous_scene, "previous_scene", NONE, TIMELINE, previous_scene},
    {Action::next_scene, "next_scene", NONE, TIMELINE, next_scene},
    {Action::step_back, "step_back", NONE, REPEATS | TIMELINE, step_back},
    {Action::step_forward, "step_forward", NONE, REPEATS, step_forward},
    {Action::restart, "restart", NONE, 0, restart},
    {Action::time_bar, "time_bar", NONE, 0, time_bar},
    {Action::screenshot, "screenshot", NONE, HOST, nullptr},
    {Action::fullscreen, "fullscreen", NONE, HOST, nullptr},
    {Action::leave_fullscreen, "leave_fullscreen", NONE, HOST, nullptr},
    {Action::integer_scale, "integer_scale", NONE, HOST, nullptr},
    {Action::quit, "quit", NONE, HOST, nullptr},
    {Action::seek_percent, "seek_percent", kind<Percent>(), TIMELINE, seek_percent},
    {Action::seek_end, "seek_end", NONE, TIMELINE, seek_end},
    {Action::help, "help", NONE, 0, help},
    {Action::palette, "palette", NONE, 0, palette},
    {Action::point_swatch, "point_swatch", kind<Entry>(), 0, point_swatch},
    {Action::pointer_away, "pointer_away", kind<Flag>(), 0, pointer_away},
    {Action::show_display, "show_display", NONE, 0, show_display},
    {Action::speed_times, "speed_times", kind<Factor>(), ALWAYS, speed_times},
    {Action::speed_set, "speed_set", kind<Factor>(), ALWAYS, speed_set},
    {Action::loop_point, "loop_point", NONE, ALWAYS, loop_point},
    {Action::loop_show, "loop_show", NONE, TIMELINE | ALWAYS, loop_show},
    {Action::set_loop, "set_loop", kind<Span>(), TIMELINE, set_loop},
};
constexpr size_t ACTION_COUNT = sizeof ACTIONS / sizeof ACTIONS[0];

constexpr bool in_number_order() {
  for (size_t i = 0; i < ACTION_COUNT; ++i) {
    if (static_cast<size_t>(ACTIONS[i].action) != i) return false;
    if ((ACTIONS[i].act == nullptr) != ((ACTIONS[i].flags & HOST) != 0 || i == 0)) return false;
  }
  return true;
}
static_assert(in_number_order(), "the table lists every action by its number, each done once");

// The row of `a`; the row of none for a number beyond the table.
const ActionRow& row(Action a) {
  const size_t i = static_cast<size_t>(a);
  return ACTIONS[i < ACTION_COUNT ? i : 0];
}

// True when `c` carries the kind of amount its action takes.
bool well_formed(const Command& c) {
  return c.amount.index() == row(c.action).amount;
}

}  // namespace

bool is_host_action(Action a) {
  return (row(a).flags & HOST) != 0;
}

bool repeats(Action a) {
  return (row(a).flags & REPEATS) != 0;
}

const char* action_name(Action a) {
  return row(a).name;
}

bool action_from_number(int number, Action& action) {
  if (number <= 0 || static_cast<size_t>(number) >= ACTION_COUNT) return false;
  action = static_cast<Action>(number);
  return true;
}

Command command_from_numbers(Action action, double first, double second) {
  const auto ns = [](double v) { return v > 0 ? static_cast<uint64_t>(v) : uint64_t{0}; };
  switch (row(action).amount) {
    case kind<Offset>():
      return Command{action, Offset{static_cast<int64_t>(first)}};
    case kind<Moment>():
      return Command{action, Moment{ns(first)}};
    case kind<Percent>():
      return Command{action, Percent{static_cast<uint8_t>(std::clamp(first, 0.0, 100.0))}};
    case kind<Factor>():
      return Command{action, Factor{first / BILLION}};
    case kind<Entry>():
      return Command{action, Entry{static_cast<int16_t>(std::clamp(first, -1.0, 255.0))}};
    case kind<Flag>():
      return Command{action, Flag{first != 0}};
    case kind<Span>():
      return Command{action, Span{ns(first), ns(second)}};
    default:
      return Command::of(action);
  }
}

void PlayerCore::take_inputs() {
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
      // The key list's own key turns its page; any other closes it, and does nothing else.
      if (command_for_key(in.press).action == Action::help) {
        ++help_page_;
      } else {
        help_.store(false);
      }
      show(host_.now_ns(), false);
      continue;
    }
    const Command c = in.is_key ? command_for_key(in.press) : in.command;
    if (c.action == Action::none || !well_formed(c)) continue;
    if (in.is_key && in.press.repeat && !repeats(c.action)) continue;
    if (in.is_key) osd_until_ = host_.now_ns() + OSD_SHOW_NS;
    if (is_host_action(c.action)) continue;
    if (!timeline_known_ && (row(c.action).flags & TIMELINE) != 0) {
      waiting_.push_back(c);
    } else {
      do_command(c, in.is_key);
    }
  }
}

void PlayerCore::do_command(const Command& c, bool by_key) {
  const ActionRow& r = row(c.action);
  if (r.act == nullptr) return;
  const int64_t now = host_.now_ns();
  // Past this, the show's end holds its last picture (the pointer's moves do not count).
  if (c.action != Action::show_display && c.action != Action::pointer_away &&
      c.action != Action::point_swatch)
    used_ = true;
  const std::string text = r.act(*this, c, now, position(now));
  if (text.empty() || !(by_key || (r.flags & ALWAYS) != 0)) return;
  notice_ = text;
  notice_until_ = host_.now_ns() + OSD_SHOW_NS;
  // A seek or a step presents its picture with the message when it lands.
  if (mode_ != Mode::seek && mode_ != Mode::step) show(host_.now_ns(), false);
}

}  // namespace player
