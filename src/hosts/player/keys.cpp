// SPDX-License-Identifier: MIT
// The key table and the browser's key names.
#include "hosts/player/keys.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace player {

namespace {

constexpr int64_t NS_PER_S = 1000000000;

struct Binding {
  Key key;
  bool alt;  // the binding needs Alt held (Alt+Enter); the others take Alt or not
  Command command;
  const char* shown;  // the key as users name it in --help and the manual page
  const char* does;   // what it does; nullptr: the same line as the binding before
};

// After mpv's keys where it has them. The keys of one line stand together.
constexpr Binding BINDINGS[] = {
    {Key::space, false, {Action::toggle_pause, 0}, "Space", "pause or resume"},
    {Key::p, false, {Action::toggle_pause, 0}, "p", nullptr},
    {Key::left, false, {Action::seek_by, -5 * NS_PER_S}, "Left", "5 s back or forward"},
    {Key::right, false, {Action::seek_by, 5 * NS_PER_S}, "Right", nullptr},
    {Key::up, false, {Action::seek_by, 30 * NS_PER_S}, "Up", "30 s forward or back"},
    {Key::down, false, {Action::seek_by, -30 * NS_PER_S}, "Down", nullptr},
    {Key::page_up,
     false,
     {Action::previous_scene, 0},
     "Page Up",
     "the previous or next scene's start (Page Up in a\n"
     "scene's first 2 s: the scene before)"},
    {Key::page_down, false, {Action::next_scene, 0}, "Page Down", nullptr},
    {Key::comma, false, {Action::step_back, 0}, ",", "one picture back or forward, pausing"},
    {Key::period, false, {Action::step_forward, 0}, ".", nullptr},
    {Key::home, false, {Action::restart, 0}, "Home", "again from power-on"},
    {Key::s,
     false,
     {Action::screenshot, 0},
     "s",
     "write the picture shown, 320x200, as\n"
     "shot-SCENE-SECONDS.png in the current folder (the\n"
     "bytes of lumapraxis-record --shot at that moment,\n"
     "named as its manual page says under TIMES) and\n"
     "print its name"},
    {Key::o, false, {Action::time_bar, 0}, "o", "keep the time bar shown, or stop"},
    {Key::i,
     false,
     {Action::integer_scale, 0},
     "i",
     "integer scale on or off: the largest whole\n"
     "multiple of 320x200 that fits"},
    {Key::f, false, {Action::fullscreen, 0}, "f", "switch between window and fullscreen"},
    {Key::f11, false, {Action::fullscreen, 0}, "F11", nullptr},
    {Key::enter, true, {Action::fullscreen, 0}, "Alt+Enter", nullptr},
    {Key::escape, false, {Action::leave_fullscreen, 0}, "Escape", "leave fullscreen"},
    {Key::q, false, {Action::quit, 0}, "q", "quit"},
};

// Every key has the name users know it by, and the first line its text, so
// --help and the manual page list every key.
constexpr bool every_binding_named() {
  for (const Binding& b : BINDINGS) {
    if (b.shown == nullptr) return false;
  }
  return BINDINGS[0].does != nullptr;
}
static_assert(every_binding_named(), "a key binding lacks its name or the first line its text");

struct DomName {
  const char* name;
  Key key;
};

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

Command command_for_key(KeyPress press) {
  for (const Binding& b : BINDINGS) {
    if (b.key == press.key && (!b.alt || press.alt)) return b.command;
  }
  return Command{};
}

std::vector<KeyLine> key_lines() {
  std::vector<KeyLine> lines;
  for (size_t first = 0; first < std::size(BINDINGS);) {
    size_t end = first + 1;
    while (end < std::size(BINDINGS) && BINDINGS[end].does == nullptr) ++end;
    // "Space or p", "f, F11 or Alt+Enter".
    KeyLine line{"", BINDINGS[first].does};
    for (size_t k = first; k < end; ++k) {
      if (k > first) line.keys += k + 1 == end ? " or " : ", ";
      line.keys += BINDINGS[k].shown;
    }
    lines.push_back(line);
    first = end;
  }
  return lines;
}

bool is_window_fullscreen_key(KeyPress press) {
  return press.key == Key::f11 || (press.key == Key::enter && press.alt);
}

Key key_from_dom_name(const char* key) {
  if (key == nullptr) return Key::other;
  for (const DomName& d : DOM_NAMES) {
    if (std::strcmp(d.name, key) == 0) return d.key;
  }
  return Key::other;
}

}  // namespace player
