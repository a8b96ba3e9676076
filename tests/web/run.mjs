// SPDX-License-Identifier: MIT
// The browser test of the show's web page. Serves the built page on
// 127.0.0.1, plays it in Debian's headless chromium and checks that:
//   - the pictures on the canvas are those the recorder writes for the same
//     scanouts and the same calendar start, pixel for pixel;
//   - with a data file missing, the loader's message shows on the emulated
//     screen as in the recorder's run without that file, and goes to the
//     page's console;
//   - a fatal start-up error leaves its message on the screen and the page
//     says the show has ended, offering to play it again;
//   - the key wait of the out-of-memory paths ends on a key or a click, not
//     on a modifier key;
//   - without WebAssembly, or when a file of the page fails to load, the page
//     says so;
//   - the page does not spin while the show plays, and its clock stands still
//     while the page is hidden;
//   - the player: after a seek (a table of targets) and at a deep link the
//     canvas shows the recorder's picture for that time and start time;
//     frame steps land on consecutive scanouts; paused, the clock stands and
//     the page sleeps; keys drive it; a screenshot is the canvas's picture;
//     the flashing-light notice comes once; the address, the screenshot's
//     name and the recorder's --shot name one picture; the end holds;
//     data file names in any case, bad parameters said on the page;
//   - the first picture does not wait for the timeline's worker, and a seek
//     meanwhile is exact; the seek bar's preview, marks, dragging and scene
//     list; a phone's layout and taps; whole-number scale; offline after a
//     first visit, a new build's files used, and the page opened from disk;
//   - a loop link (#t=A,B&speed=F) plays its span over and over at that
//     speed, the page shows the recorder's command for it, and l and the
//     speed keys drive it.
//
// node run.mjs --site DIR --recorder FILE --data DIR
//   DIR of --site: the web build's output (build/web/site)
//   --recorder: lumapraxis-record of a native build; --data: the data files
//   the page was built with (that build's bin folder)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {
  capture, comparePictures, findChromium, findFirefox, frameAt, frameToRgba, keepFrame,
  launchChromium, launchFirefox, launchFirefoxForTouch, litPixels, readDump, record, serve, SCREEN_H,
} from './lib.mjs';

// Calendar seconds at power-on for the replayed runs: 1996-01-01 00:00:00 UTC.
const START_TIME = 820454400;
const DATA_NAMES = ['MAIN.FNT', 'data.001', 'data.002', 'data.003', 'data.004', 'data.005', 'data.006'];
const LOADER_MESSAGE = "Couldn't open PCX file data.005!";
const FONT_MESSAGE = "Couldn't open file MAIN.FNT";
const MEMORY_MESSAGE = "ERROR:can't allocate memory...";
// Scanouts (70.086 a second) at which the first page is compared: about 1,
// 4, 6 and 9 s in; from the fourth second on the Intro's fades change the
// picture every sixth scanout.
const SAMPLE_SCANOUTS = [70, 300, 450, 600];
// Frames of the recorder's run kept for the comparisons: the first 12 seconds.
const KEPT_SCANOUTS = 840;

function parseArguments(argv) {
  const options = {};
  for (let i = 2; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!['site', 'recorder', 'data', 'browser'].includes(key) || argv[i + 1] === undefined ||
        (key === 'browser' && !['chromium', 'firefox'].includes(argv[i + 1]))) {
      throw new Error('usage: node run.mjs --site DIR --recorder FILE --data DIR ' +
                      `[--browser chromium|firefox] (got ${argv[i]})`);
    }
    options[key] = key === 'browser' ? argv[i + 1] : path.resolve(argv[i + 1]);
  }
  options.browser = options.browser || 'chromium';
  for (const key of ['site', 'recorder', 'data']) {
    if (!options[key]) throw new Error(`--${key} is missing`);
  }
  return options;
}

const results = [];
function check(name, ok, detail) {
  results.push({ name, ok });
  console.log(`${ok ? 'PASS' : 'FAIL'}  ${name}${detail ? `: ${detail}` : ''}`);
}

// The browser the checks run in: chromium, or firefox (--browser firefox).
// Firefox's downloads land in a folder of their own (see downloadOf).
let firefoxRun = false;
let downloadsDir = null;
let downloadsTaken = 0;

// A check this browser cannot make, said and not counted.
function skip(name, why) {
  console.log(`SKIP  ${name}: ${why}`);
}

// How long the page's main thread has worked so far, in seconds, as a
// function; null where the browser does not tell (only chromium's DevTools
// protocol does).
async function busyMeter(context, page) {
  if (firefoxRun) return null;
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  return async () => (await cdp.send('Performance.getMetrics')).metrics
    .find((m) => m.name === 'TaskDuration').value;
}

// Presses `key` and waits for the download it starts: the name the page gave
// it and the file. playwright-core drops Firefox's downloads (WebDriver BiDi
// gives them no navigation), so there the download folder is watched; one
// page downloads at a time.
async function downloadOf(page, key) {
  if (!firefoxRun) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press(key)]);
    return { name: download.suggestedFilename(), file: await download.path() };
  }
  const before = new Set(fs.readdirSync(downloadsDir));
  await page.keyboard.press(key);
  for (const until = Date.now() + 30000; Date.now() < until;) {
    const name = fs.readdirSync(downloadsDir).find((n) => !before.has(n) && !n.endsWith('.part'));
    if (name !== undefined) {
      // Moved away, so that the same name downloaded again is not renamed.
      const file = path.join(downloadsDir, '..', `download-${downloadsTaken++}.png`);
      fs.renameSync(path.join(downloadsDir, name), file);
      return { name, file };
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no download after the key ${key}`);
}

// The frames of the first seconds of a recorded run.
async function earlyFrames(dump) {
  const frames = [];
  for await (const r of readDump(dump)) {
    if (r.kind !== 'F') continue;
    if (r.number > KEPT_SCANOUTS) break;
    frames.push(keepFrame(r));
  }
  return frames;
}

// Where `text` shows up in a recorded run: the first frame after it was
// printed and the frames of the following two seconds.
async function framesAfterText(dump, text) {
  let printedUs = null;
  const frames = [];
  let last = null;
  for await (const r of readDump(dump)) {
    if (r.kind === 'T' && printedUs === null && r.text.includes(text)) printedUs = r.us;
    if (r.kind !== 'F') continue;
    if (printedUs === null) {
      last = r;
      continue;
    }
    // The frame in force when the text was printed, then those after it.
    if (frames.length === 0 && last !== null) frames.push(keepFrame(last));
    frames.push(keepFrame(r));
    if (r.us > printedUs + 2e6) break;
  }
  if (printedUs === null) return null;
  const shown = frames.find((f) => f.us >= printedUs);
  return { printedUs, shown, frames };
}

// Rows holding lit pixels in an RGBA picture, as [first, last + 1).
function litRows(rgba) {
  let first = null;
  let end = null;
  for (let y = 0; y < SCREEN_H; ++y) {
    if (litPixels(rgba, y, y + 1) > 0) {
      if (first === null) first = y;
      end = y + 1;
    }
  }
  return first === null ? null : [first, end];
}

function rowsEqual(a, b, y0, y1) {
  return a.subarray(y0 * 320 * 4, y1 * 320 * 4).equals(b.subarray(y0 * 320 * 4, y1 * 320 * 4));
}

// A page of its own (a fresh browser context), its console lines collected.
// (`waitUntil` 'domcontentloaded' for a page whose timeline is held back:
// Firefox counts the timeline worker's script, asked for as the document
// starts, in the page's load.)
async function openPage(browser, url, prepare, waitUntil = 'load') {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  // The flashing-light notice was seen before (its own check clears this).
  await context.addInitScript(() => localStorage.setItem('lumapraxis.flash-notice-seen', '1'));
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (m) => consoleLines.push(m.text()));
  if (prepare) await prepare(page);
  await page.goto(url, { waitUntil });
  return { page, context, consoleLines };
}

// The page's next frame and the task after it: what a key or a click
// given before it started in the page has run by then.
function pageTurn(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

async function waitForConsole(consoleLines, text, timeoutMs) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (consoleLines.some((line) => line.includes(text))) return true;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return false;
}

// --- the checks, each on its own page ---

// The show as the recorder plays it, sampled a few seconds in.
async function checkPictures(browser, url, recorded) {
  const { page, context } = await openPage(browser, `${url}?start-time=${START_TIME}`);
  const busy = await busyMeter(context, page);
  const shots = [];
  let busyFrom = null;
  let wallFrom = null;
  for (const target of SAMPLE_SCANOUTS) {
    shots.push(await capture(page, target, 20000));
    if (busy !== null && busyFrom === null) {
      busyFrom = await busy();
      wallFrom = Date.now();
    }
  }
  const busyShare = busy === null ? null : (await busy() - busyFrom) / ((Date.now() - wallFrom) / 1000);
  const frames = await recorded;
  for (const shot of shots) {
    const frame = frameAt(frames, shot.scanout);
    const diff = comparePictures(shot.rgba, frameToRgba(frame));
    check(`picture of scanout ${shot.scanout} is the recorder's (frame ${frame.number})`,
          diff.count === 0,
          diff.count === 0 ? `at ${(shot.timeNs / 1e9).toFixed(3)} s`
                           : `${diff.count} pixels differ, first ${JSON.stringify(diff.first)}`);
  }
  const distinct = new Set(shots.map((s) => s.rgba.toString('base64'))).size;
  check('the samples show the show moving on', distinct > 1, `${distinct} distinct pictures`);
  const figures = await page.evaluate(() => {
    const entries = [...performance.getEntriesByType('navigation'),
                     ...performance.getEntriesByType('resource')];
    return { firstPictureMs: window.lumapraxis.firstPictureMs(),
             bytes: entries.reduce((sum, e) => sum + e.encodedBodySize, 0),
             files: entries.map((e) => e.name.replace(/^.*\//, '') || 'index.html') };
  });
  if (busyShare === null) skip('the page does not spin while the show plays', 'no measure of the main thread');
  else {
    check('the page does not spin while the show plays', busyShare < 0.8,
          `main thread busy ${(busyShare * 100).toFixed(1)} % of the time`);
  }
  console.log(`      page: ${figures.files.join(', ')}: ${figures.bytes} bytes; ` +
              `first picture ${figures.firstPictureMs.toFixed(0)} ms after the page began loading`);
  await context.close();
}

// A missing data file: the loader's message, on screen and in the console.
async function checkMissingFile(browser, url, recordedWithout) {
  const { page, context, consoleLines } =
      await openPage(browser, `${url}?start-time=${START_TIME}&without=data.005`);
  const expected = await recordedWithout;
  if (expected === null || expected.shown === undefined) {
    check('the recorder shows the loader message without data.005', false, 'not in the recording');
    await context.close();
    return;
  }
  const message = frameToRgba(expected.shown);
  const rows = litRows(message);
  const timeout = expected.printedUs / 1000 + 30000;
  const shot = await capture(page, expected.shown.number, timeout);
  const frame = frameAt(expected.frames, shot.scanout);
  const diff = comparePictures(shot.rgba, frameToRgba(frame));
  check(`without data.005, scanout ${shot.scanout} is the recorder's without it`, diff.count === 0,
        diff.count === 0 ? `frame ${frame.number}` : `${diff.count} pixels differ`);
  check('the loader message is on the emulated screen',
        rows !== null && rowsEqual(shot.rgba, message, rows[0], rows[1]),
        rows === null ? 'the recorded message frame is black'
                      : `rows ${rows[0]}..${rows[1] - 1} as in recorded frame ${expected.shown.number}`);
  check('the loader message goes to the console',
        await waitForConsole(consoleLines, LOADER_MESSAGE, 2000));
  await context.close();
}

// The fatal start-up error: message kept on screen, then the end of the show.
async function checkFatalEnd(browser, url) {
  const { page, context, consoleLines } = await openPage(browser, `${url}?without=MAIN.FNT`);
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.ended(), null,
                             { timeout: 20000 });
  const state = await page.evaluate(() => ({
    status: window.lumapraxis.status(),
    notice: document.getElementById('notice-text').textContent,
    againShown: !document.getElementById('again').hidden,
  }));
  check('a fatal error ends the show with its status', state.status === 1, `status ${state.status}`);
  check('the page says the show has ended and offers to play again',
        /has ended/.test(state.notice) && state.againShown, JSON.stringify(state.notice));
  check('the fatal message goes to the console',
        await waitForConsole(consoleLines, FONT_MESSAGE, 2000));
  const shot = await capture(page, 0, 2000);
  const lit = litPixels(shot.rgba, 0, 8);
  const below = litPixels(shot.rgba, 8, SCREEN_H);
  check('the fatal message stays on the screen', lit > 0 && below === 0,
        `${lit} lit pixels in the first text row, ${below} below`);
  await page.click('#again');
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.ended(), null,
                             { timeout: 20000 });
  check('play again starts the show anew',
        consoleLines.filter((line) => line.includes(FONT_MESSAGE)).length === 2);
  await context.close();
}

