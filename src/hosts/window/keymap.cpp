// SPDX-License-Identifier: MIT
// The one table from SDL's scancodes to the player's keys. Scancodes name
// places on the keyboard, so the keys stay where they are on any layout.
#include "hosts/window/keymap.h"

namespace window {

namespace {

using player::Key;

struct Binding {
  SDL_Scancode code;
  Key key;
};

constexpr Binding BINDINGS[] = {
    {SDL_SCANCODE_SPACE, Key::space},
    {SDL_SCANCODE_P, Key::p},
    {SDL_SCANCODE_LEFT, Key::left},
    {SDL_SCANCODE_RIGHT, Key::right},
    {SDL_SCANCODE_UP, Key::up},
    {SDL_SCANCODE_DOWN, Key::down},
    {SDL_SCANCODE_PAGEUP, Key::page_up},
    {SDL_SCANCODE_PAGEDOWN, Key::page_down},
    {SDL_SCANCODE_COMMA, Key::comma},
    {SDL_SCANCODE_PERIOD, Key::period},
    {SDL_SCANCODE_HOME, Key::home},
    {SDL_SCANCODE_S, Key::s},
    {SDL_SCANCODE_F, Key::f},
    {SDL_SCANCODE_F11, Key::f11},
    {SDL_SCANCODE_RETURN, Key::enter},
    {SDL_SCANCODE_KP_ENTER, Key::enter},
    {SDL_SCANCODE_O, Key::o},
    {SDL_SCANCODE_I, Key::i},
    {SDL_SCANCODE_Q, Key::q},
    {SDL_SCANCODE_ESCAPE, Key::escape},
    {SDL_SCANCODE_LSHIFT, Key::modifier},
};

// Keys that alone put nothing into the PC's keyboard buffer: shifts,
// controls, alts, the logo keys and the locks.
bool is_modifier(SDL_Scancode code) {
  return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) || code == SDL_SCANCODE_MODE ||
         code == SDL_SCANCODE_CAPSLOCK || code == SDL_SCANCODE_NUMLOCKCLEAR ||
         code == SDL_SCANCODE_SCROLLLOCK;
}

}  // namespace

player::KeyPress key_press(const SDL_Keysym& key) {
  player::KeyPress press;
  press.alt = (key.mod & KMOD_ALT) != 0;
  if (is_modifier(key.scancode)) {
    press.key = Key::modifier;
    return press;
  }
  for (const Binding& b : BINDINGS)
    if (b.code == key.scancode) press.key = b.key;
  return press;
}

SDL_Scancode scancode_of(Key key) {
  for (const Binding& b : BINDINGS)
    if (b.key == key) return b.code;
  return key == Key::other ? SDL_SCANCODE_X : SDL_SCANCODE_UNKNOWN;
}

}  // namespace window
