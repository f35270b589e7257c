// What an update of the web edition costs in bytes from the host, in Chromium: a version whose page alone
// changed, and a retry of an install that failed on one clip (answered 404 the first time). Served by the
// tests' static host, which counts what it sends. Not a test: prints a table.
//   flock /tmp/kelvara-bench.lock node tests/bench/web-update.mjs
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS } from '../lib/chromium.mjs';
import {
  buildVersion, firstVisit, flipLastByte, removeTemporary, startSite, updateWorker,
} from '../web/updates.mjs';

const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
const side = (context) => ({ open: async (url) => { const page = await context.newPage(); await page.goto(url); return page; } });
const sent = (site, since) => {
  const requests = site.host.requests.slice(since).filter((request) => request.status === 200);
  return `${requests.length} files, ${requests.reduce((sum, request) => sum + request.bytes, 0)} bytes`;
};

const rows = [];
try {
  const one = buildVersion('one');
  {
    const site = await startSite(one);
    const context = await browser.newContext();
    const page = await firstVisit(side(context), site, one);
    const since = site.host.requests.length;
    site.deploy(buildVersion('two'));
    rows.push(['the page alone changed', await updateWorker(page), sent(site, since)]);
    await context.close();
    await site.host.close();
  }
  {
    const site = await startSite(one);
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
    await site.host.close();
  }
} finally {
  await browser.close();
  removeTemporary();
}
const version = execFileSync(CHROMIUM, ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
console.log(`${version}, load average ${os.loadavg().map((load) => load.toFixed(1)).join(' ')}`);
console.log('| update | install | sent by the host (worker included) |\n|---|---|---|');
for (const row of rows) console.log(`| ${row.join(' | ')} |`);