// A hidden page: the show's clock stands still, and plays on from there
// when the page is seen again. (The page is made to look hidden to itself.)
async function checkHidden(browser, url) {
  const { page, context } = await openPage(browser, `${url}?start-time=${START_TIME}`);
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  const seconds = () => page.evaluate(() => window.lumapraxis.timeNs() / 1e9);
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.timeNs() > 1e9, null,
                             { timeout: 20000 });
  // Hidden, the program wakes in steps of its own and finds the clock
  // standing: after five of them the show is where it was (but for the
  // frame it was on).
  await setHidden(true);
  const hiddenAt = await seconds();
  const sleeps = await page.evaluate(() => window.lumapraxis.sleeps());
  await page.waitForFunction((n) => window.lumapraxis.sleeps() >= n + 5, sleeps, { timeout: 20000 });
  const hiddenAfter = await seconds();
  // Seen again, it plays on from there: once it has moved on, by no more
  // than the page's time since (not by the time it was hidden).
  const shownMs = await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
    document.dispatchEvent(new Event('visibilitychange'));
    return performance.now();
  });
  await page.waitForFunction((t) => window.lumapraxis.timeNs() > t * 1e9 + 2e8, hiddenAfter, { timeout: 20000 });
  const resumed = await page.evaluate((from) => ({ show: window.lumapraxis.timeNs() / 1e9, pageS: (performance.now() - from) / 1000 }),
                                      shownMs);
  check('while the page is hidden the show stands still', hiddenAfter - hiddenAt < 0.02,
        `${((hiddenAfter - hiddenAt) * 1000).toFixed(0)} ms of the show over five of the program's wakes hidden`);
  check('seen again, the show plays on from there', resumed.show - hiddenAfter <= resumed.pageS + 0.05,
        `${((resumed.show - hiddenAfter) * 1000).toFixed(0)} ms of the show in ${(resumed.pageS * 1000).toFixed(0)} ms seen again`);
  await context.close();
}

// The out-of-memory path of start-up: its message on the screen, then a
// key wait that modifier keys do not end and a key or a click does.
async function checkKeyWait(browser, url) {
  const { page, context, consoleLines } = await openPage(browser, `${url}?fail-allocation=0`);
  const waiting = () => page.waitForFunction(
    () => window.lumapraxis && window.lumapraxis.waitingForKey(), null, { timeout: 20000 });
  const ended = () => page.evaluate(() => window.lumapraxis.ended());
  await waiting();
  const shot = await capture(page, 0, 2000);
  const lit = litPixels(shot.rgba, 0, 8);
  const below = litPixels(shot.rgba, 8, SCREEN_H);
  check('at a key wait the fatal message is on the screen', lit > 0 && below === 0,
        `${lit} lit pixels in the first text row, ${below} below`);
  check('at a key wait the message is on the console',
        await waitForConsole(consoleLines, MEMORY_MESSAGE, 2000));
  const hint = await page.evaluate(() => document.getElementById('notice-text').textContent);
  check('the page asks for a key or a click', /key or click/.test(hint), JSON.stringify(hint));
  await page.keyboard.press('Shift');
  await page.keyboard.press('Control');
  // The page's turn after the keys: a key it passed on would have woken the program by then.
  await pageTurn(page);
  check('a modifier key does not end the key wait', !(await ended()));
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.lumapraxis.ended(), null, { timeout: 2000 })
    .catch(() => {});
  check('a key ends the key wait, then the show with status 1',
        (await ended()) && (await page.evaluate(() => window.lumapraxis.status())) === 1);
  await page.reload();
  await waiting();
  await page.mouse.click(640, 400);
  await page.waitForFunction(() => window.lumapraxis.ended(), null, { timeout: 2000 })
    .catch(() => {});
  check('a click on the page ends the key wait', await ended());
  await context.close();
}

// What the page says when it cannot play.
async function checkFailures(browser, url) {
  const cases = [
    { name: 'without WebAssembly the page says so', expect: /WebAssembly/,
      prepare: (page) => page.addInitScript(() => { delete window.WebAssembly; }) },
    { name: 'a failed download of lumapraxis.wasm is told',
      expect: /could not be loaded \(lumapraxis\.wasm/,
      prepare: (page) => page.route('**/lumapraxis.wasm', (route) => route.abort()) },
    { name: 'a missing lumapraxis.wasm is told', expect: /lumapraxis\.wasm: HTTP status 404/,
      prepare: (page) => page.route('**/lumapraxis.wasm', (route) => route.fulfill({ status: 404 })) },
    { name: 'a missing lumapraxis.js is told', expect: /could not be loaded \(lumapraxis\.js\)/,
      prepare: (page) => page.route('**/lumapraxis.js', (route) => route.fulfill({ status: 404 })) },
  ];
  for (const c of cases) {
    const { page, context } = await openPage(browser, url, c.prepare);
    let text = '';
    try {
      await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.failed(), null,
                                 { timeout: 10000 });
      text = await page.evaluate(() => document.getElementById('notice-text').textContent);
    } catch (error) {
      text = `no message (${error.message.split('\n')[0]})`;
    }
    const visible = await page.isVisible('#notice');
    check(c.name, c.expect.test(text) && visible, JSON.stringify(text));
    await context.close();
  }
  // The timeline's worker lost: as the document starts (its script
  // missing, the error coming before the page's modules run), or by an
  // error the worker throws once the page has given it its arguments (as
  // when the program's JavaScript fails to load in it): told, and the show
  // plays on without the seek bar's scenes.
  const lostWorkers = [
    { name: 'a lost timeline worker is told and the show plays on', fulfil: { status: 404 } },
    { name: 'a timeline worker\'s own error is told and the show plays on',
      fulfil: { contentType: 'text/javascript', body: "self.onmessage = () => { throw new Error('the worker broke'); };" } },
  ];
  for (const lostWorker of lostWorkers) {
    const { page, context } = await openPage(browser, url,
      (p) => p.route('**/timeline.js', (route) => route.fulfill(lostWorker.fulfil)));
    let told = '';
    try {
      await page.waitForFunction(() => /scenes could not be found/.test(
        document.getElementById('problems-text').textContent), null, { timeout: 10000 });
      told = await page.evaluate(() => document.getElementById('problems-text').textContent);
    } catch (error) {
      told = `not told (${error.message.split('\n')[0]})`;
    }
    const pictures = await page.evaluate(() => window.lumapraxis.pictures());
    await page.waitForFunction((n) => window.lumapraxis.pictures() > n + 10, pictures, { timeout: 5000 })
      .catch(() => {});
    const playing = await page.evaluate((n) => ({
      on: window.lumapraxis.pictures() > n + 10 && !window.lumapraxis.failed(),
      notice: document.getElementById('notice').hidden ? '' : document.getElementById('notice-text').textContent,
    }), pictures);
    check(lostWorker.name, /could not be found/.test(told) && playing.on,
          JSON.stringify(told) + (playing.notice ? `; ${JSON.stringify(playing.notice)}` : ''));
    await context.close();
  }
}

// --- the player ---

// Seeks (into a fade, forward, backward) and a deep link with another start
// time: the picture after each is the recorder's at that time with the same
// start time. Seek targets are names of the page's moments (scene+seconds).
const SEEKS = [
  { startTime: START_TIME, to: 'chemistry+10' },   // forward
  { startTime: START_TIME, to: 'intro+4.5' },      // backward, into the Intro's fade
  { startTime: START_TIME, to: 'math+20' },        // forward, into Math
  { startTime: START_TIME, to: 'geography+12.5' }, // backward
  { startTime: START_TIME + 86400 * 200 + 4321, to: 'math+20', link: true }, // Math, another start
];

// The emulated nanoseconds of `name` in the page's timeline.
function momentNs(scenes, name) {
  const [scene, seconds] = name.split('+');
  return scenes.find((s) => s.name === scene).ns + Math.round(Number(seconds) * 1e9);
}

// The recorder's frames around `ns` for `startTime`: from half a second
// before it to half a second after it, or after `untilNs` when later (a
// picture the page showed once it had played on from `ns`).
async function recordedAround(options, tmp, startTime, ns, untilNs = ns) {
  const file = path.join(tmp, `around-${startTime}-${ns}-${untilNs}.dump`);
  const s = ns / 1e9;
  const until = Math.max(ns, untilNs) / 1e9;
  await record(options.recorder, ['--quiet', '--start-time', String(startTime), '--from',
    (s - 0.5).toFixed(6), '--to', (until + 0.5).toFixed(6), '--data', options.data, '--dump', file]);
  const frames = [];
  for await (const r of readDump(file)) if (r.kind === 'F') frames.push(keepFrame(r));
  return frames;
}

// The next picture or state the player gives the page after `before`.
async function nextPresent(page, before) {
  await page.waitForFunction((b) => window.lumapraxis.presentedMs() !== b, before,
                             { timeout: 10000 });
  return capture(page, 0, 2000);
}

// `wrong` names a fault found besides the picture ('' for none).
async function comparePlayerPicture(name, shot, frames, wrong = '') {
  const frame = frameAt(frames, shot.scanout);
  const diff = frame === null ? { count: -1 } : comparePictures(shot.rgba, frameToRgba(frame));
  check(name, diff.count === 0 && wrong === '',
        (diff.count === 0 ? `scanout ${shot.scanout}, frame ${frame.number}`
                          : `${diff.count} pixels differ at scanout ${shot.scanout}`) + (wrong ? `; ${wrong}` : ''));
}

// A PNG file against the page's canvas: its size and the bytes that differ.
async function pngAgainstCanvas(page, file) {
  return page.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data), (ch) => ch.charCodeAt(0));
    const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const off = new OffscreenCanvas(image.width, image.height);
    const g = off.getContext('2d');
    g.drawImage(image, 0, 0);
    const got = g.getImageData(0, 0, image.width, image.height).data;
    const want = window.lumapraxis.screenPixels();
    let differ = 0;
    for (let i = 0; i < want.length; ++i) if (got[i] !== want[i]) ++differ;
    return { w: image.width, h: image.height, differ };
  }, fs.readFileSync(file).toString('base64'));
}

