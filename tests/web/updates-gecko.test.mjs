// The web edition's offline copy across versions in Gecko (Debian's Firefox ESR through puppeteer-core, one
// browser for the file), against a host that misbehaves on request: a mixed deploy refused by the files'
// hashes, a cache deleted by another app repaired by one visit, a failed install that leaves the waiting
// version whole, caches deleted while a version waits, damaged entries, a page only at the folder's address,
// a host that has moved on, a wrong media type, and a first visit that downloads each file once. Offline here is the host unreachable.
import { test, before, after } from 'node:test';
import fs from 'node:fs';
import puppeteer from 'puppeteer-core';
import { skipped } from '../lib/skips.mjs';
import { engineOf, removeTemporary, sharedCases } from './updates.mjs';

const FIREFOX = '/usr/bin/firefox-esr';
const skip = fs.existsSync(FIREFOX) ? false
  : skipped('web edition\'s updates in Gecko', `no ${FIREFOX} (Debian's firefox-esr)`);

let browser;

const geckoSide = {
  open: async (url) => {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 720 });
    engineOf(page);
    await page.goto(url);
    return page;
  },
  offline: (site, on) => site.host.down(on),
};

before(async () => {
  if (skip) return;
  browser = await puppeteer.launch({ browser: 'firefox', executablePath: FIREFOX, headless: true });
});

after(async () => {
  await browser?.close().catch(() => {});
  removeTemporary();
});


for (const [name, run] of sharedCases) test(name, { skip }, () => run(geckoSide));
