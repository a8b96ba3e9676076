// SPDX-License-Identifier: MIT
// What every part of the page shares: its elements, what the player last
// told it, the timeline once known, and the calls into the program (the
// player's commands and keys). Imports nothing, so any module may use it.
import { ACTION } from './actions.js';

export const $ = (id) => document.getElementById(id);

export const state = {
  timeNs: 0,
  shownNs: -1,
  scanout: null,
  pictures: 0,
  firstPictureMs: null, // since the page began loading
  firstScanout: null, // the number of the first picture's scanout
  timelineMs: null,
  waitingForKey: false,
  paused: false,
  scene: -1,
  ended: false,
  status: null,
  failed: false,
  message: '',
  problems: [],
  started: false,
  presentedMs: null, // performance.now() of the last picture or state from the player
  timelineKnown: false,
  timelineFailed: false,
  hostWaiting: false, // the program waits for the start (its player exists)
  followAddress: false, // the next state from the player names a moment to put in the address
  pointerType: 'mouse', // of the last pointer that went down
  sleeps: 0, // the program's sleeps so far (each a wait of its own for the browser)
};

// The timeline from the worker: the scenes ({ name, ns, pictureNs }), the
// show's length and the seek bar's thumbnails (one a second of the show
// and one at each scene's first picture, each THUMB_W x THUMB_H RGBA).
export const THUMB_W = 80;
export const THUMB_H = 50;
export const scenes = [];
export const show = { totalNs: 0, thumbTimes: [], thumbPixels: null, scenePixels: [] };

// The player's speed and loop (as player::State has them).
export const loop = { speed: 1, points: 0, a: 0, b: 0, command: '' };

// The program's exported function `name`, or null before it is loaded.
export function exported(name) {
  return window.Module && typeof Module['_' + name] === 'function' ? Module['_' + name] : null;
}

// The player's position, emulated nanoseconds.
export function positionNs() {
  const f = exported('lp_web_position');
  return f && state.started ? f() : state.timeNs;
}

// The scene playing at `ns` (its index), or -1 before the first.
export function sceneAt(ns) {
  let found = -1;
  scenes.forEach((s, i) => { if (s.ns <= ns) found = i; });
  return found;
}

// m:ss.t, or m:ss with `whole` (the tenths cut off, not rounded).
export function clock(ns, whole = false) {
  const tenths = Math.floor(Math.max(ns, 0) / 1e8);
  const m = Math.floor(tenths / 600);
  const s = ((tenths % 600) / 10).toFixed(1).padStart(4, '0');
  return whole ? `${m}:${s.slice(0, 2)}` : `${m}:${s}`;
}

// A control for the player: an action with its two numbers.
export function command(action, amountNs, untilNs) {
  const f = exported('lp_web_command');
  if (f && state.started) {
    // What the pointer does (over the palette, leaving the page) moves nothing.
    const moves = action !== ACTION.toggle_pause && action !== ACTION.point_swatch &&
      action !== ACTION.pointer_away;
    if (moves) state.followAddress = true;
    f(action, amountNs || 0, untilNs || 0);
  }
}

// Keys that move the player (the address then follows).
const SEEKING_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'PageUp',
  'PageDown', ',', '.', 'Home', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'End',
  'MediaTrackNext', 'MediaTrackPrevious']);

// A key for the player; returns the page's own action, if any. (Called
// directly: emscripten's ccall returns a promise while the program sleeps.)
// `event` gives the modifiers and whether the key repeats (held down).
export function key(name, event) {
  const f = exported('lp_web_key');
  if (!state.started || f === null) return 0;
  if (SEEKING_KEYS.has(name)) state.followAddress = true;
  const buffer = Module._lp_web_key_name();
  Module.stringToUTF8(name, buffer, 32);
  const mods = event ? (event.altKey ? 1 : 0) | (event.shiftKey ? 2 : 0) |
    (event.ctrlKey || event.metaKey ? 4 : 0) | (event.repeat ? 8 : 0) : 0;
  return f(buffer, mods);
}

// The notice over the page, with Play again when it can help.
export function say(text, offerAgain) {
  state.message = text;
  $('notice-text').textContent = text;
  $('again').hidden = !offerAgain;
  $('notice').hidden = false;
}

// Only the first failure is told: later ones follow from it.
export function fail(text) {
  if (state.failed) return;
  state.failed = true;
  $('loading').hidden = true;
  $('notice').classList.add('error');
  say(text, true);
}

// Something the page could not do as asked; the show plays on.
export function problem(text) {
  state.problems.push(text);
  console.warn(text);
  $('problems-text').textContent = state.problems.join(' ');
  $('problems').hidden = false;
}

// Tells screen readers, politely (a scene change, play and pause).
export function announce(text) {
  $('announce').textContent = text;
}