// The page's moments: its address and its screenshot's name after a scene
// jump while paused, a frame step and a seek past the end, each given to the
// recorder's --shot, show the page's picture; a seek past the end holds the
// end with Play again, also after the show has ended once; while playing the
// address follows the picture shown, and a reload opens there.
async function checkMoments(browser, url, options, tmp) {
  const { page, context } = await openPage(browser, `${url}?start-time=${START_TIME}#t=geography+31`);
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0, null,
                             { timeout: 20000 });
  const lp = (f, arg) => page.evaluate(f, arg);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.lumapraxis.paused(), null, { timeout: 2000 });
  let shots = 0;
  const sameAsShot = async (what, expectName) => {
    // The address names the picture shown.
    await page.waitForFunction(() => location.hash ===
      `#t=${Module.UTF8ToString(Module._lp_web_moment_name(window.lumapraxis.timeNs()))}`, null, { timeout: 5000 })
      .catch(() => {});
    const address = await lp(() => location.hash);
    const moment = decodeURIComponent(address.replace(/^#t=/, ''));
    const { name } = await downloadOf(page, 's');
    const file = path.join(tmp, `moment-${shots++}.png`);
    await record(options.recorder, ['--quiet', '--start-time', String(START_TIME), '--data',
      options.data, '--shot', `${moment}=${file}`]);
    const diff = await pngAgainstCanvas(page, file);
    const named = `shot-${moment.replace('+', '-')}.png`;
    check(`${what}: the address, the screenshot's name and --shot ${moment} agree`,
          name === named && diff.differ === 0 && (expectName === undefined || name === expectName),
          `${address}, ${name}, ${diff.differ} bytes differ from the recorder's shot`);
  };
  // The link opens 0.3 s before Astronomy, so the Space lands wherever the
  // show had played to by the time the page got it (on a loaded machine,
  // in Astronomy already); the jump is made from geography+31, sought to
  // while paused.
  const jumpFromNs = await lp(() => window.lumapraxis.scenes().find((s) => s.name === 'geography').ns + 31e9);
  await lp((t) => window.lumapraxis.seekTo(t), jumpFromNs);
  await page.waitForFunction((t) => window.lumapraxis.timeNs() === t && window.lumapraxis.paused(), jumpFromNs,
                             { timeout: 10000 });
  await page.keyboard.press('PageDown');
  await page.waitForFunction(() => window.lumapraxis.scene() === 'astronomy', null, { timeout: 5000 })
    .catch(() => {});
  await sameAsShot('a scene jump while paused', 'shot-astronomy-0.png');
  const stepFrom = await lp(() => window.lumapraxis.scanout());
  await page.keyboard.press('.');
  await page.waitForFunction((n) => window.lumapraxis.scanout() !== n, stepFrom, { timeout: 5000 }).catch(() => {});
  await sameAsShot('a frame step after it');
  const endNs = await lp(() => {
    const s = window.lumapraxis.scenes();
    return s[s.length - 1].ns + 60e9;
  });
  const endBar = () => lp(() => !document.getElementById('ended').hidden);
  // Past the end while playing.
  await page.keyboard.press('Space');
  await page.waitForFunction(() => !window.lumapraxis.paused(), null, { timeout: 2000 });
  await lp((t) => window.lumapraxis.seekTo(t), endNs);
  await page.waitForFunction(() => window.lumapraxis.ended(), null, { timeout: 10000 }).catch(() => {});
  check('a seek past the end while playing holds the end, paused, with Play again',
        await lp(() => window.lumapraxis.ended() && window.lumapraxis.paused()) && await endBar());
  await sameAsShot('the end');
  // Played again, the address follows; then a seek to the end ends it whole.
  await page.keyboard.press('Space');
  // The address follows every five seconds: a second or more into the intro within ten.
  await page.waitForFunction(() => !window.lumapraxis.ended() && /^#t=intro\+([1-9]|\d\d)/.test(location.hash),
                             null, { timeout: 10000 }).catch(() => {});
  const playing = await lp(() => location.hash);
  check('played again, the address follows the picture', /^#t=intro\+([1-9]|\d\d)/.test(playing), playing);
  await page.reload();
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0, null,
                             { timeout: 20000 });
  const reloadedNs = await lp(() => window.lumapraxis.timeNs());
  check('a reload opens where the viewer was', reloadedNs > 1e9 && reloadedNs < 10e9,
        `${(reloadedNs / 1e9).toFixed(3)} s`);
  await lp((t) => window.lumapraxis.seekTo(t), endNs);
  await page.waitForFunction(() => window.lumapraxis.ended(), null, { timeout: 10000 }).catch(() => {});
  await page.keyboard.press('Space');
  await page.waitForFunction(() => !window.lumapraxis.ended() && window.lumapraxis.timeNs() > 0.5e9,
                             null, { timeout: 10000 }).catch(() => {});
  await lp((t) => window.lumapraxis.seekTo(t), endNs);
  await page.waitForFunction(() => window.lumapraxis.ended(), null, { timeout: 10000 }).catch(() => {});
  const ended = await lp(() => window.lumapraxis.ended() && window.lumapraxis.paused());
  const bar = await endBar();
  await page.keyboard.press('Space');
  await page.waitForFunction(() => !window.lumapraxis.ended() && !window.lumapraxis.paused(), null,
                             { timeout: 5000 }).catch(() => {});
  const restarted = await lp(() => !window.lumapraxis.paused() && window.lumapraxis.timeNs() < 5e9);
  check('after an end, a seek to the end ends whole: Play again shown, one Space plays from the start',
        ended && bar && restarted, `ended ${ended}, bar ${bar}, then playing from the start ${restarted}`);
  await context.close();
}

async function checkPlayer(browser, url, options, tmp) {
  const { page, context } = await openPage(browser, `${url}?start-time=${START_TIME}`);
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0 &&
                                   window.lumapraxis.timelineKnown(), null,
                             { timeout: 20000 });
  const scenes = await page.evaluate(() => window.lumapraxis.scenes());
  const lp = (f, arg) => page.evaluate(f, arg);

  // Pause: the clock stands, and the page sleeps.
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.lumapraxis.paused(), null, { timeout: 2000 });
  const busy = await busyMeter(context, page);
  const pausedAt = await lp(() => window.lumapraxis.timeNs());
  const busyFrom = busy === null ? 0 : await busy();
  await page.waitForTimeout(1500);
  const busyShare = busy === null ? null : (await busy() - busyFrom) / 1.5;
  const pausedAfter = await lp(() => window.lumapraxis.timeNs());
  check('paused, the show\'s clock stands', pausedAfter === pausedAt, `${pausedAt} ns, then ${pausedAfter} ns`);
  if (busyShare === null) skip('paused, the page does not spin', 'no measure of the main thread');
  else {
    check('paused, the page does not spin', busyShare < 0.02,
          `main thread busy ${(busyShare * 100).toFixed(2)} % of the time`);
  }

  // Seeks, paused, in the table's order.
  for (const seek of SEEKS.filter((s) => !s.link)) {
    const ns = momentNs(scenes, seek.to);
    const frames = recordedAround(options, tmp, seek.startTime, ns);
    const before = await lp(() => window.lumapraxis.presentedMs());
    await lp((t) => window.lumapraxis.seekTo(t), ns);
    const shot = await nextPresent(page, before);
    await comparePlayerPicture(`seek to ${seek.to} shows the recorder's picture`, shot, await frames);
  }
  // A screenshot: the canvas's exact picture as a PNG, named as the recorder names it.
  const download = await downloadOf(page, 's');
  const shotDiff = await pngAgainstCanvas(page, download.file);
  check('a screenshot is the exact 320x200 picture, named as the recorder names it',
        download.name === 'shot-geography-12.5.png' && shotDiff.w === 320 &&
        shotDiff.h === 200 && shotDiff.differ === 0,
        `${download.name}: ${shotDiff.w}x${shotDiff.h}, ${shotDiff.differ} bytes differ`);
  const address = await lp(() => location.hash);
  check('paused after a seek, the address names the moment', /^#t=geography\+12\.(4[89]\d|5)$/.test(address),
        address);
  // The slider's value text names the moment, to the tenth (what a screen
  // reader is given: checkScreenReader).
  const valueText = await lp(() => document.getElementById('seek').getAttribute('aria-valuetext'));
  check('the seek bar\'s value text is the moment', valueText === 'geography, 1:06.2', JSON.stringify(valueText));

  // Frame steps: consecutive scanouts forward, and one back. Each waits for
  // the scanout shown to change, not for the next present: a brief message
  // going away presents the same picture again.
  const numbers = [await lp(() => window.lumapraxis.scanout())];
  for (const k of ['.', '.', '.', ',']) {
    const from = numbers[numbers.length - 1];
    await page.keyboard.press(k);
    await page.waitForFunction((n) => window.lumapraxis.scanout() !== n, from, { timeout: 10000 })
      .catch(() => {});
    numbers.push((await capture(page, 0, 2000)).scanout);
  }
  const [a, b, c, d, e] = numbers;
  check('frame steps land on consecutive scanouts', b === a + 1 && c === a + 2 && d === a + 3 && e === a + 2,
        numbers.join(', '));

  // Keys drive the core: next scene, Home, play.
  await page.keyboard.press('PageDown');
  await page.waitForFunction(() => window.lumapraxis.scene() === 'astronomy', null, { timeout: 5000 })
    .catch(() => {});
  const afterPageDown = await lp(() => window.lumapraxis.scene());
  const label = await lp(() => document.getElementById('screen').getAttribute('aria-label'));
  await page.keyboard.press('Home');
  await page.waitForFunction(() => window.lumapraxis.timeNs() < 2e9, null, { timeout: 5000 })
    .catch(() => {});
  const afterHome = await lp(() => window.lumapraxis.timeNs());
  const told = await lp(() => document.getElementById('announce').textContent);
  check('Page Down goes to the next scene, Home to the start',
        afterPageDown === scenes[scenes.findIndex((s) => s.name === 'geography') + 1].name && afterHome < 2e9,
        `${afterPageDown}, then ${(afterHome / 1e9).toFixed(3)} s`);
  check('the canvas is labelled with the scene', label.includes(afterPageDown), JSON.stringify(label));
  const live = await lp(() => document.getElementById('announce').getAttribute('aria-live'));
  check('Page Down is told in a polite live region', live === 'polite' && told === `Scene: ${afterPageDown}`,
        JSON.stringify({ live, told }));
  await page.keyboard.press('Space');
  await page.waitForFunction(() => !window.lumapraxis.paused(), null, { timeout: 5000 });
  const playingTold = await lp(() => document.getElementById('announce').textContent);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.lumapraxis.paused(), null, { timeout: 5000 });
  const pausedTold = await lp(() => document.getElementById('announce').textContent);
  check('play and pause are told in it', playingTold === 'Playing' && /^Paused at (intro, )?0:0\d\.\d$/.test(pausedTold),
        JSON.stringify({ playingTold, pausedTold }));

  // Whole-number scale: `i`, remembered by the page.
  const stageWidth = () => lp(() => document.getElementById('stage').getBoundingClientRect().width *
                                    window.devicePixelRatio);
  await page.keyboard.press('i');
  const scaled = await stageWidth();
  await page.reload();
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0, null,
                             { timeout: 20000 });
  const scaledAgain = await stageWidth();
  check('i scales by a whole number, and the page remembers it',
        scaled % 320 === 0 && scaled <= 1280 && scaledAgain === scaled, `${scaled} then ${scaledAgain} pixels wide`);
  await context.close();

  // A deep link with another start time opens at its moment: its first
  // picture is the scanout a seek there gives, and the picture it plays on
  // to (by the time it is read: on a loaded machine, later than half a
  // second on) is the recorder's at that scanout with that start time.
  for (const seek of SEEKS.filter((s) => s.link)) {
    const link = await openPage(browser, `${url}?start-time=${seek.startTime}#t=${seek.to}`);
    await link.page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0 &&
                                    window.lumapraxis.timelineKnown(),
                                    null, { timeout: 20000 });
    const own = await link.page.evaluate(() => window.lumapraxis.scenes());
    const first = await link.page.evaluate(() => window.lumapraxis.firstScanout());
    const shot = await capture(link.page, 0, 2000);
    const wantNs = momentNs(own, seek.to);
    const frames = recordedAround(options, tmp, seek.startTime, wantNs, shot.timeNs);
    await link.page.keyboard.press('Space');
    await link.page.waitForFunction(() => window.lumapraxis.paused(), null, { timeout: 5000 });
    const before = await link.page.evaluate(() => window.lumapraxis.presentedMs());
    await link.page.evaluate((t) => window.lumapraxis.seekTo(t), wantNs);
    const seeked = await nextPresent(link.page, before);
    const wrongStart = seeked.scanout === first ? '' : `first picture ${first}, a seek there ${seeked.scanout}`;
    await comparePlayerPicture(`a link to ${seek.to} with start time ${seek.startTime} opens on the recorder's picture`,
                               shot, await frames, wrongStart);
    await link.context.close();
  }
}

