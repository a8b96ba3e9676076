// SPDX-License-Identifier: MIT
// The page against another build of it (say the one before a change), side
// by side in one run, for scripts/bench.sh (not part of the test run): the
// time to the first picture, to the seek bar's marks and the timeline's run
// (fresh contexts, the two pages' loads taking turns; at the plain address
// and at a link to a moment of a scene), the page's first picture after a
// first visit offline and with a stalled network, and the browser's CPU
// while Math plays at 1280x800, with the control bar hidden and shown: in
// each round the two pages play at once, each in a browser of its own, and
// each browser's whole tree of processes (renderer, GPU, browser, the
// others) is read over the same seconds; the medians of the rounds, each
// round's ratio and their spread; and last the browser's floor for such a page.
//
// node compare.mjs --site DIR --baseline DIR [--loads N] [--seconds S] [--rounds R]
//   --rounds 0: the loads alone, no CPU; --loads 0: the CPU alone
//   --browser firefox: the CPU alone, in Debian's firefox-esr (no floor)
import path from 'node:path';

import {
  childPids, cpuSecondsByProcessKind, cpuSecondsOfTree, findChromium, findFirefox, launchChromium, launchFirefox, serve,
} from './lib.mjs';

const START_TIME = 820454400;

function parseArguments(argv) {
  const options = { loads: 7, seconds: 20, rounds: 5, browser: 'chromium' };
  for (let i = 2; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!['site', 'baseline', 'loads', 'seconds', 'rounds', 'browser'].includes(key) || argv[i + 1] === undefined) {
      throw new Error('usage: node compare.mjs --site DIR --baseline DIR [--loads N] [--seconds S] [--rounds R] ' +
                      '[--browser firefox]');
    }
    options[key] = ['loads', 'seconds', 'rounds'].includes(key) ? Number(argv[i + 1])
      : key === 'browser' ? argv[i + 1] : path.resolve(argv[i + 1]);
  }
  if (!options.site || !options.baseline) throw new Error('--site and --baseline are needed');
  return options;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// The first and third quartiles, for a load's spread.
const quartiles = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (f) => sorted[Math.floor((sorted.length - 1) * f)];
  return `${at(0.25).toFixed(0)}-${at(0.75).toFixed(0)}`;
};

async function newPage(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    localStorage.setItem('lumapraxis.flash-notice-seen', '1');
    // When the seek bar is ready: its first scene mark, in the bar shown
    // (this page keeps the bar hidden until the show starts), on either page.
    new MutationObserver((changes, observer) => {
      const bar = document.getElementById('bar');
      if (document.querySelector('#marks .mark') === null || bar === null || bar.hidden) return;
      window.seekBarReadyMs = performance.now();
      observer.disconnect();
    }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['hidden'] });
  });
  return { context, page: await context.newPage() };
}

// One load: the first picture's, the timeline's and the seek bar's times
// since the page began loading.
async function load(browser, url) {
  const { context, page } = await newPage(browser);
  await page.goto(url);
  await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.scanout() !== null);
  await page.waitForFunction(() => window.lumapraxis.timelineMs() !== null && window.seekBarReadyMs !== undefined);
  const first = await page.evaluate(() => window.lumapraxis.firstPictureMs());
  // The old page ran the timeline before anything; this one beside the show.
  const timeline = await page.evaluate(() => window.lumapraxis.timelineMs());
  const seekBar = await page.evaluate(() => window.seekBarReadyMs);
  await context.close();
  return { first, timeline, seekBar };
}

// After a first visit, the first picture of a load with the network gone
// (offline) or stalled (the server accepts and never answers), since the
// load began (the page alone: the old page kept nothing).
async function keptLoad(browser, server, how) {
  const { context, page } = await newPage(browser);
  try {
    await page.goto(`${server.url}?start-time=${START_TIME}`);
    await page.waitForFunction(async () => (await navigator.serviceWorker.ready).active !== null &&
                                           window.lumapraxis.timelineKnown());
    if (how === 'offline') await context.setOffline(true);
    else server.stall(true);
    await page.reload();
    await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.scanout() !== null, null,
                               { timeout: 30000 });
    return await page.evaluate(() => window.lumapraxis.firstPictureMs());
  } finally {
    server.stall(false);
    await context.close();
  }
}

