// The web edition in WebKit: the MiniBrowser that Debian's WebKitGTK ships, driven through WebKitWebDriver
// in an X server of the test's own, opens the folder from the plain static server. Keys, the game's drawing
// and a clip, which plays from the service worker's cache, started by its button with autoplay denied.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { By, Capabilities, Origin, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { makeHome, startX } from '../lib/desktop.mjs';
import { installed, skipped } from '../lib/skips.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import { descendants, startDriver, stopPid, within } from '../lib/webdriver.mjs';
import {
  buildEdition, clipPlays, gameDrawsAndCounts, pageCameUp, reachEveryScreenByKeys, waitForWorker,
} from './scenario.mjs';

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const WHAT = 'web edition in WebKit';
const skip = !fs.existsSync(MINIBROWSER) ? skipped(WHAT, `no ${MINIBROWSER} (Debian's libwebkit2gtk-4.1-0)`)
  : !installed('WebKitWebDriver') ? skipped(WHAT, 'no WebKitWebDriver (Debian\'s webkit2gtk-driver)')
    : !installed('Xvfb') ? skipped(WHAT, 'no Xvfb (Debian\'s xvfb)')
      : false;

let edition, server, x, home, driverService, driver, browserPid, engine;

before(async () => {
  if (skip) return;
  edition = buildEdition();
  server = await startStaticServer(edition.dir);
  x = await startX({ wm: true, width: 1280, height: 800 });
  home = makeHome();
  // Xvfb has only Mesa's GL on the CPU, where WebKit's GL path draws the game at a frame every few seconds;
  // the program takes WebKit's CPU path there (docs/architecture.md), and the MiniBrowser is told to as well.
  driverService = await startDriver({ ...x, env: { ...x.env, GDK_BACKEND: 'x11' } }, home,
    { WEBKIT_DISABLE_COMPOSITING_MODE: '1' });
  const capabilities = new Capabilities({
    'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation', '--autoplay-policy=deny'] },
  });
  driver = await within(WebDriver.createSession(new Executor(new HttpClient(driverService.url)), capabilities),
    90000, 'a WebDriver session');
  browserPid = descendants(driverService.pid).find(({ name }) => name === 'MiniBrowser')?.pid;
  engine = {
    run: (fn, arg) => driver.executeScript(fn, arg),
    press: (key) => driver.actions().sendKeys(key).perform(),
    click: (selector) => driver.findElement(By.css(selector)).click(),
    clickAt: (px, py) => driver.actions({ async: true })
      .move({ x: Math.round(px), y: Math.round(py), origin: Origin.VIEWPORT }).press().release().perform(),
  };
  await driver.get(server.url);
  await waitForWorker(engine);
});

after(async () => {
  if (driver) await within(driver.quit(), 20000, 'the session to end').catch(() => {});
  await stopPid(browserPid);
  await driverService?.stop();
  await x?.stop();
  try {
    home?.remove();
  } catch (error) {
    process.emitWarning(`could not remove ${home.home}: ${error.message}`);
  }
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

// Without a seek: WebKitGTK here now and then stops at the point a clip was moved to (not paused, no error,
// its time standing still), whether the worker or a host answers the ranges, more often on a busy machine.
// (Moved, it fails outright on a whole-file answer: the worker's ranges are what let it seek at all.)
test('a clip refused autoplay plays from its button', { skip }, async () => {
  // A document that has had a click lets any clip play from then on, so the refusal is asked of a fresh one.
  await driver.navigate().refresh();
  await waitForWorker(engine);
  const refused = await driver.executeScript(() => {
    const video = document.createElement('video');
    video.src = 'exist.mp4';
    return video.play().then(() => 'played', (error) => error.name);
  });
  assert.equal(refused, 'NotAllowedError');
  await clipPlays(engine, { screen: 5, clip: 'exist.mp4' });
});
