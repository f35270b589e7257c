// What the web edition's page must do in every engine, written once and run by each engine's test through a
// small driver of its own:
//
//   { run(fn, arg)      runs fn(arg) in the page and resolves to its (JSON) result
//     press(key)        one key down and up
//     click(selector)   a real pointer click on an element (a user gesture)
//     clickAt(x, y)     a real pointer click at a point of the viewport, in CSS pixels }
//
// Waiting here is waiting on the page's own time (the game's timers, a clip's playback): each wait ends as
// soon as the page shows what it waits for, and only its limit is a time.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, buildEdition as buildFolder } from '../../tools/web/build.mjs';

export const BACKGROUND = [0xea, 0xe4, 0xd3];
export const BLUE = [0x68, 0x87, 0xa1];
export const BLACK = [0, 0, 0];
const GAME_SCREEN = 7;

// The web edition built into a folder of its own (through cmake/web-edition.cmake, as every build makes it),
// with `extra` files ({ name: bytes }) beside the page's when given; remove() deletes it.
export function buildEdition({ extra = null } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-web-'));
  let src;
  if (extra) {
    src = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-web-src-'));
    fs.cpSync(path.join(ROOT, 'page'), src, { recursive: true });
    for (const [name, bytes] of Object.entries(extra)) fs.writeFileSync(path.join(src, name), bytes);
  }
  const remove = () => fs.rmSync(dir, { recursive: true, force: true });
  try {
    return { dir, ...buildFolder(dir, src ? { pageDir: src } : {}), remove };
  } catch (error) {
    remove();
    throw error;
  } finally {
    if (src) fs.rmSync(src, { recursive: true, force: true });
  }
}

