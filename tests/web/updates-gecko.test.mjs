// The web edition's offline copy across versions in Gecko (Debian's Firefox ESR through puppeteer-core, one
// browser for the file), against a host that misbehaves on request: a mixed deploy refused by the files'
// hashes, a cache deleted by another app repaired by one visit, a failed install that leaves the waiting
// version whole, caches deleted while a version waits, damaged entries, a page only at the folder's address,
// a host that has moved on, a wrong media type, and a first visit that downloads each file once. Offline here is the host unreachable.
import { test, before, after } from 'node:test';
import fs from 'node:fs';
import puppeteer from 'puppeteer-core';
import { skipped } from '../lib/skips.mjs';
import {
  buildsMediaTypes, damagedEntriesRepaired, deletedCacheRepaired, firstVisitOnce, movedOnHostRefused, engineOf, failedInstallKeepsWaiting, mixedDeploy, pageAtFolderAddressOnly,
  removeTemporary, waitingVersionRepaired,
} from './updates.mjs';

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

test('a mixed deploy is refused: the old version serves, online and offline, and the whole one comes next', { skip }, async () => {
  await mixedDeploy(geckoSide);
});

test('a cache deleted by another app at the origin is refilled by one online visit and serves offline', { skip }, async () => {
  await deletedCacheRepaired(geckoSide);
});

test('a failed install leaves the version waiting whole, and it serves offline once it takes over', { skip }, async () => {
  await failedInstallKeepsWaiting(geckoSide);
});

test('caches deleted while a version waits: it is whole when it serves, and serves offline', { skip }, async () => {
  await waitingVersionRepaired(geckoSide);
});

test('damaged entries are found at the next visit and fetched again, checked', { skip }, async () => {
  await damagedEntriesRepaired(geckoSide);
});

test('a host serving the page only at the folder\'s address: the copy is made and answers both addresses', { skip }, async () => {
  await pageAtFolderAddressOnly(geckoSide);
});

test('a file the host has moved on from is refused once per worker, and the old page never gets the new bytes', { skip }, async () => {
  await movedOnHostRefused(geckoSide);
});

test('the copy keeps the build\'s media types, whatever the host sent', { skip }, async () => {
  await buildsMediaTypes(geckoSide);
});

test('a first visit downloads each file once: the install takes the page\'s own loads from the HTTP cache', { skip }, async () => {
  await firstVisitOnce(geckoSide);
});
