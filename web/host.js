// SPDX-License-Identifier: MIT
// The show's host on the page (Module.lumapraxisHost, called by
// src/hosts/web/web_host.cpp): the clock, the program's sleeps, its
// pictures and on-screen display, the player's state, the start (the
// flashing-light notice, a link's moment), the end, and the timeline's
// worker that runs a second instance of the program to learn the scenes.
import { linkNeedsTimeline, linkTimeline, setAddress } from './address.js';
import { layout, setSurface, showBar, showPlaying, showTime, refreshTime, sizeOsd } from './controls.js';
import { mediaPaused, mediaPosition, mediaScene } from './media.js';
import { fillSceneList } from './scene-list.js';
import { showMarks } from './seek-bar.js';
import { $, announce, clock, loop, positionNs, problem, say, scenes, show, state } from './shared.js';
import { SHOW_TIMELINE } from './show-timeline.js';

const STORE_FLASH = 'lumapraxis.flash-notice-seen';
const canvas = $('screen');
const bar = $('bar');
const notice = $('notice');
const osdCanvas = $('osd');
const osdContext = osdCanvas.getContext('2d');
// The pictures are drawn on the canvas's offscreen side where the browser
// has one: its frames then go to the display without the page's own
// rendering steps (style, layout, paint and commit of the whole page)
// at every picture.
const surface = typeof canvas.transferControlToOffscreen === 'function'
  ? canvas.transferControlToOffscreen() : canvas;
const context = surface.getContext('2d', { alpha: false });
setSurface(surface);
layout();

// The canvas's 320x200 RGBA pixels as drawn (its offscreen side has no
// context the page's element could hand out).
export function screenPixels() {
  return context.getImageData(0, 0, 320, 200).data;
}

// --- the clock: the page's time, standing still while the page is hidden,
// so the show waits for the viewer rather than racing on unseen; and
// jumping over the waits before the show's first picture ---

let hiddenMs = 0;
let hiddenSince = document.hidden ? performance.now() : null;
document.addEventListener('visibilitychange', () => {
  const now = performance.now();
  if (document.hidden) {
    if (hiddenSince === null) hiddenSince = now;
  } else if (hiddenSince !== null) {
    hiddenMs += now - hiddenSince;
    hiddenSince = null;
  }
});
// Nothing is on the canvas before the show's first picture (the machine's
// first retrace, 14 ms after power-on), so the show's clock starts at it:
// the program's waits before it are not waited out, the clock moves on by
// them at once. At most this much: a run that shows no picture for
// longer keeps its pace.
const LEAD_SKIPPED_MS = 100;
let skippedMs = 0;
function clockMs() {
  const now = performance.now();
  return now - hiddenMs - (hiddenSince === null ? 0 : now - hiddenSince) + skippedMs;
}

// The program's sleeps: until a timer (ms < 0: none) or wake(), which the
// program calls when the page gave it a key or a command.
let wakeSleep = null;
function sleep(ms) {
  state.sleeps += 1;
  if (ms >= 0 && state.firstPictureMs === null && skippedMs + ms <= LEAD_SKIPPED_MS) {
    skippedMs += ms;
    return Promise.resolve();
  }
  return new Promise((resolve) => {
    const timer = ms >= 0 ? setTimeout(done, ms) : null;
    function done() {
      if (timer !== null) clearTimeout(timer);
      wakeSleep = null;
      resolve();
    }
    wakeSleep = done;
  });
}
function wake() {
  if (wakeSleep !== null) wakeSleep();
}

// The show's standard output, a line at a time, on the console.
let partialLine = '';
function text(bytes) {
  const lines = (partialLine + bytes).split('\n');
  partialLine = lines.pop();
  for (const line of lines) console.log(line);
}
function flushText() {
  if (partialLine !== '') console.log(partialLine);
  partialLine = '';
}

// Each picture is drawn as it comes: the canvas's frames reach the
// display at its refresh by themselves, showing the newest picture. The
// host keeps the picture in RGBA (at `rgba` in the program's memory,
// which never grows) and names the rectangle that changed; the canvas
// keeps what was drawn, so only that rectangle is put on it, and all of
// it after the browser lost the canvas's pixels.
let pictureData = null;
surface.addEventListener('contextrestored', () => {
  if (pictureData !== null) context.putImageData(pictureData, 0, 0);
});
function picture(scanout, rgba, x, y, w, h) {
  if (pictureData === null) {
    pictureData = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, rgba, 320 * 200 * 4), 320, 200);
  }
  if (w > 0) context.putImageData(pictureData, 0, 0, x, y, w, h);
  state.pictures += 1;
  state.scanout = scanout;
  if (state.firstPictureMs === null) {
    state.firstPictureMs = performance.now();
    state.firstScanout = scanout;
    $('loading').hidden = true;
  }
}

