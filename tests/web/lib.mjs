// SPDX-License-Identifier: MIT
// Helpers of the browser test and the measurements: a static server for the
// page, Debian's chromium and firefox-esr driven by playwright-core (and
// puppeteer-core for Firefox's touches), the recorder's raw dump and the
// pictures the page shows.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';

import { chromium, firefox } from 'playwright-core';
import puppeteer from 'puppeteer-core';

export const SCREEN_W = 320;
export const SCREEN_H = 200;
export const SCREEN_BYTES = SCREEN_W * SCREEN_H;

// --- the page's server ---

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

// Serves the files of `root` on 127.0.0.1 at a free port, as a plain static
// web server would. Resolves to { url, close() }.
// stall(true) makes it accept requests and never answer them, as a
// stalled network does, until stall(false) answers them with an error.
// With `compress`, text and WebAssembly go gzipped to a browser that takes
// it, as a web host set up as docs/web.md says sends them.
const COMPRESSED = new Set(['.html', '.js', '.css', '.wasm', '.webmanifest']);
export async function serve(root, { compress = false } = {}) {
  let stalled = false;
  const held = new Set();
  const server = http.createServer((request, response) => {
    if (stalled) {
      held.add(response);
      return;
    }
    const url = new URL(request.url, 'http://127.0.0.1');
    const name = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname.slice(1));
    const file = path.join(root, name);
    if (!file.startsWith(path.resolve(root) + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      const type = CONTENT_TYPES[path.extname(file)] || 'application/octet-stream';
      if (compress && COMPRESSED.has(path.extname(file)) && /\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
        const packed = zlib.gzipSync(data);
        response.writeHead(200, { 'Content-Type': type, 'Content-Length': packed.length, 'Content-Encoding': 'gzip' });
        response.end(packed);
        return;
      }
      response.writeHead(200, { 'Content-Type': type, 'Content-Length': data.length });
      response.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  // The requests held are answered, all with an error.
  const release = () => {
    for (const response of held) response.writeHead(503).end();
    held.clear();
  };
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    stall: (on) => {
      stalled = on;
      if (!on) release();
    },
    close: () => {
      release();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// --- the browser ---

// The first of `names` found as a program on PATH, or null.
function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {
        // not here
      }
    }
  }
  return null;
}

// The chromium on PATH (Debian's package installs /usr/bin/chromium).
export function findChromium() {
  return findOnPath(['chromium', 'chromium-browser']);
}

// The firefox on PATH (Debian's firefox-esr installs /usr/bin/firefox-esr).
export function findFirefox() {
  return findOnPath(['firefox-esr', 'firefox']);
}

// Starts headless chromium (with `extraArgs` too). Its sandbox cannot run
// as root, so only then is it off.
export async function launchChromium(executablePath, extraArgs = []) {
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  return chromium.launch({
    executablePath,
    headless: true,
    chromiumSandbox: !root,
    args: [
      '--headless',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      ...extraArgs,
    ],
  });
}

// Starts headless firefox: playwright-core speaks WebDriver BiDi to an
// unpatched Firefox through its moz-firefox channel. Downloads land in
// `downloadsPath` under the names the page gives them.
export async function launchFirefox(executablePath, downloadsPath, firefoxUserPrefs = {}) {
  return firefox.launch({ channel: 'moz-firefox', executablePath, headless: true, downloadsPath, firefoxUserPrefs });
}

// Starts headless firefox driven by puppeteer-core (over WebDriver BiDi
// too), whose touches reach the page as touches.
export async function launchFirefoxForTouch(executablePath) {
  return puppeteer.launch({ browser: 'firefox', executablePath, headless: true });
}

// Waits until the page shows a picture of scanout `target` or later, and
// returns that picture with its number, read together in one turn of the
// page (the show sleeps meanwhile, so they belong together).
export async function capture(page, target, timeoutMs) {
  const handle = await page.waitForFunction(
    (wanted) => {
      const lp = window.lumapraxis;
      if (!lp || lp.scanout() === null || lp.scanout() < wanted) return false;
      const data = lp.screenPixels();
      let text = '';
      for (let i = 0; i < data.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      }
      return { scanout: lp.scanout(), timeNs: lp.timeNs(), pixels: btoa(text) };
    },
    target,
    { polling: 'raf', timeout: timeoutMs },
  );
  const shot = await handle.jsonValue();
  await handle.dispose();
  return { scanout: shot.scanout, timeNs: shot.timeNs, rgba: Buffer.from(shot.pixels, 'base64') };
}

// --- the recorder and its raw dump (docs/dump-format.md) ---

// Runs the recorder; resolves when it has ended with status 0.
export function record(recorder, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(recorder, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let said = '';
    child.stderr.on('data', (chunk) => { said += chunk; });
    child.on('error', reject);
    child.on('close', (status) => {
      if (status === 0) resolve();
      else reject(new Error(`${recorder} ${args.join(' ')}: status ${status}\n${said}`));
    });
  });
}

const FRAME_BYTES = 1 + 4 + 8 + 768 + 1 + SCREEN_BYTES;

// The records of a dump, one by one, read as a stream (a whole show is
// hundreds of megabytes uncompressed). Frame records point into a shared
// buffer: copy what is kept.
export async function* readDump(file) {
  const stream = fs.createReadStream(file).pipe(zlib.createGunzip({ chunkSize: 1 << 20 }));
  let buffer = Buffer.alloc(0);
  let started = false;
  for await (const chunk of stream) {
    buffer = buffer.length === 0 ? chunk : Buffer.concat([buffer, chunk]);
    let p = 0;
    if (!started) {
      if (buffer.length < 8) continue;
      if (buffer.toString('latin1', 0, 8) !== 'VGADUMP1') throw new Error(`${file}: not a dump`);
      p = 8;
      started = true;
    }
    for (;;) {
      const left = buffer.length - p;
      if (left < 1) break;
      const kind = String.fromCharCode(buffer[p]);
      let record = null;
      let size = 0;
      if (kind === 'F') {
        if (left < FRAME_BYTES) break;
        size = FRAME_BYTES;
        const at = p + 13;
        record = {
          kind,
          number: buffer.readUInt32LE(p + 1),
          us: Number(buffer.readBigUInt64LE(p + 5)),
          dac: buffer.subarray(at, at + 768),
          mask: buffer[at + 768],
          memory: buffer.subarray(at + 769, at + 769 + SCREEN_BYTES),
        };
      } else if (kind === 'S') {
        if (left < 10 || left < 10 + buffer[p + 9]) break;
        size = 10 + buffer[p + 9];
        record = { kind, us: Number(buffer.readBigUInt64LE(p + 1)),
                   name: buffer.toString('latin1', p + 10, p + size) };
      } else if (kind === 'T') {
        if (left < 11 || left < 11 + buffer.readUInt16LE(p + 9)) break;
        size = 11 + buffer.readUInt16LE(p + 9);
        record = { kind, us: Number(buffer.readBigUInt64LE(p + 1)),
                   text: buffer.toString('latin1', p + 11, p + size) };
      } else if (kind === 'E') {
        if (left < 13) break;
        size = 13;
        record = { kind, us: Number(buffer.readBigUInt64LE(p + 1)), status: buffer.readInt32LE(p + 9) };
      } else {
        throw new Error(`${file}: unknown record '${kind}'`);
      }
      yield record;
      p += size;
    }
    buffer = buffer.subarray(p);
  }
}

// Keeps a frame record beyond the read that gave it.
export function keepFrame(f) {
  return { number: f.number, us: f.us, dac: Buffer.from(f.dac), mask: f.mask,
           memory: Buffer.from(f.memory) };
}

// The frame in force at scanout `n`: the last frame record numbered n or less.
export function frameAt(frames, n) {
  let found = null;
  for (const f of frames) {
    if (f.number > n) break;
    found = f;
  }
  return found;
}

// A 6-bit DAC component widened to 8 bits, rounded exactly.
export function widen6(v) {
  return Math.floor((v * 255 + 31) / 63);
}

// The picture a frame shows: 320x200 RGBA, each pixel DAC entry (pixel AND mask).
export function frameToRgba(f) {
  const rgba = Buffer.alloc(SCREEN_BYTES * 4);
  for (let i = 0; i < SCREEN_BYTES; ++i) {
    const entry = (f.memory[i] & f.mask) * 3;
    rgba[i * 4] = widen6(f.dac[entry] & 63);
    rgba[i * 4 + 1] = widen6(f.dac[entry + 1] & 63);
    rgba[i * 4 + 2] = widen6(f.dac[entry + 2] & 63);
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

// How two RGBA pictures differ: the number of pixels and the first of them.
export function comparePictures(a, b) {
  let count = 0;
  let first = null;
  for (let i = 0; i < SCREEN_BYTES; ++i) {
    const o = i * 4;
    if (a[o] !== b[o] || a[o + 1] !== b[o + 1] || a[o + 2] !== b[o + 2] || a[o + 3] !== b[o + 3]) {
      if (first === null) {
        first = { x: i % SCREEN_W, y: Math.floor(i / SCREEN_W),
                  got: [...a.subarray(o, o + 4)], want: [...b.subarray(o, o + 4)] };
      }
      ++count;
    }
  }
  return { count, first };
}

// Pixels in rows y0..y1-1 of an RGBA picture that are not black.
export function litPixels(rgba, y0, y1) {
  let lit = 0;
  for (let i = y0 * SCREEN_W; i < y1 * SCREEN_W; ++i) {
    if (rgba[i * 4] | rgba[i * 4 + 1] | rgba[i * 4 + 2]) ++lit;
  }
  return lit;
}

// Each process's parent and CPU ticks (user + system, its reaped
// children's included), read from /proc.
function processTable() {
  const table = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1');
    } catch {
      continue;
    }
    // The command name may hold spaces: the fields start after its ')'.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const ticks = Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]);
    table.set(Number(entry), { parent: Number(fields[1]), ticks });
  }
  return table;
}

// Whether `p` is `pid` or one of its descendants, in `table`.
function inTree(table, p, pid) {
  for (let q = p; q !== undefined && q > 0; q = table.get(q)?.parent) {
    if (q === pid) return true;
  }
  return false;
}

const TICKS_PER_SECOND = 100; // USER_HZ on Linux

// CPU seconds (user + system) used so far by the processes descended from `pid`.
export function cpuSecondsOfTree(pid) {
  const table = processTable();
  let total = 0;
  for (const [p, { ticks }] of table) {
    if (p !== pid && inTree(table, p, pid)) total += ticks;
  }
  return total / TICKS_PER_SECOND;
}

// The kind of a browser's process, as its command line names it:
// chromium's --type= (renderer, gpu-process, utility), firefox's last
// argument after -contentproc (tab, gpu, rdd, socket, utility); the
// browser's own process (and a helper naming none): browser.
function processKind(p) {
  let args = [];
  try {
    // (chromium's helpers rewrite theirs as one string, spaces between)
    args = fs.readFileSync(`/proc/${p}/cmdline`, 'latin1').split(/[\0 ]+/).filter((a) => a !== '');
  } catch {
    return 'browser'; // ended meanwhile
  }
  const type = args.find((a) => a.startsWith('--type='));
  if (type !== undefined) return type.slice('--type='.length);
  return args.includes('-contentproc') ? args[args.length - 1] : 'browser';
}

// CPU seconds (user + system) used so far by `pid` and its descendants, by
// the kind of process.
export function cpuSecondsByProcessKind(pid) {
  const table = processTable();
  const kinds = {};
  for (const [p, { ticks }] of table) {
    if (!inTree(table, p, pid)) continue;
    const kind = processKind(p);
    kinds[kind] = (kinds[kind] || 0) + ticks / TICKS_PER_SECOND;
  }
  return kinds;
}

// The processes whose parent is `pid`.
export function childPids(pid) {
  return [...processTable()].filter(([, { parent }]) => parent === pid).map(([p]) => p);
}
