// SPDX-License-Identifier: MIT
// The key table and the browser's key names.
#include "hosts/player/keys.h"

#include <cstring>
#include <iterator>

namespace player {

namespace {

// Turns a key press into the player's command and lists the same bindings as help text, both from
// one table, so a row added there can change what a key does and what the list shows. A web page's
// key name first goes through key_from_dom_name to become a Key; the host puts that in a KeyPress
// with the modifiers held, and command_for_key looks it up. The tables are constants and the
// functions keep no state, so calls may come in any order. The mouse lines and the window's own
// fullscreen test stand apart from the key table and have to be kept in step with it by hand.
constexpr int64_t NS_PER_S = 1000000000;
// mpv's speed steps: by 1.1 and by 1/1.1.
constexpr double SPEED_STEP = 1.1;

// Modifiers a binding needs held. Without Alt or Control, a binding that
// needs nothing takes Shift or not (a shifted "?"); with Alt or Control
// held only the bindings that need them count, so the system's and the
// browser's own keys (Alt+Left is Back) pass through.
constexpr uint8_t ANY = 0;
// Each modifier is a bit of its own, so a row can combine them with | and mods_match can mask out
// ALT and CTRL together (2 | 4 = 6).
constexpr uint8_t SHIFT = 1;
constexpr uint8_t ALT = 2;
constexpr uint8_t CTRL = 4;

// A row of the key table. A row with `keys` and `what` starts a line of
// the key list; the rows after it without them belong to that line.
struct Binding {
  Key key;
  // Zero or more of SHIFT, ALT and CTRL; ANY is 0, so it sets no bit and can't be tested for with
  // &.
  uint8_t mods;
  // Seeks are given in nanoseconds: 5 s is 5000000000, more than 32 bits hold, so NS_PER_S has to
  // be 64 bits wide.
  Command command;
  // Null on a row that continues the line above; key_help tests only this field, so a row that
  // sets it must set `what` too.
  const char* keys;
  const char* what;
};

// After mpv's keys where it has them.
constexpr Binding BINDINGS[] = {
    {Key::space, ANY, Command::of(Action::toggle_pause), "Space, p", "pause or play"},
    {Key::p, ANY, Command::of(Action::toggle_pause), nullptr, nullptr},
    {Key::left, ANY, Command::seek_by(-5 * NS_PER_S), "Left, Right", "5 s back or forward"},
    {Key::right, ANY, Command::seek_by(5 * NS_PER_S), nullptr, nullptr},
    {Key::down, ANY, Command::seek_by(-30 * NS_PER_S), "Down, Up", "30 s back or forward"},
    {Key::up, ANY, Command::seek_by(30 * NS_PER_S), nullptr, nullptr},
    {Key::page_up, ANY, Command::of(Action::previous_scene), "Page Up, Page Down",
     "previous or next scene"},
    {Key::page_down, ANY, Command::of(Action::next_scene), nullptr, nullptr},
    {Key::comma, ANY, Command::of(Action::step_back), ", .",
     "one picture back or forward, pausing"},
    {Key::period, ANY, Command::of(Action::step_forward), nullptr, nullptr},
    {Key::home, ANY, Command::of(Action::restart), "Home", "from power-on"},
    {Key::o, ANY, Command::of(Action::time_bar), "o",
     "show the time, its bar and where the show is"},
    {Key::s, ANY, Command::of(Action::screenshot), "s", "screenshot (shot-SCENE-SECONDS.png)"},
    {Key::f, ANY, Command::of(Action::fullscreen), "f, F11, Alt+Enter", "fullscreen"},
    {Key::f11, ANY, Command::of(Action::fullscreen), nullptr, nullptr},
    {Key::enter, ALT, Command::of(Action::fullscreen), nullptr, nullptr},
    {Key::i, ANY, Command::of(Action::integer_scale), "i", "whole-number scale on or off"},
    {Key::q, ANY, Command::of(Action::quit), "q", "quit"},
    {Key::escape, ANY, Command::of(Action::leave_fullscreen), "Escape", "leave fullscreen"},

    // Studying the show, and the habits of other players.
    {Key::left, SHIFT, Command::seek_by(-NS_PER_S), "Shift+Left, Right", "1 s back or forward"},
    {Key::right, SHIFT, Command::seek_by(NS_PER_S), nullptr, nullptr},
    {Key::down, SHIFT, Command::seek_by(-5 * NS_PER_S), "Shift+Down, Up", "5 s back or forward"},
    {Key::up, SHIFT, Command::seek_by(5 * NS_PER_S), nullptr, nullptr},
    {Key::d0, ANY, Command::seek_percent(0), "0 .. 9", "go to 0 .. 90 % of the show"},
    {Key::d1, ANY, Command::seek_percent(10), nullptr, nullptr},
    {Key::d2, ANY, Command::seek_percent(20), nullptr, nullptr},
    {Key::d3, ANY, Command::seek_percent(30), nullptr, nullptr},
    {Key::d4, ANY, Command::seek_percent(40), nullptr, nullptr},
    {Key::d5, ANY, Command::seek_percent(50), nullptr, nullptr},
    {Key::d6, ANY, Command::seek_percent(60), nullptr, nullptr},
    {Key::d7, ANY, Command::seek_percent(70), nullptr, nullptr},
    {Key::d8, ANY, Command::seek_percent(80), nullptr, nullptr},
    {Key::d9, ANY, Command::seek_percent(90), nullptr, nullptr},
    {Key::end, ANY, Command::of(Action::seek_end), "End",
     "the last picture, paused (Space: from power-on)"},
    {Key::c, ANY, Command::of(Action::palette), "c", "the palette and the machine's counts"},
    {Key::question, ANY, Command::of(Action::help), "?, F1",
     "the key list (again: next page; other keys close it)"},
    {Key::f1, ANY, Command::of(Action::help), nullptr, nullptr},
    {Key::media_play_pause, ANY, Command::of(Action::toggle_pause), "media keys",
     "play or pause, previous or next scene"},
    {Key::media_previous, ANY, Command::of(Action::previous_scene), nullptr, nullptr},
    {Key::media_next, ANY, Command::of(Action::next_scene), nullptr, nullptr},
    {Key::c, CTRL, Command::of(Action::quit), "Ctrl+C, Ctrl+W", "quit (the window)"},
    {Key::w, CTRL, Command::of(Action::quit), nullptr, nullptr},

    // Speed and loops, as mpv has them.
    {Key::bracket_left, ANY, Command::speed_times(1.0 / SPEED_STEP), "[ ]",
     "slower or faster by 1.1 (1/16x to 4x)"},
    {Key::bracket_right, ANY, Command::speed_times(SPEED_STEP), nullptr, nullptr},
    {Key::brace_left, ANY, Command::speed_times(0.5), "{ }", "half or double the speed"},
    {Key::brace_right, ANY, Command::speed_times(2.0), nullptr, nullptr},
    {Key::backspace, ANY, Command::speed_set(1.0), "Backspace", "back to 1x"},
    {Key::l, ANY, Command::of(Action::loop_point), "l",
     "loop A, then B elsewhere (looping), then no loop"},
    {Key::shift_l, ANY, Command::of(Action::loop_show), "L",
     "loop the whole show, or stop looping"},
};

// The mouse, as the window and the page take it.
constexpr KeyHelp MOUSE[] = {
    {"click", "pause or play, or close the key list"},
    {"double click", "fullscreen, the moment kept"},
    {"moving it", "shows the time bar"},
    {"time bar", "click or drag to go there"},
    {"wheel", "5 s back or forward"},
    {"over swatches", "names the colour pointed at"},
};

// True when `press` has the modifiers that `b` needs.
bool mods_match(const Binding& b, KeyPress press) {
  const uint8_t held = static_cast<uint8_t>((press.alt ? ALT : 0) | (press.ctrl ? CTRL : 0));
  // The match is exact: Control+Alt+C holds 6, but the row for Control+C needs 4, so nothing is
  // bound. Shift isn't looked at here, so Control+Shift+C still quits.
  if (held != 0) return (b.mods & (ALT | CTRL)) == held;
  // Without this, Enter alone would pass as Alt+Enter and toggle fullscreen.
  if ((b.mods & (ALT | CTRL)) != 0) return false;
  return (b.mods & SHIFT) == 0 || press.shift;
}

struct DomName {
  const char* name;
  Key key;
};

// Names are compared with case, and a browser gives "P" under Shift or Caps Lock, so letters are
// listed in both cases. L is the exception: "l" and "L" are different keys with different
// commands. The modifier and lock names at the end are needed so that pressing Shift alone doesn't
// come out as `other`, which would end a key wait.
constexpr DomName DOM_NAMES[] = {
    {" ", Key::space},
    {"p", Key::p},
    {"P", Key::p},
    {"ArrowLeft", Key::left},
    {"ArrowRight", Key::right},
    {"ArrowUp", Key::up},
    {"ArrowDown", Key::down},
    {"PageUp", Key::page_up},
    {"PageDown", Key::page_down},
    {",", Key::comma},
    {".", Key::period},
    {"Home", Key::home},
    {"s", Key::s},
    {"S", Key::s},
    {"f", Key::f},
    {"F", Key::f},
    {"F11", Key::f11},
    {"Enter", Key::enter},
    {"o", Key::o},
    {"O", Key::o},
    {"i", Key::i},
    {"I", Key::i},
    {"q", Key::q},
    {"Q", Key::q},
    {"Escape", Key::escape},
    {"0", Key::d0},
    {"1", Key::d1},
    {"2", Key::d2},
    {"3", Key::d3},
    {"4", Key::d4},
    {"5", Key::d5},
    {"6", Key::d6},
    {"7", Key::d7},
    {"8", Key::d8},
    {"9", Key::d9},
    {"End", Key::end},
    {"F1", Key::f1},
    {"?", Key::question},
    {"c", Key::c},
    {"C", Key::c},
    {"w", Key::w},
    {"W", Key::w},
    {"MediaPlayPause", Key::media_play_pause},
    {"MediaTrackNext", Key::media_next},
    {"MediaTrackPrevious", Key::media_previous},
    {"[", Key::bracket_left},
    {"]", Key::bracket_right},
    {"{", Key::brace_left},
    {"}", Key::brace_right},
    {"Backspace", Key::backspace},
    {"l", Key::l},
    {"L", Key::shift_l},
    {"Shift", Key::modifier},
    {"Control", Key::modifier},
    {"Alt", Key::modifier},
    {"AltGraph", Key::modifier},
    {"Meta", Key::modifier},
    {"OS", Key::modifier},
    {"CapsLock", Key::modifier},
    {"NumLock", Key::modifier},
    {"ScrollLock", Key::modifier},
};

}  // namespace

// Searches the table twice, because a plain row accepts Shift as well and the plain Left row
// stands before the Shift+Left one: a single pass would give Shift+Left 5 s instead of 1 s. Within
// a pass the first matching row wins. `repeat` isn't consulted, so a caller that treats held keys
// differently must check it itself.
Command command_for_key(KeyPress press) {
  // A binding that needs Shift comes before the same key's plain one.
  for (const Binding& b : BINDINGS) {
    if (b.key == press.key && (b.mods & SHIFT) != 0 && mods_match(b, press)) return b.command;
  }
  // Shift with a key that has no Shift row ends up here: Shift+Page Up still goes to the previous
  // scene.
  for (const Binding& b : BINDINGS) {
    if (b.key == press.key && (b.mods & SHIFT) == 0 && mods_match(b, press)) return b.command;
  }
  // Reached by Alt+Left, for example, and by `other` and `modifier`, which have no row.
  return Command{};
}

// Gives one line per row that has `keys`: the Space row yields "Space, p" and the p row after it
// adds nothing. The pointers lead to string literals, so they stay valid after the vector is gone.
std::vector<KeyHelp> key_help() {
  std::vector<KeyHelp> lines;
  for (const Binding& b : BINDINGS) {
    if (b.keys != nullptr) lines.push_back(KeyHelp{b.keys, b.what});
  }
  return lines;
}

std::vector<KeyHelp> mouse_help() {
  return std::vector<KeyHelp>(std::begin(MOUSE), std::end(MOUSE));
}

// Tests the keys directly instead of asking command_for_key, since `f` is bound to fullscreen too
// but must count as an ordinary key during a key wait. F11 counts whatever modifiers are held;
// Enter needs Alt.
bool is_window_fullscreen_key(KeyPress press) {
  return press.key == Key::f11 || (press.key == Key::enter && press.alt);
}

// Looks for an exact match from the top of DOM_NAMES; a name not listed, such as "a" or "F12",
// gives `other`.
Key key_from_dom_name(const char* key) {
  // strcmp must not be given a null pointer, so null is answered before the search.
  if (key == nullptr) return Key::other;
  for (const DomName& d : DOM_NAMES) {
    if (std::strcmp(d.name, key) == 0) return d.key;
  }
  return Key::other;
}

}  // namespace player
