// The demonstration video overlay: opening on the right clip, closing at any primary click (the player and its
// controls included) and unloading, ignoring the secondary button, staying open while keys change the screen
// beneath, keeping its closing click away from the game, and the one console line for a failed play request.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openPage, ORIGIN } from '../lib/chromium.mjs';

let session;
before(async () => { session = await startSession(); });
after(async () => { await session?.close(); });

const VIEWPORT = { width: 1280, height: 720 };

async function freshPage(options = {}) {
  const page = await openPage(session.browser, { viewport: VIEWPORT, ...options });
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(m.text()));
  return page;
}

const overlayState = (page) => page.evaluate(() => {
  const overlay = document.getElementById('video-overlay');
  const video = document.getElementById('demo-video');
  return {
    display: getComputedStyle(overlay).display,
    src: video.getAttribute('src'),
    paused: video.paused,
    step: currentStep,
  };
});

const showScreen = (page, index) => page.evaluate((i) => showScreen(i), index);

test('at load the overlay is closed, first in the body, and its player is empty, looping, with controls that offer no download or picture-in-picture', async () => {
  const page = await freshPage();
  const s = await page.evaluate(() => {
    const overlay = document.getElementById('video-overlay');
    const video = document.getElementById('demo-video');
    return {
      first: document.body.firstElementChild === overlay,
      onlyChild: overlay.children.length === 1 && overlay.firstElementChild === video,
      className: overlay.className,
      display: getComputedStyle(overlay).display,
      src: video.getAttribute('src'),
      sources: video.querySelectorAll('source').length,
      controls: video.controls,
      loop: video.loop,
      muted: video.muted,
      autoplay: video.autoplay,
      // The player's own controls offer neither a download (a file written) nor picture-in-picture (a
      // second window).
      pictureInPicture: !video.disablePictureInPicture,
      download: !video.controlsList.contains('nodownload'),
    };
  });
  assert.deepEqual(s, {
    first: true, onlyChild: true, className: 'video-overlay', display: 'none', src: null, sources: 0,
    controls: true, loop: true, muted: false, autoplay: false, pictureInPicture: false, download: false,
  });
  await page.closeContext();
});

// [screen, button caption, clip]
const buttons = [
  [5, '▶ Click to Watch the video', 'exist.mp4'],
  [6, '▶ Click to Watch the video', 'auto-exist.mp4'],
  [7, '▶ Click to Watch the video', 'game-play.mp4'],
  [8, '▶ Watch Desktop Usage', 'desktop-smooth.mp4'],
];

test('each button opens its own clip; a click on the player closes and unloads it', async (t) => {
  const page = await freshPage();
  for (const [screen, caption, clip] of buttons) {
    await t.test(`screen ${screen}: ${clip}`, async () => {
      await showScreen(page, screen);
      const button = page.locator(`#${await page.evaluate((i) => screens[i].id, screen)} .demo-btn`);
      assert.equal(await button.count(), 1);
      assert.equal((await button.textContent()).trim(), caption);
      await button.click();
      const open = await overlayState(page);
      assert.deepEqual({ ...open, paused: undefined }, { display: 'flex', src: clip, paused: undefined, step: screen });
      assert.equal(await page.evaluate(() => document.getElementById('demo-video').src), `${ORIGIN}/${clip}`);

      const box = await page.locator('#demo-video').boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      const closed = await overlayState(page);
      assert.deepEqual(closed, { display: 'none', src: '', paused: true, step: screen });
    });
  }
  await page.closeContext();
});

test('a click on the playback controls closes the overlay as well', async () => {
  const page = await freshPage();
  await showScreen(page, 8);
  await page.click('#screen-conclusion .demo-btn');
  const box = await page.locator('#demo-video').boundingBox();
  // The control strip runs along the bottom edge of the player.
  await page.mouse.click(box.x + 12, box.y + box.height - 8);
  assert.equal((await overlayState(page)).display, 'none');
  await page.closeContext();
});

