// SPDX-License-Identifier: MIT
// Links to a moment: the address's #t= (a moment, or a loop A,B) and
// &speed=, read when the show starts and when typed into the open page;
// the address naming the picture shown; the player's speed and loop
// (the loop's marks, the recorder's command for it); "Copy link".
import { ACTION } from './actions.js';
import { refreshTime } from './controls.js';
import {
  $, command, exported, loop, positionNs, problem, show, state,
} from './shared.js';

// What the address asked for, given to the player once the show starts:
// the moment's text, its span, the scene its moment lies in while the
// timeline is not known (the player finds it as it runs), and the speed.
const asked = { text: null, span: null, scene: null, speed: null };

// The fragment's t= value, or null.
function fragmentMoment() {
  // Read by hand: a '+' in the moment is a plus, not a space.
  const found = /(?:^#|&)t=([^&]*)/.exec(location.hash);
  return found === null ? null : decodeURIComponent(found[1]);
}

// A moment as every program writes it (scene+seconds, the shortest
// decimal showing the same picture), by the player's own rule.
function momentName(ns) {
  return Module.UTF8ToString(Module._lp_web_moment_name(ns));
}

// The show's scene names, in show order, from the program.
function showScenes() {
  const names = [];
  const f = exported('lp_web_show_scene');
  for (let i = 0; f !== null; ++i) {
    const name = Module.UTF8ToString(f(i));
    if (name === '') break;
    names.push(name);
  }
  return names;
}

// A #t= value: [A] or [A, B] with A before B, or null (said as a
// problem), placed by the program by the window's and the recorder's rule.
// Before the timeline is known, a moment into a scene is { scene, offsetNs }
// (and a loop's B, null, is placed once it is known).
function parseSpan(text) {
  Module.stringToUTF8(text, Module._lp_web_span_text(), 256);
  const count = Module._lp_web_span();
  if (count === 0) {
    const why = Module.UTF8ToString(Module._lp_web_span_error());
    problem(`#t=${text}: ${why} (a loop as A,B).`);
    return null;
  }
  if (count === 3) {
    const scene = Module.UTF8ToString(Module._lp_web_span_scene());
    if (!showScenes().includes(scene)) {
      problem(`#t=${text}: the show has no scene ${scene} (${showScenes().join(', ')}).`);
      return null;
    }
    const a = { scene, offsetNs: Module._lp_web_span_ns(0) };
    return text.includes(',') ? [a, null] : [a];
  }
  const times = [Module._lp_web_span_ns(0)];
  if (count === 2) times.push(Module._lp_web_span_ns(1));
  return times;
}

// The fragment's speed=F, or null when there is none or it is not a speed.
function parseSpeed(hash) {
  const found = /(?:^#|&)speed=([^&]*)/.exec(hash);
  if (found === null) return null;
  const f = /^\d+(?:\.\d+)?$/.test(found[1]) ? Number(found[1]) : NaN;
  if (!(f >= 1 / 16 && f <= 4)) {
    problem(`speed=${found[1]}: not a speed from 0.0625 to 4 (as 0.5); left out.`);
    return null;
  }
  return f;
}

// The player goes to a moment into a scene before the timeline is known
// from the scene's start on, when the moment lies at least two retraces
// (30 ms) into it; a scene's start is its first picture, which needs the
// timeline, and so does a moment closer to it.
const EARLIEST_OFFSET_NS = 30e6;
// True when the link's moment needs the timeline: the show waits for it.
export function linkNeedsTimeline() {
  const moment = fragmentMoment();
  if (moment === null || /^\d+(?:\.\d+)?$/.test(moment)) return false;
  const m = /^[A-Za-z]+\+(\d+(?:\.\d+)?)(?:,|$)/.exec(moment);
  return m === null || Number(m[1]) * 1e9 < EARLIEST_OFFSET_NS;
}

// The deep link's moment (-1: from the start), asked once the show may
// start: emulated nanoseconds, or those into the scene startScene names.
export function startAt() {
  asked.speed = parseSpeed(location.hash);
  asked.text = fragmentMoment();
  if (asked.text === null) return -1;
  asked.span = parseSpan(asked.text);
  if (asked.span === null) return -1;
  const a = asked.span[0];
  if (typeof a === 'number') return a;
  asked.scene = a.scene;
  return a.offsetNs;
}
// Writes the scene startAt's moment lies in ('' for none) at `name`.
export function startScene(name, size) {
  Module.stringToUTF8(asked.scene || '', name, size);
}

// The show has started: the address's loop and speed take effect (a loop
// naming scenes once the timeline is known).
export function started() {
  if (asked.speed !== null) command(ACTION.speed_set, Math.round(asked.speed * 1e9));
  if (asked.span !== null && asked.span.length === 2 && asked.span.every((t) => typeof t === 'number')) {
    command(ACTION.set_loop, asked.span[0], asked.span[1]);
  }
}
// The timeline has come: a link's loop naming scenes takes effect, and the
// address, kept as the link was until now, names the picture shown.
export function linkTimeline() {
  if (asked.span !== null && asked.span.some((t) => typeof t !== 'number')) {
    asked.span = parseSpan(asked.text);
    if (asked.span !== null && asked.span.length === 2) command(ACTION.set_loop, asked.span[0], asked.span[1]);
  }
  asked.scene = null;
  if (state.started && state.paused && state.shownNs >= 0 && !state.waitingForKey) setAddress(state.shownNs);
}

// A moment typed into the address while the page is open: go there.
window.addEventListener('hashchange', () => {
  if (!state.started) return;
  const speed = parseSpeed(location.hash);
  if (speed !== null && speed !== loop.speed) command(ACTION.speed_set, Math.round(speed * 1e9));
  const moment = fragmentMoment();
  if (moment === null) return;
  const span = parseSpan(moment);
  // (A scene's moment typed before the scenes are known is not taken.)
  if (span === null || span.some((t) => typeof t !== 'number')) return;
  if (span.length === 2) command(ACTION.set_loop, span[0], span[1]);
  command(ACTION.seek_to, span[0]);
});

// The address names moment `ns` (or the loop) and the speed.
let addressSetMs = 0;
export function setAddress(ns) {
  // A link to a scene's moment stays as it was until the scenes are known.
  if (asked.scene !== null && !state.timelineKnown) return;
  addressSetMs = performance.now();
  const url = new URL(location.href);
  url.hash = loop.points === 2 ? `t=${momentName(loop.a)},${momentName(loop.b)}`
    : `t=${momentName(ns)}`;
  if (loop.speed !== 1) url.hash += `&speed=${loop.speed}`;
  history.replaceState(null, '', url.href);
}
// While playing, the address follows the picture shown, so that a reload
// or a copied address opens about where the viewer was: every five
// seconds, since each change of the address costs the browser as much as
// drawing several pictures, and when the page is left. Looked at once a
// second, so the timer wakes the page seldom besides its pictures.
function followPlaying(everyMs) {
  if (!state.started || state.paused || state.waitingForKey || state.shownNs < 0 ||
      performance.now() - addressSetMs < everyMs) return;
  setAddress(positionNs());
}
setInterval(() => { if (!document.hidden) followPlaying(5000); }, 1000);
document.addEventListener('visibilitychange', () => { if (document.hidden) followPlaying(0); });

// The player's speed and loop changed: the time, the loop's marks, the
// recorder's command for the loop and the address follow.
export function speedLoop(speed, points, a, b) {
  Object.assign(loop, { speed, points, a, b });
  const f = exported('lp_web_loop_command');
  loop.command = points === 2 && f ? Module.UTF8ToString(f(a, b)) : '';
  const text = $('loop-command');
  text.textContent = loop.command === '' ? '' : `As a video: ${loop.command}`;
  text.hidden = loop.command === '';
  const marks = [$('loop-a'), $('loop-b')];
  marks.forEach((mark, i) => {
    mark.hidden = points <= i;
    mark.style.left = `${(100 * (i === 0 ? a : b)) / Math.max(show.totalNs, 1)}%`;
  });
  refreshTime(positionNs());
  if (state.shownNs >= 0 && !state.waitingForKey) setAddress(state.shownNs);
}

export function copyLink() {
  if (state.shownNs >= 0) setAddress(positionNs());
  const link = location.href;
  const done = () => toast('Link copied');
  if (navigator.clipboard && navigator.clipboard.writeText) {
    navigator.clipboard.writeText(link).then(done, () => note(`Link: ${link}`));
  } else {
    note(`Link: ${link}`);
  }
}
// A short confirmation that goes by itself.
let toastTimer = null;
function toast(text) {
  $('toast').textContent = text;
  $('toast').hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { $('toast').hidden = true; }, 1500);
}
// The link, where it could not be copied, in the bar at the top.
function note(text) {
  $('problems-text').textContent = text;
  $('problems').hidden = false;
}
