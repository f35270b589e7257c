// The web edition in Gecko: Debian's Firefox ESR, driven over WebDriver BiDi by puppeteer-core (which needs
// no driver of its own and downloads no browser), opens the folder from the plain static server. Keys, the
// game's drawing and a clip, which plays and seeks through the service worker, started by its button with
// every kind of autoplay blocked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import puppeteer from 'puppeteer-core';
import { skipped } from '../lib/skips.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import {
  buildEdition, clipPlays, gameDrawsAndCounts, pageCameUp, pageEngine, reachEveryScreenByKeys, tryPlayWithoutGesture,
  waitForWorker,
} from './scenario.mjs';

const FIREFOX = '/usr/bin/firefox-esr';
const skip = fs.existsSync(FIREFOX) ? false : skipped('web edition in Gecko', `no ${FIREFOX} (Debian's firefox-esr)`);

let edition, server, browser, page, engine;

before(async () => {
  if (skip) return;
  edition = buildEdition();
  server = await startStaticServer(edition.dir);
  browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: FIREFOX,
    headless: true,
    // 5: no clip plays by itself, sound or not; only a gesture starts one.
    extraPrefsFirefox: { 'media.autoplay.default': 5 },
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 720 });
  await page.evaluateOnNewDocument(tryPlayWithoutGesture);
  engine = pageEngine(page);
  await page.goto(server.url);
  await waitForWorker(engine);
});

after(async () => {
  await browser?.close().catch(() => {});
  await server?.close();
  edition?.remove();
});

test('from a sub-folder of a plain host, the page comes up and the worker keeps the build', { skip }, async () => {
  await pageCameUp(engine, server, edition);
});

test('every screen is reached by the keys 0, 1, 2 and 9', { skip }, async () => {
  await reachEveryScreenByKeys(engine);
});

test('the game draws its first square, which turns blue on its timer, and a press on it counts', { skip }, async () => {
  await gameDrawsAndCounts(engine);
});

test('a clip refused autoplay plays from its button, and seeks', { skip }, async () => {
  assert.equal(await page.evaluate(() => window.playWithoutGesture), 'NotAllowedError');
  await clipPlays(engine, { screen: 5, clip: 'exist.mp4', seekTo: 15 });
  assert.deepEqual(page.errors, []);
});
