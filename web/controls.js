// SPDX-License-Identifier: MIT
// The player's controls: the keys, clicks on the picture, the control bar
// (its buttons, its time, when it shows), the clean paused picture, the
// palette panel's pointer, screenshots, fullscreen and whole-number scale.
import { ACTION } from './actions.js';
import { copyLink } from './address.js';
import { helpOpen, toggleHelp } from './help.js';
import { toggleSceneList } from './scene-list.js';
import {
  $, clock, command, exported, key, loop, positionNs, sceneAt, scenes, show, state,
} from './shared.js';

const bar = $('bar');
const seek = $('seek');
const osdCanvas = $('osd');
const PLAY_ICON = 'M7 4v16l13-8z';
const PAUSE_ICON = 'M6 4h4v16H6zM14 4h4v16h-4z';
const STORE_SCALE = 'lumapraxis.integer-scale';

// What the page does itself with a key (not the player's).
const PAGE_KEYS = { g: 'scenes', G: 'scenes', '?': 'help', F1: 'help' };
// Keys the player knows (the browser would scroll or act on some).
const PLAYER_KEYS = new Set([' ', 'p', 'P', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown',
  'PageUp', 'PageDown', ',', '.', 'Home', 's', 'S', 'f', 'F', 'o', 'O', 'i', 'I', 'Escape',
  '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'End', '?', 'F1', 'c', 'C',
  'MediaPlayPause', 'MediaTrackNext', 'MediaTrackPrevious', '[', ']', '{', '}', 'Backspace',
  'l', 'L']);
// Keys that alone put nothing into the PC's keyboard buffer, and the
// browser's own fullscreen key.
const NOT_KEYS = new Set([
  'Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'Fn', 'FnLock',
  'CapsLock', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock', 'F11',
]);

// What the player hands back for the page to do.
function hostAction(action) {
  if (action === ACTION.screenshot) screenshot();
  else if (action === ACTION.fullscreen) toggleFullscreen();
  else if (action === ACTION.leave_fullscreen && document.fullscreenElement) document.exitFullscreen();
  else if (action === ACTION.integer_scale) setIntegerScale(!integerScale);
}

document.addEventListener('keydown', (event) => {
  if (NOT_KEYS.has(event.key) || event.ctrlKey || event.metaKey) return;
  // Keys with Alt are the browser's (Alt+Left is Back), but for Alt+Enter.
  if (event.altKey && event.key !== 'Enter') return;
  const onButton = event.target instanceof HTMLButtonElement;
  if (onButton && (event.key === ' ' || event.key === 'Enter')) return; // the button's own
  if (event.key === 'Tab') { showBar(); return; }
  if (!$('flash').hidden) return;
  if (PAGE_KEYS[event.key] === 'scenes') {
    toggleSceneList();
    return;
  }
  if (PAGE_KEYS[event.key] === 'help') {
    event.preventDefault(); // (F1 is the browser's help otherwise)
    toggleHelp();
    return;
  }
  if (event.key === 'Escape' && !$('scene-list').hidden) {
    toggleSceneList(false);
    return;
  }
  if (event.key === 'Escape' && helpOpen()) {
    toggleHelp(false);
    return;
  }
  if (PLAYER_KEYS.has(event.key)) event.preventDefault();
  // A key held down: the player repeats seeks and steps, nothing else.
  if (event.repeat) { key(event.key, event); return; }
  // `o` keeps the time shown: the display's lines and this bar; paused, it hides them.
  if (event.key === 'o' || event.key === 'O') {
    if (state.paused) setClean(!clean);
    else barPinned = !barPinned;
  }
  showBar();
  if (event.key === 'c' || event.key === 'C') pointAt(null);
  hostAction(key(event.key, event));
});
// A click on the picture ends a key wait like a key, else pauses or plays.
// A tap (touch) first shows the controls, as touch players do; a tap
// while they show pauses or plays.
let barAwayAtDown = false; // (a touch's mouse events come before its click)
document.addEventListener('pointerdown', (event) => {
  state.pointerType = event.pointerType;
  barAwayAtDown = bar.classList.contains('away');
}, true);
$('stage').addEventListener('click', (event) => {
  if (state.waitingForKey || (state.ended && state.status !== 0)) {
    key('Unidentified', null);
  } else if (state.pointerType === 'touch' && barAwayAtDown) {
    showBar();
  } else if (swatchAt(event) < 0) {
    command(ACTION.toggle_pause);
    if (state.pointerType === 'touch') showBar();
  }
});
document.addEventListener('click', (event) => {
  if (state.waitingForKey && !bar.contains(event.target) && !$('stage').contains(event.target)) {
    key('Unidentified', null);
  }
});

// --- the control bar ---

