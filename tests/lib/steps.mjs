// Steps the engine tests share: walking to a screen the way a user does, and reading what the page shows.
import assert from 'node:assert/strict';
import { PATIENCE, waitFor, within } from './webdriver.mjs';

export const TARGET_BLUE = [0x68, 0x87, 0xa1];

export function boxOf(engine, selector) {
  return engine.run((s) => document.querySelector(s).getBoundingClientRect().toJSON(), selector);
}

export async function clickOn(engine, selector) {
  const box = await boxOf(engine, selector);
  await engine.click(box.x + box.width / 2, box.y + box.height / 2);
}

// Walks to a screen with key 2 from a fresh page, ticking the confirmation box with a click on its label.
export async function goTo(engine, step) {
  await engine.reload();
  for (let at = 0; at < step; at++) {
    if (at === 1) await clickOn(engine, '#accel-label');
    await engine.press('2');
  }
  assert.equal(await engine.run(() => currentStep), step);
}

// Waits for `count` animation frames in the page.
export function frames(engine, count) {
  return engine.run((n) => new Promise((resolve) => {
    let seen = 0;
    const tick = () => (++seen >= n ? resolve() : requestAnimationFrame(tick));
    requestAnimationFrame(tick);
  }), count);
}

// The game's first square once a frame has drawn it: whether it is still black, whether it has grown to its
// full size and colour, the colour the page's canvas shows at its centre, that centre in viewport pixels, and
// whether it lies in the top fifth of the area.
export function readFirstSquare(engine) {
  return engine.run(() => new Promise((resolve) => requestAnimationFrame((time) => {
    // A task after the frame: this frame's drawing (stamped with the same time) has run.
    setTimeout(() => {
      const game = maglevGame;
      const target = game.targets[0];
      const cx = target.x + game.targetSize / 2;
      const cy = target.y + game.targetSize / 2;
      const shown = game.canvas.getContext('2d');
      const pixel = Array.from(shown.getImageData(Math.round(cx * game.dpr), Math.round(cy * game.dpr), 1, 1).data);
      const box = game.canvas.getBoundingClientRect();
      resolve({ black: target.isBlack, grown: time - target.spawnTime >= game.bloomDuration,
        pixel: pixel.slice(0, 3), x: box.left + cx, y: box.top + cy,
        inTopFifth: target.y >= 0 && target.y <= game.height * 0.2 });
    }, 0);
  })));
}

// Enters the game from the Auto-Exist screen, waits for its first square to turn blue and presses it.
// Resolves to what the game holds after the press.
export async function pressFirstBlueSquare(engine) {
  await goTo(engine, 6);
  await engine.press('2');
  // Past its first frames, in which it fades in.
  const first = await waitFor(async () => {
    const square = await readFirstSquare(engine);
    return square.grown && square;
  }, { timeout: PATIENCE, what: 'the first square at its full size' });
  assert.equal(first.inTopFifth, true, 'the first square lies in the top fifth');
  if (first.black) assert.deepEqual(first.pixel, [0, 0, 0], 'a black square while it waits');

  const blue = await waitFor(async () => {
    const square = await readFirstSquare(engine);
    return !square.black && square;
  }, { timeout: PATIENCE, what: 'the first square to turn blue' });
  assert.deepEqual(blue.pixel, TARGET_BLUE);

  await engine.click(blue.x, blue.y);
  return engine.run(() => ({
    texts: maglevGame.reactionTexts.map(({ text }) => text),
    hits: maglevGame.clickSparks.filter(({ isHit }) => isHit).length,
    count: maglevGame.startupClickCount,
    next: maglevGame.targets.length,
  }));
}

export function assertReaction(after) {
  assert.equal(after.texts.length, 1);
  assert.ok(['Fast Reaction', 'Slow Reaction', 'Very Slow Reaction'].includes(after.texts[0]), after.texts[0]);
  assert.deepEqual({ hits: after.hits, count: after.count, next: after.next }, { hits: 1, count: 1, next: 1 });
}

export function videoState(engine) {
  return engine.run(() => {
    const v = document.getElementById('demo-video');
    return { overlay: document.getElementById('video-overlay').style.display, src: v.getAttribute('src'),
      time: v.currentTime, paused: v.paused, error: v.error && v.error.code, width: v.videoWidth };
  });
}

// Opens the overlay with the button of the screen shown, waits for the clip to play on (its time advancing,
// no media error) and closes it with a click in the middle of the window. Resolves to the states seen.
export async function playAndCloseClip(engine, screenSelector) {
  await clickOn(engine, `${screenSelector} .demo-btn`);
  // Playing means its time has moved on and its frames have their size. WebKitGTK 2.54 (Debian 13) gives the size
  // once its video sink has had a frame, which can be after the time has moved (seen: ready at 0.03 s and 0x0 for
  // half a second; 0.5 s passed without a size in 1 run of 3). A clip whose frames never come still times out.
  const playing = await waitFor(async () => {
    const state = await videoState(engine);
    if (state.error) throw new Error(`media error ${state.error}`);
    return state.time > 0.5 && state.width > 0 && state;
  }, { timeout: PATIENCE, what: 'the clip to play, its frames with a size' });
  // Still advancing: playing, not stuck on a first frame.
  await waitFor(async () => (await videoState(engine)).time > playing.time + 0.2,
    { timeout: PATIENCE, what: 'the clip to go on' });
  const size = await engine.run(() => [innerWidth, innerHeight]);
  // A page whose player locks up never finishes handling the click: bound it, so that shows as a failure that
  // names it. Handled, the click ends the wait; on a busy machine that took more than 20 s.
  await within(engine.click(size[0] / 2, size[1] / 2), PATIENCE,
    `the click that closes the overlay of ${screenSelector} to be handled (the clip was at ${playing.time} s)`);
  return { playing, closed: await videoState(engine) };
}
