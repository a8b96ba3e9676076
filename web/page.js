// SPDX-License-Identifier: MIT
// The page around the show: checks the address's parameters, loads the
// program (lumapraxis.js and its WebAssembly) with the page's host
// (host.js) and its controls, and tells tests what it shows. The page's
// parts, each a module: shared.js (its state and the calls into the
// program), actions.js (the player's action numbers), controls.js (keys,
// the bar, scale), seek-bar.js, scene-list.js, help.js, address.js (links, speed,
// loops), media.js (the system's media controls), host.js (the program's
// host and the timeline's worker), show-timeline.js (the show's timeline,
// for the seek bar before the worker's), offline.js (the service worker).
//
// Address parameters:
//   ?start-time=SECONDS  calendar seconds at power-on (as the recorder's
//                        --start-time), so a run replays exactly; without
//                        it the page puts the session's start time there
//   #t=SCENE+SECONDS     opens at that moment (or #t=SECONDS from power-on)
//   #t=A,B               opens at moment A and loops from A to B
//   #...&speed=F         plays at F times the show's pace (1/16 to 4; in the
//                        fragment beside t=, as #t=geography+5&speed=0.25)
//   ?without=NAME        plays as if data file NAME were missing (any case)
//   ?fail-allocation=N   makes the show's allocation number N (from 0) fail,
//                        to see its out-of-memory paths and key wait
//
// For tests and measurements, window.lumapraxis tells what the page shows:
// timeNs() the player's position, scanout() the number of the scanout whose
// picture is on the canvas (null before the first), and the state below.
import { ACTION } from './actions.js';
import { speedLoop, startAt, startScene, started } from './address.js';
import { swatchAt } from './controls.js';
import { host, makeTimeline, runTimeline, screenPixels } from './host.js';
import { keepForOffline } from './offline.js';
import {
  $, command, fail, loop, positionNs, problem, scenes, show, state, THUMB_H, THUMB_W,
} from './shared.js';

window.lumapraxis = {
  timeNs: positionNs,
  scanout: () => state.scanout,
  pictures: () => state.pictures,
  firstPictureMs: () => state.firstPictureMs,
  firstScanout: () => state.firstScanout,
  timelineMs: () => state.timelineMs,
  waitingForKey: () => state.waitingForKey,
  paused: () => state.paused,
  scene: () => (state.scene >= 0 ? scenes[state.scene].name : 'start'),
  scenes: () => scenes.map((s) => ({ ...s })),
  ended: () => state.ended,
  status: () => state.status,
  failed: () => state.failed,
  message: () => state.message,
  problems: () => [...state.problems],
  presentedMs: () => state.presentedMs,
  seekTo: (ns) => command(ACTION.seek_to, ns),
  speed: () => loop.speed,
  loop: () => (loop.points === 2 ? [loop.a, loop.b] : null),
  swatchText: () => $('swatch').textContent,
  swatchAt: (clientX, clientY) => swatchAt({ clientX, clientY }),
  totalNs: () => show.totalNs,
  timelineKnown: () => state.timelineKnown,
  waitingToStart: () => state.hostWaiting && !state.started,
  sleeps: () => state.sleeps,
  screenPixels,
  // The thumbnails' memory in bytes and their number.
  thumbnails: () => ({ count: show.thumbTimes.length,
                       bytes: (show.thumbPixels ? show.thumbPixels.byteLength : 0) +
                              show.scenePixels.length * THUMB_W * THUMB_H * 4 }),
};

$('problems-close').addEventListener('click', () => { $('problems').hidden = true; });
$('again').addEventListener('click', (event) => {
  event.stopPropagation();
  location.reload();
});

// The address's parameters, checked here so that a bad one is said on the page.
function programArguments() {
  const args = [];
  const params = new URLSearchParams(location.search);
  // Both instances of the program (the player, the timeline's worker) run
  // the same start time: the address's, else the computer's clock now.
  const givenStart = params.get('start-time');
  if (givenStart === null || !/^\d{1,10}$/.test(givenStart) || Number(givenStart) > 0xFFFFFFFF) {
    const startTime = Math.floor(Date.now() / 1000);
    args.push('--start-time', String(startTime));
    // The address names it, so that a copied link shows the same frames.
    if (givenStart === null) {
      const url = new URL(location.href);
      url.searchParams.set('start-time', String(startTime));
      history.replaceState(null, '', url.href);
    }
  }
  for (const [name, value] of params) {
    if (name === 'start-time' || name === 'fail-allocation') {
      if (/^\d{1,10}$/.test(value) && Number(value) <= 0xFFFFFFFF) {
        args.push(`--${name}`, value);
      } else {
        problem(`${name}=${value}: not a whole number of ${name === 'start-time' ? 'seconds' : 'allocations'}; left out.`);
      }
    } else if (name === 'without') {
      if (/^[^./][^/]*$/.test(value)) args.push('--without', value);
      else problem(`without=${value}: not a data file's name; left out.`);
    } else {
      problem(`${name}: not a parameter of this page (start-time, without, fail-allocation); left out.`);
    }
  }
  return args;
}

const LOAD_FAILED = 'Check the connection and that all files of the page are on the server, then reload.';

// Fetches and compiles the program's WebAssembly, compiling while it
// downloads when the server labels it application/wasm.
function instantiateWasm(args, imports, receive) {
  fetch('lumapraxis.wasm', { credentials: 'same-origin' })
    .then((response) => {
      if (!response.ok) throw new Error(`HTTP status ${response.status}`);
      const type = response.headers.get('Content-Type') || '';
      if (typeof WebAssembly.instantiateStreaming === 'function' &&
          type.startsWith('application/wasm')) {
        return WebAssembly.instantiateStreaming(response, imports);
      }
      return response.arrayBuffer().then((bytes) => WebAssembly.instantiate(bytes, imports));
    })
    .then((result) => {
      runTimeline(result.module);
      receive(result.instance);
    }, (error) => {
      if (location.protocol === 'file:') {
        // Opened from the disk: nothing on this page can help (index.html says it).
        state.failed = true;
        window.lumapraxisFromDisk();
      } else {
        fail(`The show could not be loaded (lumapraxis.wasm: ${error.message || error}). ${LOAD_FAILED}`);
      }
    });
  return {};
}

function load() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('This browser cannot run WebAssembly, which the show needs. ' +
         'Please open the page in a current browser with WebAssembly enabled.');
    return;
  }
  const args = programArguments();
  makeTimeline(args, keepForOffline);
  window.addEventListener('error', (event) => {
    fail(`The show stopped with an error: ${event.message || 'unknown error'}`);
  });
  window.addEventListener('unhandledrejection', (event) => {
    fail(`The show stopped with an error: ${event.reason}`);
  });
  window.Module = {
    arguments: args,
    instantiateWasm: (imports, receive) => instantiateWasm(args, imports, receive),
    lumapraxisHost: { ...host, startAt, startScene, problem, speedLoop, started },
    print: (line) => console.log(line),
    printErr: (line) => console.warn(line),
    onAbort: (what) => fail(`The show stopped with an error: ${what}`),
  };
  const script = document.createElement('script');
  script.src = 'lumapraxis.js';
  script.onerror = () => fail(`The show could not be loaded (lumapraxis.js). ${LOAD_FAILED}`);
  document.body.appendChild(script);
}
load();
