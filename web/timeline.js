// SPDX-License-Identifier: MIT
// The timeline's worker: a second instance of the program (the page's
// compiled module, the page's arguments and --timeline) runs the whole show
// once at full speed, off the page's thread, so the first picture does not
// wait for it. It sends the page the scenes, the end and the seek bar's
// thumbnails (src/hosts/web/web_host.cpp, make_timeline_for_page), then ends.
'use strict';

self.onmessage = (event) => {
  const { module, args } = event.data;
  const scenes = [];
  const times = [];
  const pictures = [];
  const scenePixels = [];
  const sceneTimes = [];
  self.Module = {
    arguments: args,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance), (error) => {
        throw error;
      });
      return {};
    },
    lumapraxisHost: {
      clockMs: () => performance.now(),
      scene: (name, ns) => scenes.push({ name, ns }),
      thumb: (rgba, ns, scene) => {
        // A scene's first picture also stands for its moment of the show.
        if (scene >= 0) {
          scenePixels[scene] = new Uint8ClampedArray(rgba);
          sceneTimes[scene] = ns;
        }
        times.push(ns);
        pictures.push(rgba);
      },
      ready: (total, anyScanout, firstScanout, firstScanoutNs, status, ms) => {
        const size = pictures.length > 0 ? pictures[0].length : 0;
        const thumbPixels = new Uint8ClampedArray(size * pictures.length);
        pictures.forEach((p, i) => thumbPixels.set(p, i * size));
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
};