// The on-screen display's layer is taken away while empty, so the browser
// does not compose a clear 960x720 picture over every frame.
// Only the rectangle (x, y, dw, dh) of it changed.
function osd(rgba, w, h, x, y, dw, dh) {
  osdCanvas.hidden = rgba === null;
  if (rgba !== null) osdContext.putImageData(new ImageData(rgba, w, h), 0, 0, x, y, dw, dh);
}

let stateShown = false;
let failedEndShown = false;
function setState(position, shown, scene, paused, keyWait, ended, status) {
  state.presentedMs = performance.now();
  const wasPaused = state.paused;
  state.timeNs = position;
  state.shownNs = shown;
  state.paused = paused;
  state.ended = ended;
  state.status = ended ? status : null;
  if (scene !== state.scene) {
    state.scene = scene;
    canvas.setAttribute('aria-label', `The show: ${scene >= 0 ? scenes[scene].name : 'start'}`);
    if (scene >= 0 && stateShown) announce(`Scene: ${scenes[scene].name}`);
    mediaScene(scene);
  }
  if (keyWait !== state.waitingForKey) {
    state.waitingForKey = keyWait;
    if (keyWait) {
      flushText();
      say('Press a key or click to go on.', false);
    } else if (!state.failed) {
      notice.hidden = true;
    }
  }
  // The page's elements change only when what they say does: this runs
  // with every picture.
  const changed = paused !== wasPaused || !stateShown;
  showPlaying(paused, changed);
  if (changed) mediaPaused(paused);
  mediaPosition(position, paused || keyWait || ended, loop.speed);
  if (paused !== wasPaused && stateShown && !ended) {
    const where = scene >= 0 ? `${scenes[scene].name}, ` : '';
    announce(paused ? `Paused at ${where}${clock(position)}` : 'Playing');
  }
  stateShown = true;
  const endedBar = !(ended && status === 0);
  if ($('ended').hidden !== endedBar) $('ended').hidden = endedBar;
  if (ended && status !== 0 && !failedEndShown) {
    failedEndShown = true;
    flushText();
    say(`The show has ended (exit status ${status}).`, true);
  }
  // During a key wait and a failed ending's hold the player's keys are
  // off, and the display's message runs along the bottom: no bar.
  const barOff = keyWait || (ended && status !== 0);
  if (bar.hidden !== barOff) bar.hidden = barOff;
  if (paused || !bar.classList.contains('away')) showTime(position);
  // The position names the picture shown (a scene's start: its first picture).
  if ((paused || state.followAddress) && shown >= 0 && !keyWait) {
    setAddress(position);
    state.followAddress = false;
  }
}

// --- the timeline ---

let timeline = null; // from the worker
let handedOver = false; // the player has it
let timelineWaiter = null; // a link's moment at a scene's start waits for it

// The seek bar's scenes and total, and whether they came before the
// worker's run (from the shipped timeline).
let marksEarly = false;
function setScenes(list, totalNs) {
  scenes.length = 0;
  list.forEach((s) => scenes.push({ ...s }));
  show.totalNs = totalNs;
  showMarks();
  refreshTime(state.started ? positionNs() : 0);
}

// A run of the whole show has the shipped timeline at every start time,
// so its marks and total are drawn as the page opens; a run that leaves
// a data file out or fails an allocation ends otherwise, and waits for
// the worker's.
function showShippedTimeline(args) {
  const wholeShow = args.every((a, i) => a === '--start-time' || args[i - 1] === '--start-time');
  if (!wholeShow) return;
  marksEarly = true;
  setScenes(SHOW_TIMELINE.scenes, SHOW_TIMELINE.totalNs);
}

// The timeline is known (from the worker): the seek bar's scenes,
// marks, total and thumbnails; the player gets it too. Where the marks
// were drawn from the shipped timeline and this one differs, this one is
// the run's: the marks are drawn again, and the console says so.
function ready(made) {
  // Each scene with the time of its first picture, where its mark goes.
  const madeScenes = made.scenes.map((s, i) => ({ ...s, pictureNs: made.sceneTimes[i] ?? s.ns }));
  const same = made.total === show.totalNs && madeScenes.length === scenes.length &&
    madeScenes.every((s, i) => s.name === scenes[i].name && s.ns === scenes[i].ns &&
                                s.pictureNs === scenes[i].pictureNs);
  if (marksEarly && !same) {
    console.warn('The timeline of this run differs from the one shipped with the page ' +
                 '(show-timeline.js); the seek bar now shows this run\'s.');
  }
  show.thumbTimes = made.thumbTimes;
  show.thumbPixels = made.thumbPixels;
  show.scenePixels = made.scenePixels;
  timeline = made;
  state.timelineMs = made.ms;
  state.timelineKnown = true;
  if (!same) setScenes(madeScenes, made.total);
  handOverTimeline();
  fillSceneList();
  refreshTime(state.started ? positionNs() : 0);
  linkTimeline();
  if (timelineWaiter !== null) timelineWaiter();
}