// Starts a browser and returns it with the pid of its root process, a
// child of this one (the browsers are started one at a time).
async function launchWithPid(executable) {
  const before = new Set(childPids(process.pid));
  const browser = executable.firefox ? await launchFirefox(executable.path) : await launchChromium(executable);
  const started = childPids(process.pid).filter((pid) => !before.has(pid));
  if (started.length !== 1) throw new Error(`the browser's process is not known (new children: ${started.join(' ')})`);
  return { browser, pid: started[0] };
}

// One round: the page and the baseline play Math at once, each in a browser
// of its own, the bar hidden or held shown (the mouse on it), and each
// browser's whole tree of processes is read over the same seconds. Taken
// together, what else loads the machine weighs on both alike. `names`
// gives the order they start in (alternated between rounds).
async function cpuRound(executable, urls, names, seconds, barShown) {
  const runs = {};
  try {
    for (const name of names) runs[name] = await launchWithPid(executable);
    for (const name of names) {
      const run = runs[name];
      run.page = (await newPage(run.browser)).page;
      await run.page.goto(`${urls[name]}?start-time=${START_TIME}#t=math+2`);
    }
    for (const name of names) {
      const { page } = runs[name];
      await page.waitForFunction(() => window.lumapraxis && window.lumapraxis.scene() === 'math' &&
                                       !window.lumapraxis.paused());
      await page.mouse.move(640, barShown ? 790 : 100);
    }
    await new Promise((resolve) => setTimeout(resolve, 3000)); // the bar fades
    for (const name of names) runs[name].picturesFrom = await runs[name].page.evaluate(() => window.lumapraxis.pictures());
    const from = { wall: Date.now() };
    for (const name of names) from[name] = cpuSecondsByProcessKind(runs[name].pid);
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const result = {};
    const wall = (Date.now() - from.wall) / 1000;
    for (const name of names) {
      const run = runs[name];
      const to = cpuSecondsByProcessKind(run.pid);
      const kinds = Object.fromEntries(Object.entries(to).map(([kind, s]) => [kind, (s - (from[name][kind] || 0)) / wall]));
      const share = Object.values(kinds).reduce((a, b) => a + b, 0);
      const pictures = await run.page.evaluate(() => window.lumapraxis.pictures()) - run.picturesFrom;
      const shown = await run.page.evaluate(() => !document.getElementById('bar').classList.contains('away'));
      const scene = await run.page.evaluate(() => window.lumapraxis.scene());
      if (scene !== 'math') throw new Error(`the ${name} page left Math during the round (${scene}): fewer --seconds`);
      result[name] = { share, kinds, pictures: pictures / wall, shown };
    }
    return result;
  } finally {
    for (const run of Object.values(runs)) await run.browser.close();
  }
}

// The browser's own floor for a page like this one: a 320x200 canvas
// enlarged to the same stage, drawn through its offscreen side, one pixel
// changed 70 times a second and nothing else.
const FLOOR_PAGE = `<!doctype html><style>html,body{margin:0;height:100%;background:#000;overflow:hidden}
body{display:grid;place-items:center}canvas{width:min(100vw,calc(100vh*4/3));height:min(100vh,calc(100vw*3/4));
image-rendering:pixelated}</style><canvas width=320 height=200></canvas><script>
const g = document.querySelector('canvas').transferControlToOffscreen().getContext('2d', { alpha: false });
const dot = new ImageData(1, 1); let n = 0;
setInterval(() => { dot.data.set([n++ & 255, 0, 0, 255]); g.putImageData(dot, 0, 0); }, 1000 / 70);
</script>`;

async function floorCpu(executable, seconds) {
  const browser = await launchChromium(executable);
  try {
    const { page } = await newPage(browser);
    await page.setContent(FLOOR_PAGE);
    await page.waitForTimeout(3000);
    const from = { wall: Date.now(), cpu: cpuSecondsOfTree(process.pid) };
    await page.waitForTimeout(seconds * 1000);
    return (cpuSecondsOfTree(process.pid) - from.cpu) / ((Date.now() - from.wall) / 1000);
  } finally {
    await browser.close();
  }
}