// What a screen reader is given, from the platform's accessibility tree
// (AT-SPI here) as Chromium's accessibility internals page shows it: the
// seek bar's value is the moment, to the tenth. (DevTools' own
// Accessibility.getFullAXTree gives a slider's number as its value text
// whatever aria-valuetext says, as it does for every slider, so it is not
// what a screen reader reads.) Chromium alone: Firefox has no such page.
async function checkScreenReader(executable, url) {
  const name = 'a screen reader reads the seek bar\'s value as the moment';
  if (firefoxRun) {
    skip(name, 'only Chromium shows the platform\'s accessibility tree to a test');
    return;
  }
  const browser = await launchChromium(executable, ['--force-renderer-accessibility']);
  try {
    const { page, context } = await openPage(browser, `${url}?start-time=${START_TIME}`);
    await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.timelineKnown() &&
                               window.lumapraxis.pictures() > 0, null, { timeout: 20000 });
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.lumapraxis.paused(), null, { timeout: 5000 });
    const ns = 53749300865 + 12.5e9; // geography+12.5 at this start time: 1:06.2
    await page.evaluate((t) => window.lumapraxis.seekTo(t), ns);
    await page.waitForFunction((t) => window.lumapraxis.timeNs() === t, ns, { timeout: 5000 }).catch(() => {});
    const ui = await context.newPage();
    await ui.goto('chrome://accessibility');
    await ui.waitForSelector('#apiType');
    // (Choosing the platform's tree loads the page again.)
    await Promise.all([ui.waitForNavigation(), ui.selectOption('#apiType', 'linux')]);
    await ui.waitForSelector('#pages [id^=page_]');
    // The page's row: the one with its address.
    const slider = await ui.evaluate(async (address) => {
      const row = [...document.querySelectorAll('#pages [id^=page_]')].find((e) => e.textContent.includes(address));
      if (!row) return null;
      for (let i = 0; i < 100; ++i) {
        row.querySelector('[id$=showOrRefreshTree]').click();
        await new Promise((resolve) => setTimeout(resolve, 100));
        const line = row.innerText.split('\n').find((l) => l.includes('[slider]'));
        if (line) return line;
      }
      return null;
    }, new URL(url).origin);
    const found = slider === null ? null : /\[slider\] name='([^']*)'.* valuetext:(.*?) current=/.exec(slider);
    check(name, found !== null && found[1] === 'Position in the show' && found[2] === 'geography, 1:06.2',
          found === null ? (slider === null ? 'no slider in the tree' : slider) : `"${found[1]}": "${found[2]}"`);
  } finally {
    await browser.close();
  }
}

// A loop link: #t=A,B&speed=F opens at A and plays A to B over and over at
// that speed; the page shows the recorder's command for the loop, l clears
// and sets it again, the speed keys step the speed, and the link copied
// carries the loop.
async function checkLoop(browser, url) {
  const span = 'geography+5,geography+5.6';
  const { page, context } = await openPage(browser, `${url}?start-time=${START_TIME}#t=${span}&speed=0.5`);
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.loop() !== null, null,
                             { timeout: 20000 });
  const lp = (f, arg) => page.evaluate(f, arg);
  const scenes = await lp(() => window.lumapraxis.scenes());
  const a = momentNs(scenes, 'geography+5');
  const b = momentNs(scenes, 'geography+5.6');
  const loop = await lp(() => window.lumapraxis.loop());
  check('#t=A,B&speed=F sets the loop and the speed',
        loop[0] === a && loop[1] === b && (await lp(() => window.lumapraxis.speed())) === 0.5,
        `${JSON.stringify(loop)} at ${await lp(() => window.lumapraxis.speed())}x`);
  // At half speed the 0.6 s span takes 1.2 s: watched until it went back
  // to A twice (a minute at most, a hang guard), every position inside it.
  const positions = [];
  let jumps = 0;
  for (const until = Date.now() + 60000; jumps < 2 && Date.now() < until;) {
    const at = await lp(() => window.lumapraxis.timeNs());
    if (positions.length > 0 && at < positions[positions.length - 1]) ++jumps;
    positions.push(at);
    await page.waitForTimeout(50);
  }
  const outside = positions.filter((p) => p < a - 20e6 || p > b).length;
  check('the loop plays its span over and over', jumps >= 2 && outside === 0,
        `${jumps} jumps back, ${outside} of ${positions.length} positions outside the loop`);
  const command = await lp(() => document.getElementById('loop-command').textContent);
  check('the page shows the recorder\'s command for the loop',
        command.includes(`lumapraxis-record --start-time ${START_TIME} --from geography+5 --to geography+5.6 --video clip.mp4`),
        command);
  const time = await lp(() => document.getElementById('time').textContent);
  check('the time says the speed', time.endsWith('0.5x'), time);
  await lp(() => document.getElementById('link').click());
  const link = await lp(() => location.hash);
  check('the link copied carries the loop and the speed', link === `#t=${span}&speed=0.5`, link);
  // l clears the loop, then sets A and B again.
  await page.keyboard.press('l');
  await page.waitForFunction(() => window.lumapraxis.loop() === null, null, { timeout: 2000 })
    .catch(() => {});
  const cleared = await lp(() => window.lumapraxis.loop());
  await page.keyboard.press('Space');
  await page.keyboard.press('l');
  await page.keyboard.press('.');
  await page.keyboard.press('.');
  await page.keyboard.press('l');
  await page.waitForFunction(() => window.lumapraxis.loop() !== null, null, { timeout: 2000 })
    .catch(() => {});
  const again = await lp(() => window.lumapraxis.loop());
  const hash = await lp(() => location.hash);
  check('l clears the loop, then sets A and B, and the address carries it',
        cleared === null && again !== null && again[1] > again[0] && /^#t=[a-z]+\+[\d.]+,[a-z]+\+[\d.]+&speed=0\.5$/.test(hash),
        `${JSON.stringify(cleared)}, then ${JSON.stringify(again)}; ${hash}`);
  // The speed keys: ] by 1.1, { halves, Backspace back to 1x.
  const speeds = [];
  for (const key of [']', '{', 'Backspace']) {
    await page.keyboard.press(key);
    await page.waitForFunction((s) => window.lumapraxis.speed() !== s, speeds.at(-1) ?? 0.5,
                               { timeout: 2000 }).catch(() => {});
    speeds.push(await lp(() => window.lumapraxis.speed()));
  }
  check('[ ] { } and Backspace step the speed', JSON.stringify(speeds) === '[0.55,0.275,1]',
        JSON.stringify(speeds));
  await context.close();
}

// The keys of other players, the key list, the palette panel's names and
// the system's media controls, on a page paused at geography+12.5.
async function checkHabits(browser, url, options, tmp) {
  const { page, context } = await openPage(browser, `${url}?start-time=${START_TIME}`, async (p) => {
    // Keeps what the page gives the system's media controls.
    await p.addInitScript(() => {
      window.mediaHandlers = {};
      if ('mediaSession' in navigator) {
        const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
        navigator.mediaSession.setActionHandler = (action, handler) => {
          window.mediaHandlers[action] = handler;
          set(action, handler);
        };
        const position = navigator.mediaSession.setPositionState.bind(navigator.mediaSession);
        navigator.mediaSession.setPositionState = (s) => {
          window.mediaPosition = s;
          position(s);
        };
      }
    });
  });
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0 &&
                                   window.lumapraxis.timelineKnown(), null, { timeout: 20000 });
  const lp = (f, arg) => page.evaluate(f, arg);
  const scenes = await lp(() => window.lumapraxis.scenes());
  const total = await lp(() => window.lumapraxis.totalNs());
  const base = momentNs(scenes, 'geography+12.5');
  const frames = recordedAround(options, tmp, START_TIME, base);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.lumapraxis.paused(), null, { timeout: 2000 });
  // Waits for the player to stand at `ns` (paused) and says whether it did.
  const standsAt = (ns) => page.waitForFunction((t) => window.lumapraxis.timeNs() === t, ns,
                                                { timeout: 5000 }).then(() => true, () => false);
  await lp((t) => window.lumapraxis.seekTo(t), base);
  await standsAt(base);
  const keys = [
    { name: 'Shift+Right seeks 1 s', press: ['Shift+ArrowRight'], want: base + 1e9 },
    { name: 'Shift+Up seeks 5 s', press: ['Shift+ArrowUp'], want: base + 6e9 },
    { name: 'Alt+Left is the browser\'s', press: ['Alt+ArrowLeft'], want: base + 6e9 },
    // Held down: the browser repeats the key, and each repeat seeks.
    { name: 'a held Left repeats its seek', down: 'ArrowLeft', times: 4, want: base - 14e9 },
    // The first press plays, its repeats do nothing; the next press pauses.
    { name: 'a held Space does not repeat the pause', down: ' ', times: 3, playing: true },
    { name: 'Space pauses again', press: ['Space'] },
    { name: '5 goes to half the show', press: ['5'], want: Math.floor(total / 100) * 50 },
    { name: 'End goes to the end', press: ['End'], want: total },
    { name: 'Home goes to power-on, still paused', press: ['Home'], want: 0 },
  ];
  for (const k of keys) {
    if (k.down) {
      for (let i = 0; i < k.times; ++i) await page.keyboard.down(k.down);
      await page.keyboard.up(k.down);
    } else {
      for (const name of k.press) await page.keyboard.press(name);
    }
    if (k.want === undefined) {
      await page.waitForFunction((p) => window.lumapraxis.paused() === p, !k.playing, { timeout: 5000 }).catch(() => {});
    }
    const ok = k.want === undefined || await standsAt(k.want);
    const paused = await lp(() => window.lumapraxis.paused());
    check(k.name, ok && paused === !k.playing, `at ${await lp(() => window.lumapraxis.timeNs())} ns, want ${k.want}, paused ${paused}`);
  }
  check('the address stayed on the page', (await lp(() => location.pathname)) === '/');

  // The program refuses an action number it has not (web/actions.js is the
  // table), and takes one it has.
  const refused = await lp(() => [0, 27, 255, -1, 1e6].map((n) => Module._lp_web_command(n, 5e9, 0)));
  const before = await lp(() => [window.lumapraxis.timeNs(), window.lumapraxis.paused()]);
  const taken = await lp(() => Module._lp_web_command(2, 1e9, 0)); // seek_by 1 s
  const movedOn = await standsAt(before[0] + 1e9);
  check('the program refuses action numbers outside its table and takes those in it',
        refused.every((r) => r === 0) && before[1] && taken === 1 && movedOn,
        `refused ${JSON.stringify(refused)}, seek_by gave ${taken}, moved on ${movedOn}`);

  // The page's help: ? opens it with the player's key list, Escape closes
  // it; opened by its button, the focus goes back to the button.
  await lp((t) => window.lumapraxis.seekTo(t), base);
  await standsAt(base);
  const helpShown = () => lp(() => !document.getElementById('help-list').hidden);
  await page.keyboard.press('?');
  const listed = await lp(() => ({ shown: !document.getElementById('help-list').hidden,
    keys: document.querySelectorAll('#help-keys dt').length,
    space: [...document.querySelectorAll('#help-keys dt')].some((e) => /Space/.test(e.textContent)) }));
  await page.keyboard.press('Escape');
  const closedByKey = !(await helpShown());
  // Tab shows the bar (the pointer away may have hidden it), then its Help button.
  await page.keyboard.press('Tab');
  await page.waitForFunction(() => !document.getElementById('bar').classList.contains('away'), null, { timeout: 2000 });
  await page.click('#help');
  const byButton = await page.waitForFunction(() => !document.getElementById('help-list').hidden, null, { timeout: 2000 })
    .then(() => true, () => false);
  await page.keyboard.press('Escape');
  const focused = await lp(() => document.activeElement.id);
  check('? opens the help with the player\'s keys, Escape closes it, the focus back on its button',
        listed.shown && listed.keys >= 20 && listed.space && closedByKey && byButton && !(await helpShown()) &&
        focused === 'help', JSON.stringify({ listed, closedByKey, byButton, focused }));
  // A click on the picture outside the help closes it, as a key does: the
  // focus back on its button, and the click neither plays nor pauses.
  await page.click('#help');
  await page.waitForFunction(() => !document.getElementById('help-list').hidden, null, { timeout: 2000 }).catch(() => {});
  const pausedBefore = await lp(() => window.lumapraxis.paused());
  const outside = await lp(() => {
    const stage = document.getElementById('stage').getBoundingClientRect();
    const help = document.getElementById('help-list').getBoundingClientRect();
    const x = stage.left + 5;
    const y = stage.top + 5;
    return { x, y, inHelp: x >= help.left && x <= help.right && y >= help.top && y <= help.bottom };
  });
  await page.mouse.click(outside.x, outside.y);
  await pageTurn(page);
  const clickedOut = await lp(() => ({ shown: !document.getElementById('help-list').hidden,
    focused: document.activeElement.id, paused: window.lumapraxis.paused() }));
  check('a click outside the help closes it, the focus back on its button, the show as it was',
        !outside.inHelp && !clickedOut.shown && clickedOut.focused === 'help' && clickedOut.paused === pausedBefore,
        JSON.stringify({ outside, clickedOut, pausedBefore }));

  // The palette panel: pointing at a swatch names its entry with the DAC of
  // the recorder's picture there. The swatch is found where the page's own
  // lookup puts it (the middle of the points it gives entry 37).
  await page.keyboard.press('c');
  await page.waitForFunction(() => !document.getElementById('osd').hidden, null, { timeout: 5000 }).catch(() => {});
  const entry = 37;
  const centre = await lp((e) => {
    const r = document.getElementById('stage').getBoundingClientRect();
    let sx = 0, sy = 0, n = 0;
    for (let y = r.top; y < r.bottom; y += 1) {
      for (let x = r.left + r.width / 2; x < r.right; x += 1) {
        if (window.lumapraxis.swatchAt(x, y) === e) { sx += x; sy += y; ++n; }
      }
    }
    return n > 0 ? { x: sx / n, y: sy / n } : null;
  }, entry);
  check('the palette panel has the swatch of entry 37', centre !== null);
  const cx = centre ? centre.x : 0;
  const cy = centre ? centre.y : 0;
  await page.mouse.move(cx, cy);
  await page.waitForFunction(() => window.lumapraxis.swatchText() !== '', null, { timeout: 5000 }).catch(() => {});
  const named = await lp(() => window.lumapraxis.swatchText());
  const shown = await lp(() => window.lumapraxis.scanout());
  const frame = frameAt(await frames, shown);
  const dac = frame === null ? [] : [...frame.dac.subarray(entry * 3, entry * 3 + 3)];
  check('pointing at a swatch names the entry and its DAC values', named === `entry ${entry}: ${dac.join(' ')}`,
        JSON.stringify(named));
  await page.mouse.click(cx, cy);
  await pageTurn(page);
  check('a click on a swatch does not play', await lp(() => window.lumapraxis.paused()));

  // The system's media controls: what plays and where.
  const session = await lp(() => {
    const m = navigator.mediaSession.metadata;
    return { title: m && m.title, album: m && m.album, artwork: m ? m.artwork.map((a) => a.sizes) : [],
             position: window.mediaPosition || null, at: window.lumapraxis.timeNs() / 1e9,
             total: window.lumapraxis.totalNs() / 1e9 };
  });
  check('the media controls get the show, the scene, the icon and the position',
        session.title === 'geography' && session.album === 'lumapraxis' && session.artwork.includes('512x512') &&
        session.position !== null && Math.abs(session.position.position - session.at) < 0.3 &&
        session.position.duration === session.total && session.position.playbackRate === 1,
        JSON.stringify(session));
  const handlers = await lp(() => Object.keys(window.mediaHandlers).sort());
  const want = ['nexttrack', 'pause', 'play', 'previoustrack', 'seekbackward', 'seekforward', 'seekto'];
  check('the page gives the system\'s media controls their handlers',
        want.every((h) => handlers.includes(h)), handlers.join(', '));
  await lp(() => window.mediaHandlers.nexttrack());
  const next = scenes[scenes.findIndex((x) => x.name === 'geography') + 1];
  const nextOk = await standsAt(next.ns);
  await lp(() => window.mediaHandlers.play());
  const playing = await page.waitForFunction(() => !window.lumapraxis.paused(), null, { timeout: 2000 })
    .then(() => true, () => false);
  check('the media controls\' next track is the next scene, and play plays', nextOk && playing,
        `${await lp(() => window.lumapraxis.timeNs())} ns, playing ${playing}`);
  await context.close();
}

