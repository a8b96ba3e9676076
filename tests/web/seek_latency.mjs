// SPDX-License-Identifier: MIT
// The page's seek latency, for scripts/bench.sh (not part of the test run):
// from the command to the new picture on the canvas, in headless chromium,
// for seeks to intro+1, math+20, credits+20 and the end, each from a point
// after it (so the machine replays from power-on) and from before it; and
// the timeline's run (a whole replay) when the page opens.
//
// node seek_latency.mjs --site DIR
import path from 'node:path';

import { findChromium, launchChromium, serve } from './lib.mjs';

const START_TIME = 820454400;
const TARGETS = ['intro+1', 'math+20', 'credits+20', 'end'];
const ROUNDS = 3;

async function main() {
  const i = process.argv.indexOf('--site');
  if (i < 0 || !process.argv[i + 1]) throw new Error('usage: node seek_latency.mjs --site DIR');
  const server = await serve(path.resolve(process.argv[i + 1]));
  const browser = await launchChromium(findChromium());
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(() => localStorage.setItem('lumapraxis.flash-notice-seen', '1'));
    const page = await context.newPage();
    await page.goto(`${server.url}?start-time=${START_TIME}`);
    await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.pictures() > 0);
    await page.waitForFunction(() => window.lumapraxis.timelineMs() !== null);
    const timelineMs = await page.evaluate(() => window.lumapraxis.timelineMs());
    console.log(`${'web page, timeline run (whole show)'.padEnd(40)} ${timelineMs.toFixed(0)} ms`);
    for (const target of TARGETS) {
      const times = [];
      for (let r = 0; r < ROUNDS; ++r) {
        times.push(await page.evaluate(async (name) => {
          const lp = window.lumapraxis;
          const scenes = lp.scenes();
          const at = (s) => {
            if (s === 'end') return 1e15;
            const [scene, sec] = s.split('+');
            return scenes.find((x) => x.name === scene).ns + Number(sec) * 1e9;
          };
          const goTo = async (ns) => {
            const before = lp.presentedMs();
            const t0 = performance.now();
            lp.seekTo(ns);
            while (lp.presentedMs() === before || lp.presentedMs() < t0) {
              await new Promise((resolve) => setTimeout(resolve, 0));
            }
            return lp.presentedMs() - t0;
          };
          // From the end, so the seek goes back and replays from power-on;
          // the end itself from the start, which runs the whole show.
          await goTo(name === 'end' ? 0 : 1e15);
          return goTo(at(name));
        }, target));
      }
      const best = Math.min(...times);
      const slowest = Math.max(...times);
      console.log(`${`web page, seek to ${target}`.padEnd(40)} ${best.toFixed(0)} to ` +
                  `${slowest.toFixed(0)} ms over ${ROUNDS} seeks  target <= 300 ms: ` +
                  `${slowest <= 300 ? 'met' : 'MISSED'}`);
    }
    await context.close();
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(error.stack || error);
  process.exitCode = 1;
});