$('play').addEventListener('click', () => command(ACTION.toggle_pause));
$('prev').addEventListener('click', () => command(ACTION.previous_scene));
$('next').addEventListener('click', () => command(ACTION.next_scene));
$('step').addEventListener('click', () => command(ACTION.step_forward));
$('step-back').addEventListener('click', () => command(ACTION.step_back));
$('shot').addEventListener('click', screenshot);
$('link').addEventListener('click', copyLink);
$('scale').addEventListener('click', () => setIntegerScale(!integerScale));
$('fullscreen').addEventListener('click', toggleFullscreen);
// Held at the end, play starts again from power-on (Home would stay paused).
$('replay').addEventListener('click', () => command(ACTION.toggle_pause));
$('scenes').addEventListener('click', () => toggleSceneList());
$('more').addEventListener('click', () => {
  const open = $('more').getAttribute('aria-expanded') !== 'true';
  $('more').setAttribute('aria-expanded', String(open));
  $('extra').classList.toggle('open', open);
});

let hideTimer = null;
let barPinned = false;
// Shows the control bar, and hides it again 2.5 s on unless it is held.
export function showBar() {
  if (clean) return;
  bar.classList.remove('away');
  document.body.classList.remove('no-cursor');
  clearTimeout(hideTimer);
  hideTimer = setTimeout(hideBar, 2500);
  followTime();
}
function hideBar() {
  // A control focused from the keyboard keeps the bar; one clicked does not.
  if ((state.paused && !clean) || barPinned || bar.querySelector(':focus-visible') !== null ||
      bar.matches(':hover') || !$('scene-list').hidden || helpOpen() ||
      $('extra').classList.contains('open')) return;
  bar.classList.add('away');
  document.body.classList.add('no-cursor');
}
// The mouse moving shows the bar; a touch's compatibility mouse events do not.
document.addEventListener('pointermove', (event) => {
  if (event.pointerType === 'mouse') showBar();
});
bar.addEventListener('focusin', showBar);

let timeShown = '';
// While playing the bar counts whole seconds, as players do, and
// changes once a second: each change of it costs the browser a layout and
// a repaint of the bar over the picture (at tenths that was a fifth of
// the page's CPU). Paused, dragging or stepping, it names the tenth.
export function showTime(ns) {
  const whole = state.started && !state.paused && !state.dragging;
  const speed = loop.speed !== 1 ? `  ${loop.speed}x` : '';
  const time = (show.totalNs > 0 ? `${clock(ns, whole)} / ${clock(show.totalNs, whole)}`
    : clock(ns, whole)) + speed;
  if (time === timeShown) return;
  timeShown = time;
  $('time').textContent = time;
  const i = sceneAt(ns);
  const name = i >= 0 ? scenes[i].name : '';
  if ($('scene-name').textContent !== name) $('scene-name').textContent = name;
  if (!state.dragging) seek.value = String(Math.round(ns / 1e6));
  // Read as the moment, to the tenth ("math, 1:31.6"), not as the slider's number.
  seek.setAttribute('aria-valuetext', `${i >= 0 ? scenes[i].name + ', ' : ''}${clock(ns)}`);
}
// The time again, also where its text is the same (the total or the
// speed changed).
export function refreshTime(ns) {
  timeShown = '';
  showTime(ns);
}
// While the bar shows and the show plays, its time follows four times a
// second (also between pictures); the timer stops when the bar goes away,
// the show pauses or the page is hidden (the pictures then bring the time
// up again), so a playing page with the bar hidden is woken by nothing
// but its pictures.
let timeTimer = null;
function followTime() {
  if (timeTimer !== null) return;
  timeTimer = setInterval(() => {
    if (!state.started || state.paused || document.hidden || bar.classList.contains('away')) {
      clearInterval(timeTimer);
      timeTimer = null;
    } else {
      showTime(positionNs());
    }
  }, 250);
}

// The player's state changed: the play button and the bar follow.
export function showPlaying(paused, changed) {
  if (!paused && clean) setClean(false);
  if (!changed) return;
  $('play-icon').setAttribute('d', paused ? PLAY_ICON : PAUSE_ICON);
  $('play').setAttribute('aria-label', paused ? 'Play' : 'Pause');
  $('play').title = paused ? 'Play (Space)' : 'Pause (Space)';
  showBar();
}

// --- studying the show: a clean paused picture, the palette panel ---

