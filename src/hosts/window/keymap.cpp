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
    {SDL_SCANCODE_0, Key::d0},
    {SDL_SCANCODE_1, Key::d1},
    {SDL_SCANCODE_2, Key::d2},
    {SDL_SCANCODE_3, Key::d3},
    {SDL_SCANCODE_4, Key::d4},
    {SDL_SCANCODE_5, Key::d5},
    {SDL_SCANCODE_6, Key::d6},
    {SDL_SCANCODE_7, Key::d7},
    {SDL_SCANCODE_8, Key::d8},
    {SDL_SCANCODE_9, Key::d9},
    {SDL_SCANCODE_KP_0, Key::d0},
    {SDL_SCANCODE_KP_1, Key::d1},
    {SDL_SCANCODE_KP_2, Key::d2},
    {SDL_SCANCODE_KP_3, Key::d3},
    {SDL_SCANCODE_KP_4, Key::d4},
    {SDL_SCANCODE_KP_5, Key::d5},
    {SDL_SCANCODE_KP_6, Key::d6},
    {SDL_SCANCODE_KP_7, Key::d7},
    {SDL_SCANCODE_KP_8, Key::d8},
    {SDL_SCANCODE_KP_9, Key::d9},
    {SDL_SCANCODE_END, Key::end},
    {SDL_SCANCODE_F1, Key::f1},
    {SDL_SCANCODE_C, Key::c},
    {SDL_SCANCODE_W, Key::w},
    {SDL_SCANCODE_AUDIOPLAY, Key::media_play_pause},
    {SDL_SCANCODE_AUDIONEXT, Key::media_next},
    {SDL_SCANCODE_AUDIOPREV, Key::media_previous},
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
  press.shift = (key.mod & KMOD_SHIFT) != 0;
  press.ctrl = (key.mod & KMOD_CTRL) != 0;
  if (is_modifier(key.scancode)) {
    press.key = Key::modifier;
    return press;
  }
  for (const Binding& b : BINDINGS)
    if (b.code == key.scancode) press.key = b.key;
  // "?" is where the layout puts it: the key that gives "/" unshifted on
  // most layouts, with Shift.
  if (press.shift && (key.sym == SDLK_SLASH || key.scancode == SDL_SCANCODE_SLASH))
    press.key = Key::question;
  return press;
}

SDL_Scancode scancode_of(Key key) {
  for (const Binding& b : BINDINGS)
    if (b.key == key) return b.code;
  return key == Key::other ? SDL_SCANCODE_X : SDL_SCANCODE_UNKNOWN;
}

}  // namespace window
