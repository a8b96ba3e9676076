// SPDX-License-Identifier: MIT
// Lighthouse's four scores for the page (performance, accessibility, best
// practices, SEO), mobile as Lighthouse sets it by default (its simulated
// slow 4G and slowed CPU), with Debian's chromium, the page served gzipped
// on localhost, for scripts/bench.sh (not part of the test run). Lighthouse
// itself comes from tests/web/lighthouse (npm ci there).
//
// node lighthouse.mjs --site DIR [--runs N]   (the median of N runs, default 3)
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { findChromium, serve } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const CATEGORIES = ['performance', 'accessibility', 'best-practices', 'seo'];

function parseArguments(argv) {
  const options = { runs: 3 };
  for (let i = 2; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!['site', 'runs'].includes(key) || argv[i + 1] === undefined) {
      throw new Error('usage: node lighthouse.mjs --site DIR [--runs N]');
    }
    options[key] = key === 'runs' ? Number(argv[i + 1]) : path.resolve(argv[i + 1]);
  }
  if (!options.site) throw new Error('--site is needed');
  return options;
}

// One run of Lighthouse's command: the report.
function lighthouse(url, chromium, out) {
  const cli = path.join(here, 'lighthouse', 'node_modules', 'lighthouse', 'cli', 'index.js');
  return new Promise((resolve, reject) => {
    execFile(process.execPath, [cli, url, `--chrome-path=${chromium}`, '--quiet', '--output=json',
      `--output-path=${out}`, `--only-categories=${CATEGORIES.join(',')}`,
      '--chrome-flags=--headless=new --no-sandbox --disable-gpu'], { maxBuffer: 1 << 26 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`lighthouse failed: ${stderr || error.message}`));
      else resolve(JSON.parse(fs.readFileSync(out, 'utf8')));
    });
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const options = parseArguments(process.argv);
  const chromium = findChromium();
  if (chromium === null) throw new Error('chromium is not on PATH (Debian: apt-get install chromium)');
  // Served compressed, as docs/web.md asks of a web host.
  const server = await serve(options.site, { compress: true });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'lumapraxis-lighthouse-'));
  try {
    const scores = Object.fromEntries(CATEGORIES.map((c) => [c, []]));
    let last = null;
    for (let i = 0; i < options.runs; ++i) {
      last = await lighthouse(`${server.url}?start-time=820454400`, chromium, path.join(tmp, `run-${i}.json`));
      for (const c of CATEGORIES) scores[c].push(Math.round(last.categories[c].score * 100));
    }
    console.log(`Lighthouse ${last.lighthouseVersion} (mobile, ${last.environment.hostUserAgent.match(/Chrome\/[\d.]+/)?.[0] ?? 'chromium'}), median of ${options.runs}:`);
    for (const c of CATEGORIES) {
      console.log(`  ${last.categories[c].title.padEnd(16)} ${String(median(scores[c])).padStart(3)}  (runs: ${scores[c].join(' ')})`);
    }
    const lcp = last.audits['largest-contentful-paint-element'];
    const element = lcp && lcp.details && lcp.details.items && lcp.details.items[0] && lcp.details.items[0].items &&
      lcp.details.items[0].items[0] && lcp.details.items[0].items[0].node;
    if (element) console.log(`  largest paint: ${element.snippet}`);
    // What kept a score under 100, in the last run.
    for (const c of CATEGORIES) {
      for (const ref of last.categories[c].auditRefs) {
        const audit = last.audits[ref.id];
        if (ref.weight > 0 && audit.score !== null && audit.score < 0.9) {
          console.log(`  ${c}: ${audit.title}${audit.displayValue ? ` (${audit.displayValue})` : ''}`);
        }
      }
    }
  } finally {
    await server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error.stack || error);
  process.exitCode = 1;
});
