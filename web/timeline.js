// SPDX-License-Identifier: MIT
// The timeline's worker: a second instance of the program (the page's
// compiled module, the page's arguments and --timeline) runs the whole show
// once at full speed, off the page's thread, so the first picture does not
// wait for it. It sends the page the scenes, the end and the seek bar's
// thumbnails (src/hosts/web/web_host.cpp, make_timeline_for_page), then ends.
'use strict';

// The page makes this worker as its document starts (index.html), before
// its modules load, so the program's JavaScript loads here at once; the
// page sends the arguments when its modules run and then the compiled
// module, and the run starts when both are here.
let receiveModule = null;
const compiled = new Promise((resolve) => { receiveModule = resolve; });
let receiveArgs = null;
const argsKnown = new Promise((resolve) => { receiveArgs = resolve; });
// The program reads its arguments' array as its JavaScript loads and the
// array's contents when main starts: filled in when the page sends them.
const args = [];
self.onmessage = (event) => {
  if (event.data.args) {
    args.push(...event.data.args);
    receiveArgs();
  }
  if (event.data.module) receiveModule(event.data.module);
};

// The program, loaded at once; it runs when the arguments and the module are here.
function load() {
  const scenes = [];
  const times = [];
  // The thumbnails one after another, in a buffer that doubles when full
  // (one copy each, no buffer each).
  let pixels = new Uint8ClampedArray(0);
  let used = 0;
  const scenePixels = [];
  const sceneTimes = [];
  self.Module = {
    arguments: args,
    instantiateWasm(imports, receive) {
      Promise.all([compiled, argsKnown]).then(([module]) => WebAssembly.instantiate(module, imports))
        .then((instance) => receive(instance), (error) => { throw error; });
      return {};
    },
    lumapraxisHost: {
      clockMs: () => performance.now(),
      scene: (name, ns) => scenes.push({ name, ns }),
      // `rgba` is a view of the program's memory, rewritten for the next one.
      // A scene's first picture (the scene list's and the marks'), or the
      // picture of whole second `ns` of the show (the seek bar's preview).
      thumb: (rgba, ns, scene) => {
        if (scene >= 0) {
          scenePixels[scene] = new Uint8ClampedArray(rgba);
          sceneTimes[scene] = ns;
          return;
        }
        times.push(ns);
        if (used + rgba.length > pixels.length) {
          const grown = new Uint8ClampedArray(Math.max(2 * pixels.length, 256 * rgba.length));
          grown.set(pixels.subarray(0, used));
          pixels = grown;
        }
        pixels.set(rgba, used);
        used += rgba.length;
      },
      ready: (total, anyScanout, firstScanout, firstScanoutNs, status, ms) => {
        const thumbPixels = pixels.slice(0, used);
        self.postMessage({
          scenes, total, anyScanout, firstScanout, firstScanoutNs, status, ms,
          thumbTimes: times, thumbPixels, scenePixels, sceneTimes,
        }, [thumbPixels.buffer, ...scenePixels.filter((p) => p).map((p) => p.buffer)]);
      },
      problem: () => {},
      text: () => {},
    },
    print: () => {},
    printErr: () => {},
  };
  importScripts('lumapraxis.js');
}
load();
