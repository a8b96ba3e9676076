// The page around the show: loads the program (lumapraxis.js and its
// WebAssembly), gives it the canvas, the clock and the keys
// (Module.lumapraxisHost, called by src/hosts/web/web_host.cpp), and says in
// the page when something goes wrong or the show has ended.
//
// Address parameters:
//   ?start-time=SECONDS  calendar seconds at power-on (as the recorder's
//                        --start-time), so a run replays exactly; without
//                        it the calendar is the computer's clock
//   ?without=NAME        plays as if data file NAME were missing
//   ?fail-allocation=N   makes the show's allocation number N (from 0) fail,
//                        to see its out-of-memory paths and key wait
//
// For tests and measurements, window.lumapraxis tells what the page shows:
// timeNs() emulated time, scanout() the number of the scanout whose picture
// is on the canvas (null before the first), and the state below.
(function () {
  'use strict';

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const notice = document.getElementById('notice');
  const noticeText = document.getElementById('notice-text');
  const again = document.getElementById('again');
  const fullscreen = document.getElementById('fullscreen');

  const state = {
    timeNs: 0,
    scanout: null,
    pictures: 0,
    firstPictureMs: null, // since the page began loading
    waitingForKey: false,
    ended: false,
    status: null,
    failed: false,
    message: '',
  };

  window.lumapraxis = {
    timeNs: () => state.timeNs,
    scanout: () => state.scanout,
    pictures: () => state.pictures,
    firstPictureMs: () => state.firstPictureMs,
    waitingForKey: () => state.waitingForKey,
    ended: () => state.ended,
    status: () => state.status,
    failed: () => state.failed,
    message: () => state.message,
  };

  function say(text, offerAgain) {
    state.message = text;
    noticeText.textContent = text;
    again.hidden = !offerAgain;
    notice.hidden = false;
  }

  // Only the first failure is told: later ones follow from it.
  function fail(text) {
    if (state.failed) return;
    state.failed = true;
    notice.classList.add('error');
    say(text, true);
  }

  again.addEventListener('click', (event) => {
    event.stopPropagation();
    location.reload();
  });

  // --- fullscreen ---

  if (document.fullscreenEnabled && document.documentElement.requestFullscreen) {
    fullscreen.addEventListener('click', (event) => {
      event.stopPropagation();
      if (document.fullscreenElement) {
        document.exitFullscreen();
      } else {
        document.documentElement.requestFullscreen().catch(() => {});
      }
      fullscreen.blur();
    });
  } else {
    fullscreen.hidden = true;
  }

  // --- the clock: the page's time, standing still while the page is hidden,
  // so the show waits for the viewer rather than racing on unseen ---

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
  function clockMs() {
    const now = performance.now();
    return now - hiddenMs - (hiddenSince === null ? 0 : now - hiddenSince);
  }

  // --- keys and clicks: the key wait of the fatal paths ---

  // Keys that alone put nothing into the PC's keyboard buffer, and the
  // browser's own fullscreen key.
  const NOT_KEYS = new Set([
    'Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'Fn', 'FnLock',
    'CapsLock', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock', 'F11',
  ]);
  let keyWaiter = null;
  function keyGiven() {
    if (keyWaiter === null) return;
    const wake = keyWaiter;
    keyWaiter = null;
    state.waitingForKey = false;
    if (!state.ended && !state.failed) notice.hidden = true;
    wake();
  }
  document.addEventListener('keydown', (event) => {
    if (event.repeat || NOT_KEYS.has(event.key)) return;
    keyGiven();
  });
  document.addEventListener('click', keyGiven);

  function waitKey() {
    flushText();
    state.waitingForKey = true;
    say('Press a key or click to go on.', false);
    return new Promise((resolve) => {
      keyWaiter = resolve;
    });
  }

  // --- the host's side ---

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

  function picture(rgba, scanout, timeNs) {
    context.putImageData(new ImageData(rgba, 320, 200), 0, 0);
    state.pictures += 1;
    if (state.firstPictureMs === null) state.firstPictureMs = performance.now();
    progress(scanout, timeNs);
  }

  function progress(scanout, timeNs) {
    if (state.pictures > 0) state.scanout = scanout;
    state.timeNs = timeNs;
  }

  function end(status, timeNs) {
    flushText();
    state.timeNs = timeNs;
    state.ended = true;
    state.status = status;
    say(status === 0 ? 'The show has ended.' : `The show has ended (exit status ${status}).`, true);
  }

  // --- loading ---

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('This browser cannot run WebAssembly, which the show needs. ' +
         'Please open the page in a current browser with WebAssembly enabled.');
    return;
  }

  const args = [];
  const params = new URLSearchParams(location.search);
  const startTime = params.get('start-time');
  if (startTime !== null) args.push('--start-time', startTime);
  const without = params.get('without');
  if (without !== null) args.push('--without', without);
  const failAllocation = params.get('fail-allocation');
  if (failAllocation !== null) args.push('--fail-allocation', failAllocation);

  window.addEventListener('error', (event) => {
    fail(`The show stopped with an error: ${event.message || 'unknown error'}`);
  });
  window.addEventListener('unhandledrejection', (event) => {
    fail(`The show stopped with an error: ${event.reason}`);
  });

  const LOAD_FAILED = 'Check the connection and that all files of the page are on the server, then reload.';

  // Fetches and compiles the program's WebAssembly, compiling while it
  // downloads when the server labels it application/wasm.
  function instantiateWasm(imports, receive) {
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
      .then((result) => receive(result.instance), (error) => {
        if (location.protocol === 'file:') {
          fail('Browsers do not let a page opened from the disk load its WebAssembly: ' +
               'put this folder on a web server (scripts/web.sh serves it on this computer).');
        } else {
          fail(`The show could not be loaded (lumapraxis.wasm: ${error.message || error}). ${LOAD_FAILED}`);
        }
      });
    return {};
  }

  window.Module = {
    arguments: args,
    instantiateWasm,
    lumapraxisHost: { clockMs, picture, progress, text, waitKey, end },
    print: (line) => console.log(line),
    printErr: (line) => console.warn(line),
    onAbort: (what) => fail(`The show stopped with an error: ${what}`),
  };

  const script = document.createElement('script');
  script.src = 'lumapraxis.js';
  script.onerror = () => fail(`The show could not be loaded (lumapraxis.js). ${LOAD_FAILED}`);
  document.body.appendChild(script);
})();