async function main() {
  const options = parseArguments(process.argv);
  const firefoxRun = options.browser === 'firefox';
  const executable = firefoxRun ? { firefox: true, path: findFirefox() } : findChromium();
  const servers = { page: await serve(options.site), baseline: await serve(options.baseline) };
  try {
    const row = (what, a, b, unit) => console.log(
      `${what.padEnd(44)} ${a.toFixed(1).padStart(7)} ${unit}  baseline ${b.toFixed(1).padStart(7)} ${unit}  (${(a / b).toFixed(2)}x)`);
    // At the plain address and at a link to a moment of a scene.
    for (const [where, suffix] of firefoxRun || options.loads === 0 ? [] : [['plain', `?start-time=${START_TIME}`], ['#t=math+2', `?start-time=${START_TIME}#t=math+2`]]) {
      const browser = await launchChromium(executable);
      const loads = { page: [], baseline: [] };
      for (let i = 0; i < options.loads; ++i) {
        for (const name of ['baseline', 'page']) loads[name].push(await load(browser, servers[name].url + suffix));
      }
      await browser.close();
      for (const [what, key] of [['first picture', 'first'], ['seek bar ready', 'seekBar'], ['timeline run', 'timeline']]) {
        const page = loads.page.map((l) => l[key]);
        const baseline = loads.baseline.map((l) => l[key]);
        row(`web page, ${where}, ${what} (median)`, median(page), median(baseline), 'ms');
        console.log(`${''.padEnd(44)} quartiles ${quartiles(page)} ms against ${quartiles(baseline)} ms`);
      }
    }
    if (!firefoxRun && options.loads > 0) {
      const browser = await launchChromium(executable);
      for (const how of ['offline', 'stalled']) {
        const times = [];
        for (let i = 0; i < options.loads; ++i) times.push(await keptLoad(browser, servers.page, how));
        console.log(`${`web page, kept, ${how}, first picture (median)`.padEnd(44)} ${median(times).toFixed(1).padStart(7)} ms`);
      }
      await browser.close();
    }
    if (options.rounds === 0) return;
    // Rounds of the two pages playing at once, and the browser's floor
    // after each round of the bar hidden; the medians, and the ratio of
    // each round with its spread.
    const floors = [];
    for (const barShown of [false, true]) {
      const rounds = [];
      for (let i = 0; i < options.rounds; ++i) {
        const names = i % 2 === 0 ? ['page', 'baseline'] : ['baseline', 'page'];
        rounds.push(await cpuRound(executable, { page: servers.page.url, baseline: servers.baseline.url },
                                   names, options.seconds, barShown));
        if (!barShown && !firefoxRun) floors.push(await floorCpu(executable, options.seconds));
      }
      const percent = (values) => values.map((v) => (v * 100).toFixed(1)).join(' ');
      const ratios = rounds.map((r) => r.page.share / r.baseline.share);
      const a = rounds[0].page;
      const b = rounds[0].baseline;
      row(`web page, CPU in Math, bar ${barShown ? 'shown' : 'hidden'} (% of a core)`,
          median(rounds.map((r) => r.page.share)) * 100, median(rounds.map((r) => r.baseline.share)) * 100, '%');
      console.log(`${''.padEnd(44)} rounds: ${percent(rounds.map((r) => r.page.share))} against ` +
                  `${percent(rounds.map((r) => r.baseline.share))}`);
      console.log(`${''.padEnd(44)} ratio of each round: ${ratios.map((r) => r.toFixed(2)).join(' ')}, ` +
                  `median ${median(ratios).toFixed(2)}x (${Math.min(...ratios).toFixed(2)} to ${Math.max(...ratios).toFixed(2)})`);
      const byKind = (name, kind) => (median(rounds.map((r) => r[name].kinds[kind] || 0)) * 100).toFixed(1);
      const kinds = [...new Set(rounds.flatMap((r) => [...Object.keys(r.page.kinds), ...Object.keys(r.baseline.kinds)]))]
        .filter((k) => byKind('page', k) !== '0.0' || byKind('baseline', k) !== '0.0');
      console.log(`${''.padEnd(44)} by process (medians): ${kinds.map((k) => `${k} ${byKind('page', k)} against ${byKind('baseline', k)}`).join(', ')}`);
      console.log(`${''.padEnd(44)} pictures drawn ${a.pictures.toFixed(1)}/s, baseline ${b.pictures.toFixed(1)}/s; bar shown ${a.shown}/${b.shown}`);
    }
    if (!firefoxRun) {
      console.log(`${'browser alone, one pixel 70 times a second'.padEnd(44)} ${(median(floors) * 100).toFixed(1).padStart(7)} %`);
    }
  } finally {
    await servers.page.close();
    await servers.baseline.close();
  }
}

main().catch((error) => {
  console.error(error.stack || error);
  process.exitCode = 1;
});
