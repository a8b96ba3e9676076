// SPDX-License-Identifier: MIT
// Figures of the web page, by hand (not part of the test run): what the page
// downloads, the time from opening it to the first picture, and the
// browser's CPU use while the whole show plays and while paused; at the end,
// the picture left on the canvas is compared with the recorder's last one.
//
// node measure.mjs --site DIR --recorder FILE --data DIR [--loads N]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import {
  capture, comparePictures, cpuSecondsOfTree, findChromium, frameToRgba, keepFrame, launchChromium,
  readDump, record, serve,
} from './lib.mjs';

const START_TIME = 820454400;

function parseArguments(argv) {
  const options = { loads: 5 };
  for (let i = 2; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!['site', 'recorder', 'data', 'loads'].includes(key) || argv[i + 1] === undefined) {
      throw new Error('usage: node measure.mjs --site DIR --recorder FILE --data DIR [--loads N]');
    }
    options[key] = key === 'loads' ? Number(argv[i + 1]) : path.resolve(argv[i + 1]);
  }
  return options;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const options = parseArguments(process.argv);
  const server = await serve(options.site);
  const browser = await launchChromium(findChromium());
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'lumapraxis-measure-'));
  try {
    // What the page downloads, as served plainly and as a compressing server would send it.
    let plain = 0;
    let gzipped = 0;
    for (const name of fs.readdirSync(options.site)) {
      const data = fs.readFileSync(path.join(options.site, name));
      plain += data.length;
      gzipped += zlib.gzipSync(data, { level: 9 }).length;
      console.log(`  ${name.padEnd(16)} ${String(data.length).padStart(7)} bytes`);
    }
    console.log(`download: ${plain} bytes (${(plain / 1048576).toFixed(3)} MiB), ` +
                `${gzipped} bytes gzip-compressed`);

    // Opening the page to its first picture, each load in a fresh context (nothing cached).
    const firsts = [];
    for (let i = 0; i < options.loads; ++i) {
      const context = await browser.newContext();
      await context.addInitScript(() => localStorage.setItem('lumapraxis.flash-notice-seen', '1'));
      const page = await context.newPage();
      await page.goto(server.url);
      await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.scanout() !== null);
      firsts.push(await page.evaluate(() => window.lumapraxis.firstPictureMs()));
      await context.close();
    }
    console.log(`first picture: median ${median(firsts).toFixed(0)} ms, ` +
                `slowest ${Math.max(...firsts).toFixed(0)} ms of ${firsts.length} loads`);

    // The whole show, the browser's processes' CPU time sampled every 10 s.
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(() => localStorage.setItem('lumapraxis.flash-notice-seen', '1'));
    const page = await context.newPage();
    await page.goto(`${server.url}?start-time=${START_TIME}`);
    await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.scanout() !== null);
    const began = { wall: Date.now(), cpu: cpuSecondsOfTree(process.pid) };
    let last = began;
    let busiest = 0;
    while (!(await page.evaluate(() => window.lumapraxis.ended() || window.lumapraxis.failed()))) {
      await page.waitForTimeout(10000);
      const now = { wall: Date.now(), cpu: cpuSecondsOfTree(process.pid) };
      const share = (now.cpu - last.cpu) / ((now.wall - last.wall) / 1000);
      const t = await page.evaluate(() => window.lumapraxis.timeNs() / 1e9);
      console.log(`  at ${t.toFixed(0).padStart(4)} s of the show: ${(share * 100).toFixed(1)} % of one core`);
      busiest = Math.max(busiest, share);
      last = now;
    }
    const share = (last.cpu - began.cpu) / ((last.wall - began.wall) / 1000);
    const end = await page.evaluate(() => ({
      status: window.lumapraxis.status(), timeNs: window.lumapraxis.timeNs(),
      message: window.lumapraxis.message() }));
    console.log(`browser CPU while playing: ${(share * 100).toFixed(1)} % of one core on average, ` +
                `${(busiest * 100).toFixed(1)} % in the busiest 10 s (${os.cpus()[0].model})`);
    console.log(`end: ${JSON.stringify(end)}`);

    // The last picture left on the canvas against the recorder's last frame.
    const dump = path.join(tmp, 'show.dump');
    await record(options.recorder, ['--quiet', '--start-time', String(START_TIME),
                                    '--data', options.data, '--dump', dump]);
    let lastFrame = null;
    for await (const r of readDump(dump)) {
      if (r.kind === 'F') lastFrame = keepFrame(r);
    }
    const shot = await capture(page, 0, 2000);
    const diff = comparePictures(shot.rgba, frameToRgba(lastFrame));
    console.log(`last picture: scanout ${shot.scanout}, recorder's last frame ${lastFrame.number}: ` +
                `${diff.count === 0 ? 'identical' : `${diff.count} pixels differ`}`);

    // Paused (a seek from the end lands paused): the browser's CPU over 10 s.
    await page.evaluate(() => window.lumapraxis.seekTo(100e9));
    await page.waitForFunction(() => window.lumapraxis.paused() && !window.lumapraxis.ended());
    await page.waitForTimeout(1000);
    const pausedFrom = { wall: Date.now(), cpu: cpuSecondsOfTree(process.pid) };
    await page.waitForTimeout(10000);
    const pausedShare = (cpuSecondsOfTree(process.pid) - pausedFrom.cpu) /
                        ((Date.now() - pausedFrom.wall) / 1000);
    console.log(`browser CPU while paused: ${(pausedShare * 100).toFixed(2)} % of one core over 10 s`);
    await context.close();
  } finally {
    await browser.close();
    await server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error.stack || error);
  process.exitCode = 1;
});
