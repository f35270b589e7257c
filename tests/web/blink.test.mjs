// The web edition in Blink: Debian's Chromium (through playwright-core, on a profile of its own, as a user's
// browser is, not a private one) opens the folder from a sub-folder of a plain static server that answers no
// ranges. The page does all it does in the programs; then, with the host gone and the browser offline, a
// reload shows it again and a clip plays and seeks from the service worker's cache. Chromium finds the app
// installable. Autoplay is refused as in a desktop browser, so a clip that plays was started by its button.
// The build carries one file more than the page's, of the range table's size, for the worker's ranges.
// (Updates against a misbehaving host: updates-blink.test.mjs.)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { ROOT, buildEdition as buildFolder } from '../../tools/web/build.mjs';
import { CHROMIUM, CHROMIUM_FLAGS } from '../lib/chromium.mjs';
import { skipped } from '../lib/skips.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import {
  buildEdition, clipPlays, gameDrawsAndCounts, goToScreen, pageEngine, reachEveryScreenByKeys,
  tryPlayWithoutGesture, waitForWorker, waitInPage,
} from './scenario.mjs';
import { RANGES, expectedAnswer, ifRangeOf, rangeFixture } from './ranges.mjs';
import { engineOf, nextVisit, waitForCaches } from './updates.mjs';

const skip = fs.existsSync(CHROMIUM) ? false
  : skipped('web edition in Blink', `no ${CHROMIUM} (Debian's chromium package)`);

let edition, server, profile, context, page, engine, requestsBeforeWorker;

before(async () => {
  if (skip) return;
  edition = buildEdition({ extra: { 'ranges.bin': rangeFixture() } });
  server = await startStaticServer(edition.dir);
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-web-blink-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1280, height: 720 },
    args: [...CHROMIUM_FLAGS, '--autoplay-policy=document-user-activation-required'],
  });
  await context.addInitScript(tryPlayWithoutGesture);
  page = context.pages()[0] ?? await context.newPage();
  engine = pageEngine(page);
  await page.goto(server.url);
  await waitForWorker(engine);
  requestsBeforeWorker = server.requests.length;
});

after(async () => {
  await context?.close().catch(() => {});
  await server?.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  edition?.remove();
});

test('from a sub-folder, the worker keeps every file of the build in one cache, keyed by file and hash', { skip }, async () => {
  const held = await page.evaluate(async () => Promise.all((await caches.keys()).map(async (name) => ({
    name,
    keys: (await (await caches.open(name)).keys()).map((request) => request.url).sort(),
  }))));
  const worker = JSON.parse(/^const BUILD = (.*);$/m.exec(edition.files['service-worker.js'].toString())[1]);
  const entries = Object.entries(worker.files).map(([name, file]) =>
    `${new URL(name, server.url).href}?store=${worker.store}&sha256=${encodeURIComponent(file.integrity.slice(7))}`);
  assert.deepEqual(held, [{
    name: `kelvara-system ${server.url}`,
    keys: [...entries, `${server.url}.versions/${edition.version}`].sort(),
  }]);
  assert.deepEqual(Object.keys(worker.files).sort(),
    Object.keys(edition.files).filter((name) => name !== 'service-worker.js').sort());
});

test('every screen is reached by the keys 0, 1, 2 and 9', { skip }, async () => {
  await reachEveryScreenByKeys(engine);
});

test('a calibration drag measures the pointer\'s travel and moves the logo', { skip }, async () => {
  await goToScreen(engine, 2);
  const logo = await page.locator('#logo').boundingBox();
  const from = { x: Math.round(logo.x + 10), y: Math.round(logo.y + logo.height / 2) };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (const dx of [100, 200, 300]) await page.mouse.move(from.x + dx, from.y);
  await page.mouse.up();
  assert.match(await page.locator('#result-box').textContent(), /^Pixels Traveled: 300 px/);
  const moved = await page.locator('#logo').boundingBox();
  assert.ok(Math.abs(moved.x - (logo.x + 300)) <= 1, `logo at ${moved.x}, was at ${logo.x}`);
});

test('the squares of the Exist screen move', { skip }, async () => {
  await goToScreen(engine, 5);
  const where = () => ['moving-square-1', 'moving-square-2']
    .map((id) => `${document.getElementById(id).style.left} ${document.getElementById(id).style.top}`);
  const first = await page.evaluate(where);
  await waitInPage(engine, where, (now) => now.every((place, i) => place !== first[i]), { what: 'both squares to move' });
});

test('the game draws its first square, which turns blue on its timer, and a press on it counts', { skip }, async () => {
  await gameDrawsAndCounts(engine);
});

test('a clip starts from its button, though this browser refuses to play one without a gesture', { skip }, async () => {
  assert.equal(await page.evaluate(() => window.playWithoutGesture), 'NotAllowedError');
  await clipPlays(engine, { screen: 7, clip: 'game-play.mp4' });
});