// The flashing-light notice: before the show, once.
async function checkFlashNotice(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  // The program held back: the notice shows as the page paints, before it,
  // and taken then, the show plays once the program is there.
  let release = null;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/lumapraxis.wasm', async (route) => { await held; await route.continue(); });
  await page.goto(`${url}?start-time=${START_TIME}`);
  await page.waitForSelector('#flash:not([hidden])', { timeout: 20000 });
  const early = await page.evaluate(() => ({ waiting: window.lumapraxis.waitingToStart(),
                                             focused: document.activeElement.id }));
  await page.click('#flash-ok');
  const loading = await page.isVisible('#loading');
  release();
  const played = await page.waitForFunction(() => window.lumapraxis.pictures() > 0, null, { timeout: 20000 })
    .then(() => true, () => false);
  check('the notice shows before the program has loaded, and taken then, the show plays after it',
        !early.waiting && early.focused === 'flash-ok' && loading && played, JSON.stringify({ early, loading, played }));
  await page.unroute('**/lumapraxis.wasm');
  await page.evaluate(() => localStorage.removeItem('lumapraxis.flash-notice-seen'));
  await page.reload();
  await page.waitForSelector('#flash:not([hidden])', { timeout: 20000 });
  // Until the program waits for the notice to be taken.
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.waitingToStart(), null, { timeout: 20000 });
  const before = await page.evaluate(() => window.lumapraxis.pictures());
  const behind = await page.evaluate(() => ['loading', 'bar'].filter((id) => {
    const e = document.getElementById(id);
    return e.checkVisibility ? e.checkVisibility() : !e.hidden;
  }));
  check('behind the notice neither the loading line nor the control bar shows', behind.length === 0,
        JSON.stringify(behind));
  await page.click('#flash-ok');
  await page.waitForFunction(() => window.lumapraxis.pictures() > 0, null, { timeout: 5000 });
  await page.reload();
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0, null,
                             { timeout: 20000 });
  const again = await page.isVisible('#flash');
  check('the flashing-light notice comes before the show, and only once', before === 0 && !again,
        `${before} pictures behind it; shown again: ${again}`);
  await context.close();
}

// Page parameters: a data file's name in any case, and bad ones said on the page.
async function checkParameters(browser, url) {
  const { page, context, consoleLines } = await openPage(browser, `${url}?without=main.fnt`);
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.ended(), null,
                             { timeout: 20000 });
  check('without=main.fnt leaves MAIN.FNT out', await waitForConsole(consoleLines, FONT_MESSAGE, 2000));
  const search = await page.evaluate(() => location.search);
  check('without a start time the page puts the session\'s in its address',
        /[?&]start-time=\d+/.test(search), search);
  await context.close();
  const bad = await openPage(browser, `${url}?start-time=soon&colour=red&without=data.009#t=nowhere+3`);
  await bad.page.waitForFunction(() => window.lumapraxis && window.lumapraxis.problems().length >= 4,
                                 null, { timeout: 20000 }).catch(() => {});
  const problems = await bad.page.evaluate(() => window.lumapraxis.problems());
  const shown = await bad.page.isVisible('#problems');
  check('bad page parameters are said on the page', problems.length === 4 && shown,
        JSON.stringify(problems));
  await bad.context.close();
}

// The first picture does not wait for the timeline: with the timeline's
// worker held back, the show plays, the bar has no total yet, and a seek
// asked meanwhile lands on the recorder's picture.
async function checkOpenAtOnce(browser, url, options, tmp) {
  let release = null;
  const held = new Promise((resolve) => { release = resolve; });
  const { page, context } = await openPage(browser, `${url}?start-time=${START_TIME}`, async (p) => {
    await p.route('**/timeline.js', async (route) => { await held; await route.continue(); });
  }, 'domcontentloaded');
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0, null,
                             { timeout: 20000 });
  // The marks and total come from the timeline shipped with the page; the
  // previews (the worker's thumbnails) wait for the worker.
  const early = await page.evaluate(() => ({ known: window.lumapraxis.timelineKnown(),
    time: document.getElementById('time').textContent, marks: document.querySelectorAll('.mark').length,
    disabled: document.getElementById('seek').disabled, totalNs: window.lumapraxis.totalNs(),
    scenes: window.lumapraxis.scenes().map((s) => s.name).join(' ') }));
  check('the first picture comes before the timeline, the bar with the shipped marks and total',
        !early.known && /\/ 3:09$/.test(early.time) && early.marks === 8 && !early.disabled &&
        early.totalNs === 189822473400 && early.scenes === 'intro chemistry geography astronomy math city finale credits', JSON.stringify(early));
  const markBox = await page.evaluate(() => document.querySelector('.mark[data-name="math"]').getBoundingClientRect().toJSON());
  await page.mouse.move(markBox.x + markBox.width / 2, markBox.y + markBox.height / 2);
  await pageTurn(page);
  check('before the timeline a hover shows no preview', await page.evaluate(() => document.getElementById('preview').hidden));
  const ns = 53749300865 + 12.5e9; // geography+12.5 at this start time
  const frames = recordedAround(options, tmp, START_TIME, ns);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.lumapraxis.paused(), null, { timeout: 5000 });
  const before = await page.evaluate(() => window.lumapraxis.presentedMs());
  await page.evaluate((t) => window.lumapraxis.seekTo(t), ns);
  const shot = await nextPresent(page, before);
  await comparePlayerPicture('a seek before the timeline is known lands on the recorder\'s picture', shot, await frames);
  // Page Down waits for the scenes, then goes to the next one.
  await page.keyboard.press('PageDown');
  await pageTurn(page);
  const stillThere = await page.evaluate(() => window.lumapraxis.timeNs());
  release();
  await page.waitForFunction(() => window.lumapraxis.timelineKnown(), null, { timeout: 20000 });
  await page.waitForFunction(() => window.lumapraxis.scene() === 'astronomy', null, { timeout: 5000 })
    .catch(() => {});
  const after = await page.evaluate(() => ({ scene: window.lumapraxis.scene(),
    time: document.getElementById('time').textContent, marks: document.querySelectorAll('.mark').length }));
  check('once the timeline comes, the marks and total show and a waiting Page Down is done',
        Math.abs(stillThere - ns) < 2e7 && after.scene === 'astronomy' && after.marks === 8 &&
        /\/ \d+:\d\d\.\d$/.test(after.time), JSON.stringify(after));
  await context.close();

  // A shipped timeline that is not the run's (here, math a second late):
  // its marks first, then the worker's, and the console says so. A run
  // that leaves a data file out ends otherwise: no marks before the worker's.
  const wrong = await openPage(browser, `${url}?start-time=${START_TIME}`, async (p) => {
    await p.route('**/show-timeline.js', async (route) => {
      const body = (await (await route.fetch()).text()).replace('ns: 91673972403,', 'ns: 92673972403,');
      await route.fulfill({ body, contentType: 'text/javascript' });
    });
  });
  await wrong.page.waitForFunction(() => window.lumapraxis && window.lumapraxis.timelineKnown(), null, { timeout: 20000 });
  const told = await waitForConsole(wrong.consoleLines, 'differs from the one shipped', 2000);
  const fixed = await wrong.page.evaluate(() => ({
    math: window.lumapraxis.scenes().find((s) => s.name === 'math').ns,
    marks: document.querySelectorAll('.mark').length,
    left: document.querySelector('.mark[data-name="math"]').style.left }));
  check('a shipped timeline unlike the run\'s gives way to the worker\'s, said on the console',
        told && fixed.math === 91673972403 && fixed.marks === 8 &&
        Math.abs(parseFloat(fixed.left) - (100 * 91673972403) / 189822473400) < 1e-3, JSON.stringify({ told, ...fixed }));
  await wrong.context.close();
  let freeWithout = null;
  const holdWithout = new Promise((resolve) => { freeWithout = resolve; });
  const without = await openPage(browser, `${url}?start-time=${START_TIME}&without=data.005`, async (p) => {
    await p.route('**/timeline.js', async (route) => { await holdWithout; await route.continue(); });
  }, 'domcontentloaded');
  await without.page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0, null,
                                     { timeout: 20000 });
  const withoutMarks = await without.page.evaluate(() => document.querySelectorAll('.mark').length);
  freeWithout();
  check('a run without a data file waits for the worker\'s marks', withoutMarks === 0, `${withoutMarks} marks`);
  await without.context.close();

  // A link to a scene's moment opens on its picture before the timeline,
  // the address kept as the link was (also three retraces into a scene).
  // Compared once the timeline has come (it knows where the scene starts):
  // the recorder's picture, and the scanout a seek there gives.
  for (const moment of ['math+20', 'city+0.04']) {
    let free = null;
    const hold = new Promise((resolve) => { free = resolve; });
    const link = await openPage(browser, `${url}?start-time=${START_TIME}#t=${moment}`, async (p) => {
      await p.route('**/timeline.js', async (route) => { await hold; await route.continue(); });
    }, 'domcontentloaded');
    await link.page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0, null,
                                    { timeout: 20000 });
    const early = await link.page.evaluate(() => ({ known: window.lumapraxis.timelineKnown(), hash: location.hash,
                                                    first: window.lumapraxis.firstScanout() }));
    const shot = await capture(link.page, 0, 2000);
    free();
    await link.page.waitForFunction(() => window.lumapraxis.timelineKnown(), null, { timeout: 20000 });
    const own = await link.page.evaluate(() => window.lumapraxis.scenes());
    const wantNs = momentNs(own, moment);
    const frames = recordedAround(options, tmp, START_TIME, wantNs, shot.timeNs);
    // The first picture is the scanout a seek there gives once the scenes are known.
    await link.page.keyboard.press('Space');
    await link.page.waitForFunction(() => window.lumapraxis.paused(), null, { timeout: 5000 });
    const before = await link.page.evaluate(() => window.lumapraxis.presentedMs());
    await link.page.evaluate((t) => window.lumapraxis.seekTo(t), wantNs);
    const seeked = await nextPresent(link.page, before);
    const frame = frameAt(await frames, shot.scanout);
    const diff = frame === null ? { count: -1 } : comparePictures(shot.rgba, frameToRgba(frame));
    check(`a link to ${moment} opens on the recorder's picture before the timeline, the address as it was`,
          !early.known && early.hash === `#t=${moment}` && diff.count === 0 && seeked.scanout === early.first,
          `${JSON.stringify(early)}, a seek there ${seeked.scanout}; scanout ${shot.scanout}: ${diff.count} pixels differ`);
    await link.context.close();
  }
}

