// SPDX-License-Identifier: MIT
// The key table and the browser's key names.
#include "hosts/player/keys.h"

#include <cstring>

namespace player {

namespace {

constexpr int64_t NS_PER_S = 1000000000;

struct Binding {
  Key key;
  bool alt;  // the binding needs Alt held (Alt+Enter); the others take Alt or not
  Command command;
};

// After mpv's keys where it has them.
constexpr Binding BINDINGS[] = {
    {Key::space, false, {Action::toggle_pause, 0}},
    {Key::p, false, {Action::toggle_pause, 0}},
    {Key::left, false, {Action::seek_by, -5 * NS_PER_S}},
    {Key::right, false, {Action::seek_by, 5 * NS_PER_S}},
    {Key::down, false, {Action::seek_by, -30 * NS_PER_S}},
    {Key::up, false, {Action::seek_by, 30 * NS_PER_S}},
    {Key::page_up, false, {Action::previous_scene, 0}},
    {Key::page_down, false, {Action::next_scene, 0}},
    {Key::comma, false, {Action::step_back, 0}},
    {Key::period, false, {Action::step_forward, 0}},
    {Key::home, false, {Action::restart, 0}},
    {Key::o, false, {Action::time_bar, 0}},
    {Key::s, false, {Action::screenshot, 0}},
    {Key::f, false, {Action::fullscreen, 0}},
    {Key::f11, false, {Action::fullscreen, 0}},
    {Key::enter, true, {Action::fullscreen, 0}},
    {Key::i, false, {Action::integer_scale, 0}},
    {Key::q, false, {Action::quit, 0}},
    {Key::escape, false, {Action::leave_fullscreen, 0}},
};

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