test('the worker answers every row of the range table from its cache, though the host answers no ranges', { skip }, async () => {
  const file = rangeFixture();
  const etag = await page.evaluate(async () => (await fetch('ranges.bin')).headers.get('ETag'));
  const requests = RANGES.cases.map((rangeCase) => {
    const ifRange = ifRangeOf(rangeCase, etag);
    return { Range: rangeCase.range, ...(ifRange ? { 'If-Range': ifRange } : {}) };
  });
  assert.match(etag, /^"sha256-/, 'the worker tags the file with its hash');
  const answers = await page.evaluate(async (cases) => Promise.all(cases.map(async (headers) => {
    const response = await fetch('ranges.bin', { headers });
    return {
      status: response.status,
      contentRange: response.headers.get('Content-Range'),
      body: Array.from(new Uint8Array(await response.arrayBuffer())),
    };
  })), requests);
  RANGES.cases.forEach((rangeCase, i) => {
    const expected = expectedAnswer(rangeCase, file);
    assert.deepEqual(answers[i], { ...expected, body: Array.from(expected.body) }, rangeCase.name);
  });
  // Once the worker had taken over, the host was never asked for a range: the worker answered every one.
  assert.deepEqual(server.requests.slice(requestsBeforeWorker).filter((request) => request.range), []);
});

test('Chromium finds the app installable, its manifest whole, its icons loading and its colours the page\'s', { skip }, async () => {
  const cdp = await context.newCDPSession(page);
  assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
  const { errors, data } = await cdp.send('Page.getAppManifest');
  assert.deepEqual(errors, []);
  const manifest = JSON.parse(data);
  // Each icon loads at its stated size; a maskable one is opaque to its very edges, since the system cuts
  // its own shape out of it, and the others have the tile's transparent corners.
  const seen = await page.evaluate(async (icons) => ({
    icons: await Promise.all(icons.map(({ src }) => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => {
        const canvas = document.createElement('canvas');
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        const ctx = canvas.getContext('2d');
        ctx.drawImage(image, 0, 0);
        const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
        const alphaAt = (x, y) => data[(y * canvas.width + x) * 4 + 3];
        let edgesOpaque = true;
        for (let i = 0; i < canvas.width; i++) {
          const last = canvas.width - 1;
          if ([alphaAt(i, 0), alphaAt(i, last), alphaAt(0, i), alphaAt(last, i)].some((a) => a !== 255)) edgesOpaque = false;
        }
        resolve({ size: `${image.naturalWidth}x${image.naturalHeight}`, edgesOpaque });
      };
      image.onerror = () => resolve('failed');
      image.src = new URL(src, new URL('manifest.webmanifest', location.href)).href;
    }))),
    background: getComputedStyle(document.body).backgroundColor,
    theme: getComputedStyle(document.querySelector('.bottom-theme-bar')).backgroundColor,
  }), manifest.icons);
  assert.deepEqual(seen.icons,
    manifest.icons.map(({ sizes, purpose }) => ({ size: sizes, edgesOpaque: purpose === 'maskable' })));
  const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
  assert.equal(seen.background, rgb(manifest.background_color));
  assert.equal(seen.theme, rgb(manifest.theme_color));
  await cdp.detach();
});

test('a new build is taken at the visit after the page closes; the old entries go, other folders\' and sites\' stay', { skip }, async () => {
  const others = [`kelvara-system ${server.origin}/elsewhere/`, 'another-site'];
  // A cache of this folder in the form one cache per version goes too.
  const older = `kelvara-system ${server.url} 0123456789abcdef`;
  await page.evaluate((names) => Promise.all(names.map((name) => caches.open(name))), [...others, older]);
  const src = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-web-next-'));
  let next;
  try {
    fs.cpSync(path.join(ROOT, 'page'), src, { recursive: true });
    fs.writeFileSync(path.join(src, 'ranges.bin'), rangeFixture());
    fs.appendFileSync(path.join(src, 'index.html'), '<!-- the next version -->\n');
    next = buildFolder(edition.dir, { pageDir: src });
  } finally {
    fs.rmSync(src, { recursive: true, force: true });
  }
  assert.notEqual(next.version, edition.version);
  await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
  page = await nextVisit({ open: async (url) => { const p = await context.newPage(); await p.goto(url); return p; } },
    { host: server, url: server.url }, page);
  engine = engineOf(page);
  const expected = [`kelvara-system ${server.url}`, ...others].sort();
  await waitInPage(engine, async () => (await caches.keys()).sort(),
    (names) => JSON.stringify(names) === JSON.stringify(expected), { what: 'the older form\'s cache to go' });
  await waitForCaches(page, { url: server.url }, { [next.version]: Object.keys(next.integrity).sort() },
    'only the new version\'s list and entries');
  const keys = await page.evaluate(async (name) => (await (await caches.open(name)).keys()).length, `kelvara-system ${server.url}`);
  assert.equal(keys, Object.keys(next.integrity).length + 1, 'no entry of the old page is left');
  assert.match(await page.evaluate(async () => (await fetch('index.html')).text()), /<!-- the next version -->\n$/);
  Object.assign(edition, next);
});

test('offline, with the host gone, a reload shows the page and a clip plays and seeks from the cache', { skip }, async () => {
  await server.close();
  await context.setOffline(true);
  const response = await page.reload();
  assert.equal(response.status(), 200);
  assert.equal(response.fromServiceWorker(), true);
  await waitInPage(engine, () => document.readyState === 'complete' && Array.from(document.images)
    .every((image) => image.complete && image.naturalWidth > 0), Boolean, { what: 'the page and its pictures' });
  assert.deepEqual(await page.evaluate(() => [currentStep, document.title]), [0, 'Kelvara System']);
  await clipPlays(engine, { screen: 5, clip: 'exist.mp4', seekTo: 15 });
  assert.deepEqual(page.errors, []);
});