// How the scene marks show in a screenshot of the track's middle row: a
// mark is seen when some pixel of it or of its edge differs in luminance by
// at least 96 (of 255) from the track 4 px either side of it. Counted apart
// as on the played part (left of the thumb) or the rest; those by the thumb
// are left out.
async function marksSeen(page) {
  const where = await page.evaluate(() => {
    const seek = document.getElementById('seek');
    const r = seek.getBoundingClientRect();
    const m = document.getElementById('marks').getBoundingClientRect();
    return { y: Math.floor(r.top + r.height / 2), width: innerWidth,
             thumb: m.left + m.width * Number(seek.value) / Number(seek.max),
             marks: [...document.querySelectorAll('.mark')].map((e) => {
               const b = e.getBoundingClientRect();
               return [Math.round(b.left), Math.round(b.right)];
             }) };
  });
  const shot = await page.screenshot({ clip: { x: 0, y: where.y, width: where.width, height: 1 } });
  return page.evaluate(async ({ png, where: w }) => {
    const bytes = Uint8Array.from(atob(png), (ch) => ch.charCodeAt(0));
    const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const g = new OffscreenCanvas(image.width, image.height).getContext('2d');
    g.drawImage(image, 0, 0);
    const d = g.getImageData(0, 0, image.width, 1).data;
    const k = image.width / w.width; // device pixels a CSS pixel
    const lum = (x) => {
      const i = Math.round(x * k) * 4;
      return 0.2126 * d[i] + 0.7152 * d[i + 1] + 0.0722 * d[i + 2];
    };
    const seen = { played: 0, unplayed: 0, unseen: [] };
    for (const [left, right] of w.marks) {
      if (Math.abs((left + right) / 2 - w.thumb) < 12) continue;
      let ok = true;
      for (const beside of [left - 4, right + 3]) {
        let most = 0;
        for (let x = left - 1; x <= right; ++x) most = Math.max(most, Math.abs(lum(x) - lum(beside)));
        ok = ok && most >= 96;
      }
      if (!ok) seen.unseen.push(left);
      else if (right < w.thumb) ++seen.played;
      else ++seen.unplayed;
    }
    return seen;
  }, { png: shot.toString('base64'), where });
}

// The seek bar: a preview anywhere on it, marks that go to their scene's
// first picture, live pictures while dragging, the scene list, a short
// "Link copied", and the end's bar off the credits' title.
// The 80x50 reduction of a 320x200 RGBA picture, as the seek bar's
// thumbnails are made: each pixel the rounded mean of a 4x4 block.
function reduced(rgba) {
  const out = Buffer.alloc(80 * 50 * 4);
  for (let ty = 0; ty < 50; ++ty) {
    for (let tx = 0; tx < 80; ++tx) {
      for (let c = 0; c < 3; ++c) {
        let sum = 0;
        for (let y = 0; y < 4; ++y) for (let x = 0; x < 4; ++x) sum += rgba[((ty * 4 + y) * 320 + tx * 4 + x) * 4 + c];
        out[(ty * 80 + tx) * 4 + c] = Math.floor((sum + 8) / 16);
      }
      out[(ty * 80 + tx) * 4 + 3] = 255;
    }
  }
  return out;
}

async function checkSeekBar(browser, url, options, tmp) {
  const { page, context } = await openPage(browser, `${url}?start-time=${START_TIME}`, async (p) => {
    await p.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  });
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0 &&
                                   window.lumapraxis.timelineKnown(), null, { timeout: 20000 });
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.lumapraxis.paused(), null, { timeout: 5000 });
  const box = await page.locator('#marks').boundingBox();
  // Between two marks, well away from them: 40 % of the way is in Math.
  await page.mouse.move(box.x + box.width * 0.6, box.y + box.height / 2);
  const preview = await page.evaluate(() => {
    const c = document.getElementById('preview-picture');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) ++lit;
    return { shown: !document.getElementById('preview').hidden,
             text: document.getElementById('preview-text').textContent, lit, thumbs: window.lumapraxis.thumbnails() };
  });
  check('hovering the seek bar between marks shows the scene, the time and a thumbnail',
        preview.shown && /^math 1:5\d\.\d$/.test(preview.text) && preview.lit > 0,
        `${JSON.stringify(preview.text)}, ${preview.lit} lit pixels; ${preview.thumbs.count} thumbnails, ${preview.thumbs.bytes} bytes`);

  // A mark's click: the scene's first picture, whose 4x4 reduction is the scene's thumbnail.
  const scenes = await page.evaluate(() => window.lumapraxis.scenes());
  const before = await page.evaluate(() => window.lumapraxis.presentedMs());
  const mark = await page.locator('.mark[data-index="4"]').boundingBox();
  await page.mouse.move(mark.x + mark.width / 2, mark.y + mark.height / 2);
  const markPreview = await page.evaluate(() => document.getElementById('preview-picture').getContext('2d')
    .getImageData(0, 0, 80, 50).data.join(','));
  await page.mouse.down();
  await page.mouse.up();
  await nextPresent(page, before);
  await page.waitForFunction((t) => window.lumapraxis.timeNs() === t, scenes[4].pictureNs, { timeout: 5000 }).catch(() => {});
  const landed = await page.evaluate((preview) => {
    const screen = window.lumapraxis.screenPixels();
    const thumb = preview.split(',').map(Number);
    let differ = 0;
    for (let ty = 0; ty < 50; ++ty) {
      for (let tx = 0; tx < 80; ++tx) {
        for (let c = 0; c < 3; ++c) {
          let sum = 0;
          for (let y = 0; y < 4; ++y) for (let x = 0; x < 4; ++x) sum += screen[((ty * 4 + y) * 320 + tx * 4 + x) * 4 + c];
          if (Math.floor((sum + 8) / 16) !== thumb[(ty * 80 + tx) * 4 + c]) ++differ;
        }
      }
    }
    return { t: window.lumapraxis.timeNs(), scene: window.lumapraxis.scene(), differ };
  }, markPreview);
  check('a click on a scene\'s mark shows its first picture, whose 4x4 reduction the mark\'s preview showed',
        landed.scene === scenes[4].name && landed.t === scenes[4].pictureNs && landed.differ === 0,
        JSON.stringify(landed));

  // At Math's fast palette changes (1:44.5, 2:04.5) the preview is the
  // recorder's picture of the moment its text names, and a click there
  // goes to that moment.
  const total = await page.evaluate(() => window.lumapraxis.totalNs());
  for (const at of [104.5e9, 124.5e9]) {
    await page.mouse.move(box.x + (box.width * at) / total, box.y + box.height / 2);
    const shown = await page.evaluate(() => ({
      text: document.getElementById('preview-text').textContent,
      pixels: [...document.getElementById('preview-picture').getContext('2d').getImageData(0, 0, 80, 50).data] }));
    const m = /(\d+):(\d\d\.\d)$/.exec(shown.text);
    const named = m === null ? 0 : Math.round((Number(m[1]) * 60 + Number(m[2])) * 1e9);
    const frames = await recordedAround(options, tmp, START_TIME, named);
    const frame = frames.filter((f) => f.us * 1000 <= named).at(-1);
    const want = frame ? reduced(frameToRgba(frame)) : Buffer.alloc(0);
    let differ = want.length === 0 ? -1 : 0;
    for (let i = 0; i < want.length; ++i) if (want[i] !== shown.pixels[i]) ++differ;
    const presented = await page.evaluate(() => window.lumapraxis.presentedMs());
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForFunction((t) => window.lumapraxis.timeNs() === t, named, { timeout: 5000 }).catch(() => {});
    const went = await page.evaluate(() => window.lumapraxis.timeNs());
    check(`the preview near ${(at / 1e9).toFixed(1)} s is the recorder's picture at the moment it names, and a click goes there`,
          m !== null && differ === 0 && went === named && presented !== null,
          `${JSON.stringify(shown.text)}: ${differ} bytes differ; a click went to ${went}`);
  }

  // Dragging: the picture follows before the release.
  const dragged = await page.evaluate(async () => {
    const seek = document.getElementById('seek');
    const lp = window.lumapraxis;
    const seen = [];
    // (No change event comes: only the drag's input events.)
    for (const f of [0.3, 0.2]) {
      seek.value = String(Math.round(Number(seek.max) * f));
      seek.dispatchEvent(new Event('input'));
      const off = () => Math.round(lp.timeNs() / 1e6) - Number(seek.value);
      // Until the picture is there (half a minute at most, a hang guard).
      const until = performance.now() + 30000;
      while (Math.abs(off()) > 1 && performance.now() < until) await new Promise((r) => setTimeout(r, 10));
      seen.push(off());
    }
    return seen;
  });
  check('dragging the seek bar shows the pictures as it goes', dragged.every((d) => Math.abs(d) <= 1),
        `ms off: ${dragged.join(', ')}`);

  // The scene list, by key: eight scenes with a picture each; one goes there.
  await page.keyboard.press('g');
  const list = await page.evaluate(() => ({ shown: !document.getElementById('scene-list').hidden,
    items: [...document.querySelectorAll('.scene-item')].map((e) => e.textContent) }));
  await page.click('.scene-item >> nth=6');
  await page.waitForFunction((name) => window.lumapraxis.scene() === name, scenes[6].name, { timeout: 5000 })
    .catch(() => {});
  const chosen = await page.evaluate(() => ({ scene: window.lumapraxis.scene(),
    open: !document.getElementById('scene-list').hidden }));
  check('g opens the scene list with each scene\'s start; a choice goes there',
        list.shown && list.items.length === 8 && /^intro 0:00\.0$/.test(list.items[0]) &&
        chosen.scene === scenes[6].name && !chosen.open, JSON.stringify({ list, chosen }));
  await page.click('#scenes');
  const byButton = await page.isVisible('#scene-list');
  await page.keyboard.press('Escape');
  const closed = !(await page.isVisible('#scene-list'));
  const focused = await page.evaluate(() => document.activeElement.id);
  check('the bar\'s Scenes button opens the list, Escape closes it, the focus back on the button',
        byButton && closed && focused === 'scenes', JSON.stringify({ byButton, closed, focused }));

  // The drag above released halfway, so that half the marks stand on the played part.
  await page.evaluate(() => {
    const seek = document.getElementById('seek');
    seek.value = String(Math.round(Number(seek.max) / 2));
    seek.dispatchEvent(new Event('input'));
    seek.dispatchEvent(new Event('change'));
  });
  const marks = await marksSeen(page);
  check('scene marks are seen on the track\'s played and unplayed parts, in a screenshot',
        marks.played > 0 && marks.unplayed > 0 && marks.unseen.length === 0, JSON.stringify(marks));

  await page.click('#link');
  await page.waitForSelector('#toast:not([hidden])', { timeout: 2000 }).catch(() => {});
  const copied = await page.evaluate(() => ({ toast: document.getElementById('toast').textContent,
    shown: !document.getElementById('toast').hidden, problems: !document.getElementById('problems').hidden }));
  // It goes by itself (the page says 1.5 s).
  const gone = await page.waitForSelector('#toast', { state: 'hidden', timeout: 10000 }).then(() => true, () => false);
  check('"Link copied" is a short confirmation, not the problem bar', copied.toast === 'Link copied' &&
        copied.shown && !copied.problems && gone, JSON.stringify({ ...copied, gone }));

  // The end: the page's bar at the top right (docs/web.md), the display's box away.
  const endNs = await page.evaluate(() => Number(document.getElementById('seek').max) * 1e6);
  await page.evaluate((t) => window.lumapraxis.seekTo(t), endNs - 1e9);
  await page.waitForFunction(() => window.lumapraxis.paused(), null, { timeout: 5000 });
  await page.click('#play');
  await page.waitForFunction(() => window.lumapraxis.ended(), null, { timeout: 10000 });
  await page.waitForFunction(() => document.getElementById('osd').hidden, null, { timeout: 5000 }).catch(() => {});
  const end = await page.evaluate(() => {
    const r = document.getElementById('ended').getBoundingClientRect();
    return { osd: !document.getElementById('osd').hidden, left: r.left, top: r.top };
  });
  check('at the end the display\'s box is off the credits, Play again at the top right',
        !end.osd && end.left > 640 && end.top < 100, JSON.stringify(end));
  await context.close();
}

