// How long the web edition takes to show in Chromium: a first visit on a fresh profile (until the page's load
// event, and until the service worker holds every file, after which it runs offline), and a reload offline with
// the host gone (until the load event). Served from localhost by tools/web/serve.mjs, so the network costs
// next to nothing: what is left is the browser's own work. Not a test: prints a table.
//   flock /tmp/kelvara-bench.lock node tests/bench/web-load.mjs [rounds, default 5]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { buildEdition } from '../../tools/web/build.mjs';
import { serveFolder } from '../../tools/web/serve.mjs';
import { CHROMIUM, CHROMIUM_FLAGS } from '../lib/chromium.mjs';

const rounds = Number(process.argv[2] ?? 5);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-web-bench-'));
buildEdition(folder);

// The page's own navigation timing: from the start of the navigation to its load event, in ms.
const loadTime = (page) => page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);

const results = { first: [], ready: [], offline: [] };
try {
  for (let round = 0; round < rounds; round++) {
    const server = await serveFolder(folder, { port: 0 });
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-web-bench-profile-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM, headless: true, viewport: { width: 1920, height: 1080 }, args: CHROMIUM_FLAGS,
    });
    try {
      const page = context.pages()[0] ?? await context.newPage();
      await page.goto(server.url, { waitUntil: 'load' });
      results.first.push(await loadTime(page));
      // Until the worker has filled its cache and taken the page over, counted from the same start.
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 60000 });
      results.ready.push(await page.evaluate(() => performance.now()));
      await server.close();
      await context.setOffline(true);
      await page.reload({ waitUntil: 'load' });
      results.offline.push(await loadTime(page));
    } finally {
      await context.close();
      await server.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    }
  }
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const row = (name, values) => `| ${name} | ${[median(values), Math.min(...values), Math.max(...values)]
  .map((ms) => ms.toFixed(0)).join(' | ')} |`;
const version = execFileSync(CHROMIUM, ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
console.log(`${version}, ${rounds} rounds, load average ${os.loadavg()[0].toFixed(1)}`);
console.log('| ms | median | min | max |\n|---|---|---|---|');
console.log(row('first visit: load event', results.first));
console.log(row('first visit: worker holds every file', results.ready));
console.log(row('offline reload: load event', results.offline));