test('while open, the overlay covers every screen part, the navigation bar included', async () => {
  const page = await freshPage();
  await showScreen(page, 7);
  await page.click('#screen-game .instructions-wrapper .demo-btn');
  const hits = await page.evaluate(() => {
    const overlay = document.getElementById('video-overlay');
    const bar = document.querySelector('#screen-game .bottom-theme-bar .nav-right').getBoundingClientRect();
    const band = document.querySelector('#screen-game .instructions-wrapper').getBoundingClientRect();
    const video = document.getElementById('demo-video').getBoundingClientRect();
    const points = [
      [1, 1], [innerWidth - 1, innerHeight - 1],
      [(bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2],
      [(band.left + band.right) / 2, (band.top + band.bottom) / 2],
      [(video.left + video.right) / 2, (video.top + video.bottom) / 2],
    ];
    return points.map(([x, y]) => document.elementFromPoint(x, y) === overlay);
  });
  assert.deepEqual(hits, [true, true, true, true, true]);
  await page.closeContext();
});

test('a secondary-button click neither closes the overlay nor opens a menu', async () => {
  const page = await freshPage();
  await showScreen(page, 8);
  await page.click('#screen-conclusion .demo-btn');
  await page.evaluate(() => {
    window.menus = [];
    window.addEventListener('contextmenu', (e) => window.menus.push(e.defaultPrevented));
  });
  const box = await page.locator('#demo-video').boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { button: 'right' });
  await page.mouse.click(5, 5, { button: 'right' });
  await page.mouse.click(5, 5, { button: 'middle' });
  assert.deepEqual(await page.evaluate(() => window.menus), [true, true]);
  const s = await overlayState(page);
  assert.equal(s.display, 'flex');
  assert.equal(s.src, 'desktop-smooth.mp4');
  await page.closeContext();
});

test('keys change the screen beneath the open overlay, which stays open on its clip', async () => {
  const page = await freshPage();
  await showScreen(page, 8);
  await page.click('#screen-conclusion .demo-btn');
  const seen = [];
  for (const key of ['1', '1', '2', '2']) {
    await page.keyboard.press(key);
    const s = await overlayState(page);
    const extra = await page.evaluate(() => ({ squares: isAnimatingSquares, game: maglevGame !== null }));
    seen.push([key, s.step, s.display, s.src, extra.squares, extra.game]);
  }
  assert.deepEqual(seen, [
    ['1', 7, 'flex', 'desktop-smooth.mp4', false, true],
    ['1', 6, 'flex', 'desktop-smooth.mp4', true, false],
    ['2', 7, 'flex', 'desktop-smooth.mp4', false, true],
    ['2', 8, 'flex', 'desktop-smooth.mp4', false, false],
  ]);
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});

test('the click that closes the overlay never reaches the game beneath', async () => {
  const page = await freshPage();
  await showScreen(page, 7);
  await page.click('#screen-game .instructions-wrapper .demo-btn');
  await page.evaluate(() => {
    window.reached = [];
    const area = document.getElementById('game-execution-area');
    for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click']) {
      area.addEventListener(type, () => window.reached.push(type), true);
      document.addEventListener(type, (e) => {
        if (e.target !== document.getElementById('video-overlay')) window.reached.push(`${type} on ${e.target.id}`);
      }, true);
    }
  });
  const area = await page.locator('#game-execution-area').boundingBox();
  await page.mouse.click(area.x + area.width / 2, area.y + area.height / 2);
  assert.equal((await overlayState(page)).display, 'none');
  assert.deepEqual(await page.evaluate(() => window.reached), []);
  await page.closeContext();
});

test('a refused play request writes one console line and leaves the overlay open on the stopped player', async () => {
  const page = await freshPage({
    initScript: () => {
      HTMLMediaElement.prototype.play = function play() {
        return Promise.reject(new DOMException('refused', 'NotAllowedError'));
      };
    },
  });
  await showScreen(page, 8);
  const logged = page.waitForEvent('console');
  await page.click('#screen-conclusion .demo-btn');
  await logged;
  assert.deepEqual(page.consoleLines, ['Auto-play blocked']);
  const s = await overlayState(page);
  assert.equal(s.display, 'flex');
  assert.equal(s.paused, true);
  await page.mouse.click(5, 5);
  assert.equal((await overlayState(page)).display, 'none');
  assert.deepEqual(page.consoleLines, ['Auto-play blocked']);
  await page.closeContext();
});

test('closing before the play request completes logs the same single line', async () => {
  const page = await freshPage();
  await showScreen(page, 8);
  const logged = page.waitForEvent('console');
  await page.evaluate(() => {
    document.querySelector('#screen-conclusion .demo-btn').click();
    document.getElementById('video-overlay').click();
  });
  await logged;
  assert.deepEqual(page.consoleLines, ['Auto-play blocked']);
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});

test('a packed clip plays, and plays from its start again at the next opening', async () => {
  const page = await freshPage();
  await showScreen(page, 8);
  const time = () => page.evaluate(() => document.getElementById('demo-video').currentTime);
  const playing = () => page.waitForFunction(() => document.getElementById('demo-video').currentTime > 0.5,
    null, { timeout: 30000 });
  await page.click('#screen-conclusion .demo-btn');
  await playing();
  await page.mouse.click(5, 5);
  assert.equal((await overlayState(page)).src, '');
  await page.click('#screen-conclusion .demo-btn');
  assert.ok(await time() < 0.5, 'starts again from the beginning');
  await playing();
  assert.deepEqual(page.consoleLines, []);
  await page.closeContext();
});