// The player gets the timeline once both are there (the worker may be
// quicker than the program's start).
function handOverTimeline() {
  if (timeline === null || !state.hostWaiting || handedOver) return;
  handedOver = true;
  const buffer = Module._lp_web_key_name();
  for (const s of timeline.scenes) {
    Module.stringToUTF8(s.name, buffer, 32);
    Module._lp_web_timeline_scene(buffer, s.ns);
  }
  Module._lp_web_timeline(timeline.total, timeline.anyScanout ? 1 : 0, timeline.firstScanout,
                          timeline.firstScanoutNs, timeline.status);
}

// A link's moment at a scene's start needs the scenes: the show waits for them.
function waitForTimeline() {
  if (!linkNeedsTimeline() || state.timelineKnown || state.timelineFailed) return Promise.resolve();
  return new Promise((resolve) => { timelineWaiter = () => { timelineWaiter = null; resolve(); }; });
}

// The timeline: a worker runs its own instance of the program (the same
// compiled module, the same arguments) at full speed, on a core of its
// own while this one plays. It is made as the page's document starts
// (index.html) and loads the program's JavaScript meanwhile; runTimeline
// gives it the module as soon as it is compiled (the first picture is no
// later for it). `then` runs
// once it is done (or lost): the service worker, which fetches all the
// page's files again, waits for it.
let worker = null;
export function makeTimeline(args, then) {
  showShippedTimeline(args);
  const lost = (why) => {
    if (state.timelineFailed || state.timelineKnown) return;
    state.timelineFailed = true;
    problem(`The seek bar's scenes could not be found (${why}); the show plays without them.`);
    if (timelineWaiter !== null) timelineWaiter();
    then();
  };
  worker = window.lumapraxisTimelineWorker || null;
  if (worker !== null && worker.earlyError !== undefined) {
    worker.terminate();
    lost(worker.earlyError);
    return;
  }
  try {
    if (worker === null) worker = new Worker('timeline.js');
  } catch (error) {
    lost(error.message || String(error));
    return;
  }
  worker.onmessage = (event) => {
    worker.terminate();
    ready(event.data);
    then();
  };
  // Handled here, the worker's error is not the page's: the show plays on
  // without the scenes (uncancelled, Firefox would hand it to the page's
  // own error handler, which stops the show).
  worker.onerror = (event) => {
    event.preventDefault();
    lost(event.message || 'the worker failed');
    worker.terminate();
  };
  worker.postMessage({ args: [...args, '--timeline'] });
}
export function runTimeline(module) {
  if (worker !== null) worker.postMessage({ module });
}

// --- the start and the end ---

// The flashing-light notice, shown once before the show first plays: it
// flashes. index.html shows it as the page first paints (it is the page's
// largest text), so it may be read and dismissed while the program loads.
// Nothing of the player stands behind it (no loading line, no bar).
let flashSeen = false;
try { flashSeen = localStorage.getItem(STORE_FLASH) === '1'; } catch { /* no storage */ }
let flashOpen = !flashSeen;
const flashDismissed = flashSeen ? Promise.resolve() : new Promise((resolve) => {
  $('flash-ok').addEventListener('click', (event) => {
    event.stopPropagation();
    try { localStorage.setItem(STORE_FLASH, '1'); } catch { /* no storage */ }
    flashOpen = false;
    $('flash').hidden = true;
    // Dismissed while the program loads: it is still loading.
    $('loading').hidden = state.firstPictureMs !== null || state.failed;
    resolve();
  }, { once: true });
});

function waitStart() {
  state.hostWaiting = true;
  handOverTimeline();
  sizeOsd();
  if (flashOpen && $('flash').hidden) {
    // (Not shown by index.html: the page has no storage.)
    $('loading').hidden = true;
    $('flash').hidden = false;
    $('flash-ok').focus();
  }
  const begin = () => { state.started = true; bar.hidden = false; showBar(); };
  return flashDismissed.then(waitForTimeline).then(begin);
}

// The program has ended for good (after a failed ending's hold): the
// display's "press any key" line no longer holds.
function end(status) {
  flushText();
  osdCanvas.hidden = true;
  state.ended = true;
  state.status = status;
  say(status === 0 ? 'The show has ended.' : `The show has ended (exit status ${status}).`, true);
}

// The calls the program makes (src/hosts/web/web_host.cpp), with those of
// the address's side.
export const host = { clockMs, sleep, wake, picture, osd, state: setState, text, waitStart, end };