// A phone's page of its own at width x height, 2 device pixels a CSS pixel,
// with touch: chromium's mobile emulation, or in Firefox a page of
// puppeteer-core's own firefox (playwright-core's taps do not reach Firefox
// over WebDriver BiDi; puppeteer-core's do). The page, with the calls that
// differ between the two made alike.
async function openPhone(browser, url, width, height) {
  if (!firefoxRun) {
    const context = await browser.newContext({ viewport: { width, height }, isMobile: true,
                                               hasTouch: true, deviceScaleFactor: 2 });
    await context.addInitScript(() => localStorage.setItem('lumapraxis.flash-notice-seen', '1'));
    const page = await context.newPage();
    await page.goto(url);
    return { page, close: () => context.close(),
             waitFor: (f, timeout) => page.waitForFunction(f, null, { timeout }),
             box: (selector) => page.locator(selector).boundingBox() };
  }
  const touchBrowser = await launchFirefoxForTouch(findFirefox());
  const page = await touchBrowser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  await page.evaluateOnNewDocument(() => {
    try { localStorage.setItem('lumapraxis.flash-notice-seen', '1'); } catch { /* not the page yet */ }
  });
  await page.goto(url);
  return { page, close: () => touchBrowser.close(),
           waitFor: (f, timeout) => page.waitForFunction(f, { timeout }),
           box: async (selector) => (await page.$(selector)).boundingBox() };
}

// A finger-sized touch (20 px across, where the browser takes a radius)
// that goes down at (x0, y), moves to (x1, y) and lifts.
async function fingerDrag(page, x0, y, x1) {
  const steps = 6;
  if (firefoxRun) {
    await page.touchscreen.touchStart(x0, y);
    for (let i = 1; i <= steps; ++i) await page.touchscreen.touchMove(x0 + ((x1 - x0) * i) / steps, y);
    await page.touchscreen.touchEnd();
    return;
  }
  const cdp = await page.context().newCDPSession(page);
  const at = (x) => [{ x, y, radiusX: 10, radiusY: 10, force: 1, id: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(x0) });
  for (let i = 1; i <= steps; ++i) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(x0 + ((x1 - x0) * i) / steps) });
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

// A phone, with touch: every control on the screen and at least 44 px, the
// label on at most two lines, the picture's tap showing the controls, a
// second one pausing; help a control away, the scene list fitting, and a
// finger on a scene's mark.
async function checkPhone(browser, url) {
  for (const [width, height] of [[360, 640], [640, 360]]) {
    const { page, close, waitFor, box } = await openPhone(browser, `${url}?start-time=${START_TIME}`, width, height);
    await waitFor(() => window.lumapraxis && window.lumapraxis.pictures() > 0 &&
                        window.lumapraxis.timelineKnown(), 20000);
    await waitFor(() => document.getElementById('bar').classList.contains('away'), 10000).catch(() => {});
    const stage = await box('#stage');
    await page.touchscreen.tap(stage.x + stage.width / 2, stage.y + stage.height / 3);
    const firstTap = await page.evaluate(() => ({ bar: !document.getElementById('bar').classList.contains('away'),
                                                  paused: window.lumapraxis.paused() }));
    await page.touchscreen.tap(stage.x + stage.width / 2, stage.y + stage.height / 3);
    await waitFor(() => window.lumapraxis.paused(), 3000).catch(() => {});
    const secondTap = await page.evaluate(() => window.lumapraxis.paused());
    check(`${width}x${height}: a tap shows the controls, a second one pauses`,
          firstTap.bar && !firstTap.paused && secondTap, JSON.stringify({ firstTap, secondTap }));
    await page.tap('#more');
    const controls = await page.evaluate(() => [...document.querySelectorAll('#bar button')]
      .filter((b) => b.closest('[hidden]') === null)
      .map((b) => {
        const r = b.getBoundingClientRect();
        return { id: b.id, ok: r.width >= 44 && r.height >= 44 && r.left >= 0 && r.top >= 0 &&
                 r.right <= innerWidth && r.bottom <= innerHeight };
      }));
    const label = await page.evaluate(() => {
      const e = document.getElementById('label');
      const lines = e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight || '22');
      return { lines, cut: e.scrollWidth > e.clientWidth + 1, text: e.textContent.replace(/\s+/g, ' ') };
    });
    const bad = controls.filter((c) => !c.ok).map((c) => c.id);
    check(`${width}x${height}: every control on screen and at least 44x44 px`,
          bad.length === 0 && controls.length >= 11, `${controls.length} controls; off or small: ${bad.join(', ')}`);
    check(`${width}x${height}: the time and scene on at most two lines, the name whole`,
          label.lines < 2.5 && !label.cut, JSON.stringify(label));

    // The help, by its control: on the screen, nothing cut, the touch gestures in it.
    await page.tap('#help');
    await waitFor(() => !document.getElementById('help-list').hidden, 3000).catch(() => {});
    const help = await page.evaluate(() => {
      const e = document.getElementById('help-list');
      const r = e.getBoundingClientRect();
      const cut = [...e.querySelectorAll('*')].filter((c) => c.scrollWidth > c.clientWidth + 1 ||
        c.getBoundingClientRect().right > r.right + 0.5).map((c) => c.tagName + (c.id ? '#' + c.id : ''));
      return { shown: !e.hidden, inside: r.left >= 0 && r.right <= innerWidth, cut,
               touch: /Tap the picture/.test(e.textContent), keys: e.querySelectorAll('dt').length };
    });
    check(`${width}x${height}: help is a control away and fits, the touch gestures too`,
          help.shown && help.inside && help.cut.length === 0 && help.touch && help.keys >= 20, JSON.stringify(help));
    // (Closed by a click: a tap in a scrolled dialog misses in puppeteer's Firefox.)
    await page.evaluate(() => document.getElementById('help-close').click());

    // The scene list fits: each picture within its item, the list on the screen.
    await page.tap('#scenes');
    await waitFor(() => !document.getElementById('scene-list').hidden, 3000).catch(() => {});
    const list = await page.evaluate(() => {
      const l = document.getElementById('scene-list').getBoundingClientRect();
      const over = [...document.querySelectorAll('.scene-item')].filter((item) => {
        const a = item.getBoundingClientRect();
        const c = item.querySelector('canvas').getBoundingClientRect();
        return c.left < a.left - 0.5 || c.right > a.right + 0.5 || c.width < 40;
      }).length;
      return { items: document.querySelectorAll('.scene-item').length, over, inside: l.left >= 0 && l.right <= innerWidth };
    });
    check(`${width}x${height}: the scene list fits, each picture within its item`,
          list.items === 8 && list.over === 0 && list.inside, JSON.stringify(list));
    await page.evaluate(() => document.getElementById('scene-list-close').click());

    // A finger on a scene's mark: a drag from it follows the finger, a tap goes to the scene.
    const mark = await box('.mark:nth-of-type(7)'); // math (the loop's two marks come first)
    const y = mark.y + mark.height / 2;
    const x0 = mark.x + mark.width / 2;
    const wantNs = await page.evaluate((x) => {
      const m = document.getElementById('marks').getBoundingClientRect();
      return Math.round(((x - m.left) / m.width) * window.lumapraxis.totalNs() / 1e6) * 1e6;
    }, x0 + 60);
    await fingerDrag(page, x0, y, x0 + 60);
    await waitFor(() => window.lumapraxis.paused(), 3000).catch(() => {});
    await page.waitForFunction((t) => Math.abs(window.lumapraxis.timeNs() - t) < 2e6, ...(firefoxRun ? [{ timeout: 5000 }, wantNs] : [wantNs, { timeout: 5000 }])).catch(() => {});
    const dragged = await page.evaluate(() => window.lumapraxis.timeNs());
    const math = (await page.evaluate(() => window.lumapraxis.scenes())).find((s) => s.name === 'math');
    await fingerDrag(page, x0, y, x0);
    await page.waitForFunction((t) => window.lumapraxis.timeNs() === t, ...(firefoxRun ? [{ timeout: 5000 }, math.pictureNs] : [math.pictureNs, { timeout: 5000 }])).catch(() => {});
    const tapped = await page.evaluate(() => window.lumapraxis.timeNs());
    const under = await page.evaluate(({ x, y }) => {
      const e = document.elementFromPoint(x, y);
      return e ? e.className || e.id || e.tagName : null;
    }, { x: x0, y });
    // Within a CSS pixel's worth of the show (touch points may be rounded).
    const pixelNs = await page.evaluate(() => window.lumapraxis.totalNs() / document.getElementById('marks').getBoundingClientRect().width);
    check(`${width}x${height}: a drag from a mark follows the finger, a tap on it goes to the scene`,
          Math.abs(dragged - wantNs) <= pixelNs && tapped === math.pictureNs,
          `dragged to ${dragged} (want ${wantNs}), tapped to ${tapped} (math ${math.pictureNs}); ${under} under the finger`);
    await close();
  }
}

