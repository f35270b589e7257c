// The game draws each frame whole on a canvas of its own and hands the page's canvas only the part that
// changed. Whatever happens in a game, after every frame the page's canvas must hold exactly the whole
// frame: the same pixels, everywhere.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, resizeViewport } from '../lib/chromium.mjs';
import { openGame, MINUTE, TIME_LIMIT } from './game-helpers.mjs';

let session;
before(async () => { session = await startSession(); });
after(async () => { await session?.close(); });

// In the page: steps the clock one frame at a time and compares the two canvases after each frame.
// Resolves to the frames checked and the ones whose pixels differed (at most a few, with their count).
function installChecker() {
  const checker = {
    frames: 0,
    differing: [],
    compare(when) {
      const game = maglevGame;
      const { width, height } = game.canvas;
      const shown = game.canvas.getContext('2d').getImageData(0, 0, width, height).data;
      const whole = game.presenter.frameCanvas.getContext('2d').getImageData(0, 0, width, height).data;
      let count = 0;
      let first = -1;
      for (let i = 0; i < shown.length; i += 1) {
        if (shown[i] !== whole[i]) {
          count += 1;
          if (first < 0) first = i >> 2;
        }
      }
      checker.frames += 1;
      if (count && checker.differing.length < 5) {
        checker.differing.push({ when, count, at: [first % width, Math.floor(first / width)] });
      }
    },
    step(frames, when) {
      for (let i = 0; i < frames; i += 1) {
        __clock.advance(1000 / 60);
        checker.compare(when);
      }
    },
    // Plays the startup sequence: each square is pressed 18 frames after it turned blue; one miss between.
    startup() {
      const game = maglevGame;
      while (game.isActive && game.isStartupSequence) {
        const target = __probe.newest();
        while (target.isBlack && game.isActive) checker.step(1, 'startup, waiting for blue');
        checker.step(18, 'startup, before a press');
        __probe.press(2, 2);
        checker.step(1, 'startup, a miss');
        __probe.pressTarget(target);
        // The press that ends the sequence arms the phase timer.
        checker.endedAt = __clock.now();
        checker.step(1, 'startup, a hit');
      }
    },
    // Presses in the field every 18 frames, hits and misses in turn.
    field(presses) {
      const game = maglevGame;
      for (let i = 0; i < presses && game.isActive; i += 1) {
        const now = performance.now();
        const shown = game.targets.filter((t) => !t.isLatent || now - t.spawnTime >= game.blankPeriod);
        if (i % 3 === 2 || shown.length === 0) __probe.press(game.width * Math.random(), game.height * Math.random());
        else __probe.pressTarget(shown[Math.floor(Math.random() * shown.length)]);
        checker.step(18, 'the field');
      }
    },
  };
  Object.defineProperty(window, '__checker', { value: checker });
}

const result = (page) => page.evaluate(() => ({ frames: __checker.frames, differing: __checker.differing }));

for (const deviceScaleFactor of [1, 1.5]) {
  test(`at a device-pixel ratio of ${deviceScaleFactor} the page shows the whole frame after every frame`, async () => {
    const page = await openGame(session.browser, { deviceScaleFactor });
    await page.evaluate(installChecker);
    await page.evaluate(() => {
      __checker.startup();
      __checker.field(40);
    });
    // To just before the phase ends, without frames; then the blackout and round 2's startup.
    await page.evaluate((minute) => {
      __clock.skip(__checker.endedAt + minute - 200 - __clock.now());
      __checker.step(60 * 3, 'a blackout');
      __checker.startup();
    }, MINUTE);
    assert.equal(await page.evaluate(() => maglevGame.roundCount), 2);
    await resizeViewport(page, { width: 1100, height: 640 });
    await page.evaluate((limit) => {
      __checker.field(10);
      // The end of a guided game: the closing message.
      __clock.skip(maglevGame.gameStartTime + limit - 100 - __clock.now());
      __checker.step(12, 'the end of the game');
    }, TIME_LIMIT);
    const { frames, differing } = await result(page);
    assert.deepEqual(differing, []);
    assert.ok(frames > 800, `${frames} frames checked`);
    assert.equal(await page.evaluate(() => maglevGame.gameEnded), true);
    assert.deepEqual(page.errors, []);
    await page.closeContext();
  });
}
