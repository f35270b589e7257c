// What the web edition's offline copy costs in bytes and requests from the host, in Chromium: a first visit
// (until the copy is whole), a version whose page alone changed, a retry of an install that failed on one
// clip (answered 404 the first time), three visits with the origin's quota at 3 MB, where the copy cannot
// fit, and a page-only update with room for one version (8 MB); and the worker's own size. Served by the
// tests' static host, which counts what it sends. Not a test: prints a table. It uses only what
// tests/web/updates.mjs has long exported, so the same file measures an older tree's worker when copied
// into it.
//   flock /tmp/kelvara-bench.lock node tests/bench/web-update.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS } from '../lib/chromium.mjs';
import {
  buildVersion, firstVisit, flipLastByte, removeTemporary, updateWorker, withSite,
} from '../web/updates.mjs';

const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
const side = (context) => ({ open: async (url) => { const page = await context.newPage(); await page.goto(url); return page; } });
const sent = (site, since) => {
  const requests = site.host.requests.slice(since).filter((request) => request.status === 200);
  return `${requests.length} files, ${requests.reduce((sum, request) => sum + request.bytes, 0)} bytes`;
};
// The origin's quota, set from a page of the origin; it holds while the session returned stays attached.
async function setQuota(context, site, quotaSize) {
  const lobby = await context.newPage();
  await lobby.goto(`${site.host.origin}/`);
  const cdp = await context.newCDPSession(lobby);
  await cdp.send('Storage.overrideQuotaForOrigin', { origin: site.host.origin, quotaSize });
  return cdp;
}

const rows = [];
let workerBytes;
try {
  const one = buildVersion('one');
  workerBytes = fs.statSync(path.join(one.dir, 'service-worker.js')).size;
  await withSite(one, async (site) => {
    const context = await browser.newContext();
    const page = await firstVisit(side(context), site, one);
    rows.push(['a first visit, until the copy is whole', 'activated', sent(site, 0)]);
    const since = site.host.requests.length;
    site.deploy(buildVersion('two'));
    rows.push(['the page alone changed', await updateWorker(page), sent(site, since)]);
    await context.close();
  });
  await withSite(one, async (site) => {
    const context = await browser.newContext();
    const page = await firstVisit(side(context), site, one);
    site.deploy(buildVersion('three', flipLastByte('game-play.mp4')));
    site.host.fault('/kelvara/game-play.mp4', 'missing');
    let since = site.host.requests.length;
    rows.push(['page and a clip changed, the clip 404', await updateWorker(page), sent(site, since)]);
    site.host.fault('/kelvara/game-play.mp4', null);
    since = site.host.requests.length;
    rows.push(['the same, retried with the host fixed', await updateWorker(page), sent(site, since)]);
    await context.close();
  });
  await withSite(one, async (site) => {
    const context = await browser.newContext();
    const cdp = await setQuota(context, site, 3_000_000);
    const page = await context.newPage();
    for (let visit = 1; visit <= 3; visit++) {
      const since = site.host.requests.length;
      if (visit === 1) await page.goto(site.url);
      else await page.reload();
      // Until this visit's install has ended (refused: its registration is gone).
      for (let tries = 0; tries < 300; tries++) {
        const asked = site.host.requests.slice(since).some((request) => request.path.endsWith('/service-worker.js'));
        if (asked && !await page.evaluate(() => navigator.serviceWorker.getRegistration().then(Boolean))) break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      rows.push([`quota 3 MB, visit ${visit}`, 'refused', sent(site, since)]);
    }
    await cdp.detach();
    await context.close();
  });
  await withSite(one, async (site) => {
    // Room for one version: a one-file update, tried twice.
    const context = await browser.newContext();
    const cdp = await setQuota(context, site, 8_000_000);
    const page = await firstVisit(side(context), site, one);
    site.deploy(buildVersion('four'));
    for (let attempt = 1; attempt <= 2; attempt++) {
      const since = site.host.requests.length;
      const state = await updateWorker(page);
      rows.push([`quota 8 MB, the page alone changed, try ${attempt}`, state, sent(site, since)]);
      if (state === 'installed') break;
    }
    await cdp.detach();
    await context.close();
  });
} finally {
  await browser.close();
  removeTemporary();
}
const version = execFileSync(CHROMIUM, ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
console.log(`${version}, load average ${os.loadavg().map((load) => load.toFixed(1)).join(' ')}`);
console.log(`the worker: ${workerBytes} bytes`);
console.log('| case | install | sent by the host (worker included) |\n|---|---|---|');
for (const row of rows) console.log(`| ${row.join(' | ')} |`);