// Paused, `o` or the pointer leaving the page hides the bar and the
// display's time, so the picture is seen clean.
let clean = false;
function setClean(on) {
  clean = on;
  if (on) {
    clearTimeout(hideTimer);
    bar.classList.add('away');
  } else {
    showBar();
  }
}
// The pointer leaving hides them until it comes back or a key is pressed.
document.documentElement.addEventListener('mouseleave', () => {
  command(ACTION.pointer_away, 1);
  if (!state.paused || barPinned || clean) return;
  clearTimeout(hideTimer);
  bar.classList.add('away');
});
document.documentElement.addEventListener('mouseenter', () => command(ACTION.pointer_away, 0));

// The palette entry whose swatch lies under the pointer (the display's
// layer covers the stage at its own size in pixels), or -1.
export function swatchAt(event) {
  const f = exported('lp_web_swatch_at');
  if (f === null || !state.started || osdCanvas.hidden || event === null) return -1;
  const r = $('stage').getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return -1;
  return f(Math.floor((event.clientX - r.left) * osdCanvas.width / r.width),
           Math.floor((event.clientY - r.top) * osdCanvas.height / r.height));
}
// Pointing at a swatch (or clicking it) names the entry on the display
// and in the swatch line above the picture; null (the panel switched)
// names none.
let pointed = -1;
function pointAt(event) {
  const entry = swatchAt(event);
  if (entry === pointed) return;
  pointed = entry;
  command(ACTION.point_swatch, entry);
  const f = exported('lp_web_swatch_name');
  const name = entry >= 0 && f ? Module.UTF8ToString(f(entry)) : '';
  $('swatch').textContent = name;
  $('swatch').hidden = name === '';
}
$('stage').addEventListener('mousemove', pointAt);
$('stage').addEventListener('click', pointAt);

// --- screenshots, fullscreen, whole-number scale ---

// The canvas the pictures are drawn on (its offscreen side, where the
// browser has one), set by the host's side.
let surface = null;
export function setSurface(drawn) {
  surface = drawn;
}

function screenshot() {
  const f = exported('lp_web_shot_name');
  const name = f ? Module.UTF8ToString(f()) : '';
  if (name === '' || surface === null) return;
  // Said on the display at once: the picture's download follows.
  const saved = exported('lp_web_shot_saved');
  if (saved) saved();
  const png = surface instanceof HTMLCanvasElement
    ? new Promise((resolve) => surface.toBlob(resolve, 'image/png'))
    : surface.convertToBlob({ type: 'image/png' });
  png.then((blob) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  });
}

function toggleFullscreen() {
  if (!document.fullscreenEnabled) return;
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(() => {});
}
if (!document.fullscreenEnabled) $('fullscreen').hidden = true;

let integerScale = false;
try { integerScale = localStorage.getItem(STORE_SCALE) === '1'; } catch { /* no storage */ }
// Whole-number scale: each of the 320x200 pixels k x k square device
// pixels, the largest k that fits (as in the window); else the largest
// 4:3 rectangle. The display's layer then matches the stage's device
// pixels, so its font is drawn at a whole multiple and never scaled.
export function layout() {
  const stage = $('stage');
  document.body.classList.toggle('integer', integerScale);
  $('scale').setAttribute('aria-pressed', String(integerScale));
  const dpr = window.devicePixelRatio || 1;
  if (!integerScale) {
    stage.style.width = '';
    stage.style.height = '';
  } else {
    const k = Math.max(1, Math.floor(Math.min(innerWidth * dpr / 320, innerHeight * dpr / 200)));
    stage.style.width = `${(320 * k) / dpr}px`;
    stage.style.height = `${(200 * k) / dpr}px`;
  }
  sizeOsd();
}
// The display's layer: a pixel of it n x n device pixels, n the whole
// part of the device pixel ratio, or more when the layer would exceed the
// host's 960x720; so its font is never blurred nor shrunk below 8 px.
let osdSized = false;
export function sizeOsd() {
  const dpr = window.devicePixelRatio || 1;
  const box = $('stage').getBoundingClientRect();
  const n = Math.max(1, Math.floor(dpr), Math.ceil(Math.max(box.width * dpr / 960, box.height * dpr / 720)));
  const w = Math.max(1, Math.floor(box.width * dpr / n));
  const h = Math.max(1, Math.floor(box.height * dpr / n));
  if (w !== osdCanvas.width || h !== osdCanvas.height || !osdSized) {
    osdCanvas.width = w;
    osdCanvas.height = h;
    const f = exported('lp_web_osd_size');
    osdSized = f !== null && state.hostWaiting;
    if (osdSized) f(w, h);
  }
  osdCanvas.style.width = `${(w * n) / dpr}px`;
  osdCanvas.style.height = `${(h * n) / dpr}px`;
}
function setIntegerScale(on) {
  integerScale = on;
  try { localStorage.setItem(STORE_SCALE, on ? '1' : '0'); } catch { /* no storage */ }
  layout();
}
window.addEventListener('resize', layout);