// Whole-number scale is k x k square pixels; the display's layer is drawn
// at the stage's own device pixels.
async function checkWholeScale(browser, url) {
  const { page, context } = await openPage(browser, `${url}?start-time=${START_TIME}`);
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0, null,
                             { timeout: 20000 });
  const measure = () => page.evaluate(() => {
    const r = document.getElementById('stage').getBoundingClientRect();
    const osd = document.getElementById('osd');
    // Device pixels of the stage per pixel of the display's layer.
    const k = osd.getBoundingClientRect().width * devicePixelRatio / osd.width;
    return { w: r.width * devicePixelRatio, h: r.height * devicePixelRatio, osdW: osd.width, k };
  });
  const plain = await measure();
  await page.keyboard.press('i');
  const whole = await measure();
  await page.keyboard.press('i');
  // Asked for less motion, nothing of the page's own fades or slides.
  const moving = () => page.evaluate(() => [...document.querySelectorAll('*')].filter((e) => {
    const style = getComputedStyle(e);
    return [style.transitionDuration, style.animationDuration].some((d) => d.split(',').some((x) => parseFloat(x) > 0));
  }).map((e) => e.id || e.tagName));
  const usual = await moving();
  let reduced;
  if (!firefoxRun) {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    reduced = await moving();
    await page.emulateMedia({ reducedMotion: 'no-preference' });
  } else {
    // Firefox over WebDriver BiDi emulates no media features: a Firefox of its own asks for less motion.
    const still = await launchFirefox(findFirefox(), downloadsDir, { 'ui.prefersReducedMotion': 1 });
    const other = await (await still.newContext()).newPage();
    await other.goto(`${url}?start-time=${START_TIME}`);
    await other.waitForSelector('#bar, #flash:not([hidden])');
    reduced = await other.evaluate(() => [...document.querySelectorAll('*')].filter((e) => {
      const style = getComputedStyle(e);
      return [style.transitionDuration, style.animationDuration].some((d) => d.split(',').some((x) => parseFloat(x) > 0));
    }).map((e) => e.id || e.tagName));
    await still.close();
  }
  check('with reduced motion nothing of the page fades or slides (the bar does otherwise)',
        usual.includes('bar') && reduced.length === 0, JSON.stringify({ usual, reduced }));
  check('whole-number scale: each pixel k x k device pixels; the display unscaled',
        whole.w % 320 === 0 && whole.h * 320 === whole.w * 200 &&
        [plain.k, whole.k].every((k) => Math.abs(k - Math.round(k)) < 1e-6), JSON.stringify({ plain, whole }));
  await context.close();
}

// Offline after the first visit, a new build's files taken at the next load;
// opened from the disk, a plain message without Play again.
async function checkOffline(browser, site, tmp) {
  const copy = path.join(tmp, 'site');
  fs.cpSync(site, copy, { recursive: true });
  const server = await serve(copy);
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(() => localStorage.setItem('lumapraxis.flash-notice-seen', '1'));
    const page = await context.newPage();
    await page.goto(`${server.url}?start-time=${START_TIME}`);
    await page.waitForFunction(async () => {
      const r = await navigator.serviceWorker.ready;
      return r.active !== null && window.lumapraxis.pictures() > 0;
    }, null, { timeout: 20000 });
    // The service worker keeps every file of the page.
    const listed = fs.readFileSync(path.join(copy, 'sw.js'), 'utf8').match(/const FILES = \[([^\]]*)\]/)[1]
      .match(/'[^']*'/g).map((name) => name.slice(1, -1));
    const unkept = fs.readdirSync(copy).filter((name) => name !== 'sw.js' && !listed.includes(name));
    check('the service worker keeps every file of the page', unkept.length === 0, `not kept: ${unkept.join(', ')}`);
    // The manifest: an id, and icons of 192 and 512 px and a maskable one,
    // each of the size it says.
    const installable = await page.evaluate(async () => {
      const m = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
      const wrong = [];
      for (const icon of m.icons) {
        const image = await createImageBitmap(await (await fetch(icon.src)).blob());
        if (`${image.width}x${image.height}` !== icon.sizes) wrong.push(icon.src);
      }
      return { id: m.id, sizes: m.icons.map((i) => i.sizes), maskable: m.icons.some((i) => i.purpose === 'maskable'),
               wrong, description: document.querySelector('meta[name=description]')?.content ?? '' };
    });
    const manifest = installable.sizes;
    check('the manifest has an id, icons of 192 and 512 px and a maskable one; the page a description',
          installable.id === './' && manifest.includes('192x192') && manifest.includes('512x512') &&
          installable.maskable && installable.wrong.length === 0 && installable.description.length > 50,
          JSON.stringify(installable));
    await context.setOffline(true);
    await page.reload();
    const offline = await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 5 &&
                                                     window.lumapraxis.timelineKnown(), null, { timeout: 20000 })
      .then(() => true, () => false);
    check('after a first visit the page plays offline (manifest icons ' + manifest.join(' ') + ')',
          offline && manifest.includes('256x256'));
    await context.setOffline(false);
    // A network that accepts and never answers: the kept page plays all the same.
    server.stall(true);
    await page.reload();
    const stalled = await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 5 &&
                                                     window.lumapraxis.timelineKnown(), null, { timeout: 20000 })
      .then(() => true, () => false);
    check('after a first visit the page plays with a network that never answers', stalled);
    server.stall(false);
    // A new build: the kept one plays at the next load, which fetches the
    // new one meanwhile; the load after it plays the new one.
    fs.writeFileSync(path.join(copy, 'index.html'),
                     fs.readFileSync(path.join(copy, 'index.html'), 'utf8').replace('<title>lumapraxis</title>',
                                                                                   '<title>lumapraxis, new build</title>'));
    await page.reload();
    await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0, null, { timeout: 20000 });
    const kept = await page.title();
    await page.waitForFunction(async () => {
      const response = await (await caches.open('lumapraxis-page')).match('./');
      return response !== undefined && (await response.text()).includes('new build');
    }, null, { timeout: 20000, polling: 200 }).catch(() => {});
    await page.reload();
    await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0, null, { timeout: 20000 });
    const title = await page.title();
    check('a new build is fetched beside the kept one and used at the load after',
          kept === 'lumapraxis' && title === 'lumapraxis, new build', `${kept}, then ${title}`);
    await context.close();

    const disk = await browser.newContext();
    await disk.addInitScript(() => localStorage.setItem('lumapraxis.flash-notice-seen', '1'));
    const local = await disk.newPage();
    await local.goto(`file://${path.join(copy, 'index.html')}`);
    if (firefoxRun) {
      // Firefox lets a page from the disk load the files beside it.
      const played = await local.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 5 &&
                                                       window.lumapraxis.timelineKnown(), null, { timeout: 20000 })
        .then(() => true, () => false);
      check('opened from the disk, the page plays', played);
    } else {
      // The page's modules do not load from there: index.html says it.
      await local.waitForSelector('#notice:not([hidden])', { timeout: 10000 }).catch(() => {});
      const said = await local.evaluate(() => ({ text: document.getElementById('notice-text').textContent,
        again: !document.getElementById('again').hidden }));
      check('opened from the disk, the page says to use a web server, names no script, offers no Play again',
            /web server/.test(said.text) && !/scripts\//.test(said.text) && !said.again, JSON.stringify(said));
    }
    await disk.close();
  } finally {
    await server.close();
  }
}

async function main() {
  const options = parseArguments(process.argv);
  firefoxRun = options.browser === 'firefox';
  const executable = firefoxRun ? findFirefox() : findChromium();
  if (executable === null && firefoxRun) {
    console.log('SKIP  the Firefox run: firefox is not on PATH (Debian: apt-get install firefox-esr)');
    return;
  }
  if (executable === null) {
    throw new Error('chromium is not on PATH (Debian: apt-get install chromium)');
  }
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'lumapraxis-web-'));
  if (firefoxRun) {
    downloadsDir = path.join(tmp, 'downloads');
    fs.mkdirSync(downloadsDir);
  }
  const server = await serve(options.site);
  let browser = null;
  try {
    // The recorder's runs, with all data files and without data.005.
    const without = path.join(tmp, 'without');
    fs.mkdirSync(without);
    for (const name of DATA_NAMES) {
      if (name !== 'data.005') fs.copyFileSync(path.join(options.data, name), path.join(without, name));
    }
    const fullDump = path.join(tmp, 'full.dump');
    const withoutDump = path.join(tmp, 'without.dump');
    // Only the start of each is needed: the samples and the loader message.
    const recordings = Promise.all([
      record(options.recorder, ['--quiet', '--start-time', String(START_TIME), '--stop-at', '15',
                                '--data', options.data, '--dump', fullDump]),
      record(options.recorder, ['--quiet', '--start-time', String(START_TIME), '--stop-at', '70',
                                '--data', without, '--dump', withoutDump]),
    ]);
    const recorded = recordings.then(() => earlyFrames(fullDump));
    const recordedWithout = recordings.then(() => framesAfterText(withoutDump, LOADER_MESSAGE));

    browser = firefoxRun ? await launchFirefox(executable, downloadsDir) : await launchChromium(executable);
    console.log(`${options.browser} ${browser.version()} (${executable}), page at ${server.url}`);
    // The long check (the message comes about 54 s into the show) runs
    // beside the others.
    const only = process.env.LP_WEB_ONLY; // a check's name: that one alone (by hand)
    if (only) {
      const url = server.url;
      const alone = {
        checkPlayer: () => checkPlayer(browser, url, options, tmp),
        checkMoments: () => checkMoments(browser, url, options, tmp),
        checkFlashNotice: () => checkFlashNotice(browser, url),
        checkParameters: () => checkParameters(browser, url),
        checkOpenAtOnce: () => checkOpenAtOnce(browser, url, options, tmp),
        checkSeekBar: () => checkSeekBar(browser, url, options, tmp),
        checkPhone: () => checkPhone(browser, url),
        checkWholeScale: () => checkWholeScale(browser, url),
        checkOffline: () => checkOffline(browser, options.site, tmp),
        checkLoop: () => checkLoop(browser, url),
        checkPictures: () => checkPictures(browser, url, recorded),
        checkMissingFile: () => checkMissingFile(browser, url, recordedWithout),
        checkFatalEnd: () => checkFatalEnd(browser, url),
        checkKeyWait: () => checkKeyWait(browser, url),
        checkHidden: () => checkHidden(browser, url),
        checkFailures: () => checkFailures(browser, url),
        checkHabits: () => checkHabits(browser, url, options, tmp),
        checkScreenReader: () => checkScreenReader(executable, url),
      };
      if (!alone[only]) throw new Error(`LP_WEB_ONLY=${only}: one of ${Object.keys(alone).join(', ')}`);
      await alone[only]();
    } else await Promise.all([
      checkMissingFile(browser, server.url, recordedWithout),
      (async () => {
        await checkPictures(browser, server.url, recorded);
        await checkFatalEnd(browser, server.url);
        await checkKeyWait(browser, server.url);
        await checkHidden(browser, server.url);
        await checkFailures(browser, server.url);
        await checkFlashNotice(browser, server.url);
        await checkParameters(browser, server.url);
        await checkOpenAtOnce(browser, server.url, options, tmp);
        await checkSeekBar(browser, server.url, options, tmp);
        await checkPhone(browser, server.url);
        await checkWholeScale(browser, server.url);
        await checkOffline(browser, options.site, tmp);
        await checkLoop(browser, server.url);
      })(),
      (async () => {
        await checkPlayer(browser, server.url, options, tmp);
        await checkMoments(browser, server.url, options, tmp);
      })(),
      (async () => {
        await checkHabits(browser, server.url, options, tmp);
        await checkScreenReader(executable, server.url);
      })(),
    ]);
  } finally {
    if (browser !== null) await browser.close();
    await server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  const failed = results.filter((r) => !r.ok).length;
  console.log(`${results.length - failed} of ${results.length} browser checks passed in ${options.browser}`);
  process.exitCode = failed === 0 && results.length > 0 ? 0 : 1;
}

main().catch((error) => {
  console.error(`FAIL  ${error.stack || error}`);
  process.exitCode = 1;
});