// Runs `fn(arg)` in the page again and again until `until` holds for its result, which it resolves to.
export async function waitInPage(engine, fn, until, { arg = null, timeout = 30000, what = 'the page' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await engine.run(fn, arg);
    if (until(value)) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(value)})`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// For a browser's script run before the page's own: a clip asked to play on load, with no gesture, to show
// that the browser refuses autoplay as set (window.playWithoutGesture: 'NotAllowedError').
export function tryPlayWithoutGesture() {
  window.addEventListener('load', () => {
    const video = document.createElement('video');
    video.src = 'exist.mp4';
    window.playWithoutGesture = video.play().then(() => 'played', (error) => error.name);
  });
}

// Until the service worker has taken the page over: from then on every file comes out of its cache.
export function waitForWorker(engine) {
  return waitInPage(engine, () => Boolean(navigator.serviceWorker && navigator.serviceWorker.controller),
    Boolean, { timeout: 60000, what: 'the service worker to control the page' });
}

// The driver of a page that playwright-core or puppeteer-core opened (their calls here are the same); the
// page's uncaught errors are kept in page.errors.
export function pageEngine(page) {
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  return {
    run: (fn, arg) => page.evaluate(fn, arg),
    press: (key) => page.keyboard.press(key),
    click: (selector) => page.click(selector),
    clickAt: (x, y) => page.mouse.click(x, y),
  };
}

// The page is up on its first screen, and the worker keeps the build in one cache, named for the folder's
// address, with the build's version listed in it.
export async function pageCameUp(engine, server, edition) {
  const state = await engine.run(async (list) => ({
    step: currentStep,
    title: document.title,
    caches: await caches.keys(),
    listed: Boolean(await caches.match(list)),
  }), `${server.url}.versions/${edition.version}`);
  assert.deepEqual(state, { step: 0, title: 'Kelvara System', caches: [`kelvara-system ${server.url}`], listed: true });
}

// Which screen the page says it is on, and which screens are shown.
function screenState() {
  return {
    step: currentStep,
    shown: screens.map((screen, i) => (getComputedStyle(screen).display !== 'none' ? i : -1)).filter((i) => i >= 0),
    personal: currentStep === 7 && document.getElementById('screen-game').classList.contains('personal-mode'),
  };
}

async function pressAndExpect(engine, key, step, { personal = false } = {}) {
  await engine.press(key);
  const state = await engine.run(screenState);
  assert.deepEqual(state, { step, shown: [step], personal }, `after ${key}`);
}

// Every screen by keys: 2 forward (refused on screen 1 until the box is ticked, nothing past the last), 1 back
// to the first, and 0 and 9 from screen 1 into the game, guided and personal.
export async function reachEveryScreenByKeys(engine) {
  assert.deepEqual(await engine.run(screenState), { step: 0, shown: [0], personal: false });
  await pressAndExpect(engine, '2', 1);
  await pressAndExpect(engine, '2', 1);
  await engine.click('#accel-confirm');
  for (let step = 2; step <= 8; step++) await pressAndExpect(engine, '2', step);
  await pressAndExpect(engine, '2', 8);
  for (let step = 7; step >= 0; step--) await pressAndExpect(engine, '1', step);
  await pressAndExpect(engine, '1', 0);
  await pressAndExpect(engine, '2', 1);
  await pressAndExpect(engine, '0', GAME_SCREEN);
  for (let step = 6; step >= 1; step--) await pressAndExpect(engine, '1', step);
  await pressAndExpect(engine, '9', GAME_SCREEN, { personal: true });
  for (let step = 6; step >= 1; step--) await pressAndExpect(engine, '1', step);
}

// From anywhere to `step` by keys alone, ticking the box of screen 1 on the way forward.
export async function goToScreen(engine, step) {
  for (let presses = 0; presses < 20; presses++) {
    const { step: now } = await engine.run(screenState);
    if (now === step) return;
    if (now === 1 && step > 1 && !(await engine.run(() => document.getElementById('accel-confirm').checked))) {
      await engine.click('#accel-confirm');
    }
    await engine.press(now < step ? '2' : '1');
  }
  throw new Error(`screen ${step} not reached by keys`);
}

// Runs in the page before the game starts: at every animation frame from then on it reads the game's canvas
// at the centre of its newest square and, once the game has drawn (its background shows in the corner of the
// area farthest from the square), notes the colour there when it changes: 'black', 'blue' or 'other' (the
// square fading in). It stops at blue. Watching from inside the page sees every frame, however slowly a
// driver's calls come back.
function watchFirstSquare({ black, blue, background }) {
  const near = (actual, expected) => expected.every((value, i) => Math.abs(value - actual[i]) <= 2);
  const colours = [];
  window.firstSquareColours = colours;
  const frame = () => {
    const game = typeof maglevGame === 'undefined' ? null : maglevGame;
    if (game && game.isActive && game.targets.length > 0) {
      const target = game.targets[game.targets.length - 1];
      const ctx = document.getElementById('gameCanvas').getContext('2d');
      const at = (x, y) => ctx.getImageData(Math.floor(x * game.dpr), Math.floor(y * game.dpr), 1, 1).data;
      const far = at(target.x < game.width / 2 ? game.width - 3 : 2, target.y < game.height / 2 ? game.height - 3 : 2);
      if (near(far, background)) {
        const centre = at(target.x + game.targetSize / 2, target.y + game.targetSize / 2);
        const name = near(centre, black) ? 'black' : near(centre, blue) ? 'blue' : 'other';
        if (colours[colours.length - 1] !== name) colours.push(name);
      }
    }
    if (colours[colours.length - 1] !== 'blue') requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// Where the game's newest square is, in the viewport, and how many squares have been pressed.
function newestSquare() {
  const game = maglevGame;
  const target = game.targets[game.targets.length - 1];
  const box = document.getElementById('gameCanvas').getBoundingClientRect();
  const half = game.targetSize / 2;
  return { x: box.left + target.x + half, y: box.top + target.y + half, presses: game.startupClickCount };
}

// The guided game from screen 1: its first square is drawn black on the game's background, turns blue on
// the game's own timer, and a press on it counts (the startup sequence moves on to its next square).
export async function gameDrawsAndCounts(engine) {
  await goToScreen(engine, 1);
  await engine.run(watchFirstSquare, { black: BLACK, blue: BLUE, background: BACKGROUND });
  await engine.press('0');
  const colours = await waitInPage(engine, () => window.firstSquareColours, (seen) => seen.at(-1) === 'blue',
    { timeout: 20000, what: 'the first square to be drawn and turn blue' });
  assert.deepEqual(colours.filter((name) => name !== 'other'), ['black', 'blue']);
  const square = await engine.run(newestSquare);
  assert.equal(square.presses, 0);
  await engine.clickAt(Math.round(square.x), Math.round(square.y));
  assert.equal((await engine.run(newestSquare)).presses, 1, 'the press on the blue square counts');
}

function clipState() {
  const video = document.getElementById('demo-video');
  return {
    overlay: getComputedStyle(document.getElementById('video-overlay')).display,
    src: video.getAttribute('src'),
    time: video.currentTime,
    paused: video.paused,
    error: video.error && video.error.code,
    played: Array.from({ length: video.played.length }, (_, i) => [video.played.start(i), video.played.end(i)]),
  };
}

// A clip opened by its button (a real click, the gesture that lets it play) plays: its time advances past
// a second. With `seekTo`, it is then moved there and plays on from that point: the clip's played ranges
// gain one that starts there, which playing on without the seek could not make. The overlay is closed after.
export async function clipPlays(engine, { screen = 5, clip = 'exist.mp4', seekTo = null } = {}) {
  await goToScreen(engine, screen);
  await engine.click(`#${await engine.run((i) => screens[i].id, screen)} .demo-btn`);
  const opened = await engine.run(clipState);
  assert.equal(opened.overlay, 'flex');
  assert.equal(opened.src, clip);
  const played = await waitInPage(engine, clipState, (state) => state.error !== null || (state.time > 1 && !state.paused),
    { what: `${clip} to play past its first second` });
  assert.equal(played.error, null, `media error ${played.error}`);
  if (seekTo !== null) {
    await engine.run((t) => { document.getElementById('demo-video').currentTime = t; }, seekTo);
    const fromSeek = ([start, end]) => Math.abs(start - seekTo) < 0.5 && end > start + 0.5;
    const resumed = await waitInPage(engine, clipState, (state) => state.error !== null || state.played.some(fromSeek),
      { what: `${clip} to play on from ${seekTo} s` });
    assert.equal(resumed.error, null, `media error ${resumed.error}`);
    assert.equal(resumed.paused, false);
  }
  // A click anywhere on the overlay closes it.
  await engine.clickAt(5, 5);
  assert.equal((await engine.run(clipState)).overlay, 'none');
}
