// The speed dial: hidden for 19 minutes of game time, then the press rate of the last six seconds
// on the needle and the face.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession } from '../lib/chromium.mjs';
import { openGame, DIAL_TIME } from './game-helpers.mjs';

let session;
before(async () => { session = await startSession(); });
after(async () => { await session?.close(); });

const GREEN = 'rgba(76, 175, 80, 0.4)';
const RED = 'rgba(255, 77, 77, 0.4)';
const NONE = 'transparent';

// What the page shows of the dial; the needle's angle is read back from its rotation.
const readDial = (page) => page.evaluate(() => {
  const rotation = /^rotate\((-?[\d.e-]+)deg\)$/.exec(document.getElementById('speed-needle').style.transform);
  return {
    opacity: document.getElementById('speed-dial-wrapper').style.opacity,
    angle: rotation ? Math.round((Number(rotation[1]) + 90) * 100) / 100 : null,
    face: document.getElementById('dial-bg').style.fill,
    counted: maglevGame.clickTimestamps.length,
    startup: maglevGame.isStartupSequence,
    blackout: maglevGame.isBlackout,
  };
});

test('speed dial', async (t) => {
  // The game starts at clock time 1000 and frames come every second, on whole game seconds.
  const page = await openGame(session.browser, { viewport: { width: 480, height: 270 }, fps: 1 });
  const at = (gameTime) => page.evaluate((time) => __clock.advanceTo(1000 + time), gameTime);

  await t.test('hidden at start; startup presses neither count nor move the needle', async () => {
    await at(1105000);
    assert.deepEqual(await readDial(page), { opacity: '0', angle: null, face: '', counted: 0, startup: true, blackout: false });
    await page.evaluate(() => {
      __probe.press(1, 1);
      __probe.press(2, 2);
      __probe.completeStartup();
      __clock.frame();
    });
    assert.deepEqual(await readDial(page), { opacity: '0', angle: 0, face: '', counted: 0, startup: false, blackout: false });
  });

  await t.test('fades in at the first frame after 1,140,000 ms of game time', async () => {
    await at(DIAL_TIME);
    assert.equal((await readDial(page)).opacity, '0');
    await at(DIAL_TIME + 1000);
    assert.deepEqual(await readDial(page), { opacity: '1', angle: 0, face: GREEN, counted: 0, startup: false, blackout: false });
  });

  // [presses within six seconds, needle angle, face]
  const counts = [[6, 28.44, GREEN], [7, 33.18, NONE], [32, 151.68, RED], [40, 180, RED]];
  for (const [presses, angle, face] of counts) {
    await t.test(`${presses} presses: needle at ${angle} degrees`, async () => {
      await page.evaluate((presses) => {
        __clock.advance(6001);
        for (let i = 0; i < presses; i += 1) {
          __probe.press(1 + (i % 5), 1);
          __clock.skip(20);
        }
        __clock.frame();
      }, presses);
      assert.deepEqual(await readDial(page), { opacity: '1', angle, face, counted: presses, startup: false, blackout: false });
    });
  }

  await t.test('a press stays counted for exactly 6000 ms, then the needle rests at 0 degrees', async () => {
    const counted = await page.evaluate(() => {
      __clock.advance(6001);
      __probe.press(1, 1);
      const pressed = __clock.now();
      __clock.skip(6000);
      __clock.frame();
      const atLimit = maglevGame.clickTimestamps.length;
      __clock.skip(0.5);
      __clock.frame();
      return [pressed > 0, atLimit, maglevGame.clickTimestamps.length];
    });
    assert.deepEqual(counted, [true, 1, 0]);
    assert.deepEqual(await readDial(page), { opacity: '1', angle: 0, face: GREEN, counted: 0, startup: false, blackout: false });
  });

  await t.test('blackout presses count; startup presses do not, and the face keeps its colour', async () => {
    await page.evaluate(() => {
      const game = maglevGame;
      for (let i = 0; i < 40 && !game.isBlackout; i += 1) __clock.advance(1000);
      for (let i = 0; i < 3; i += 1) {
        __probe.press(1, 1);
        __clock.skip(50);
      }
      __clock.frame();
    });
    assert.deepEqual(await readDial(page), { opacity: '1', angle: 14.22, face: GREEN, counted: 3, startup: false, blackout: true });
    await page.evaluate(() => {
      __clock.advance(2000);
      for (let i = 0; i < 10; i += 1) __probe.press(1, 1);
      __clock.advance(7000);
    });
    assert.deepEqual(await readDial(page), { opacity: '1', angle: 14.22, face: GREEN, counted: 3, startup: true, blackout: false });
  });

  await t.test('leaving the game hides the dial', async () => {
    await page.keyboard.press('2');
    const opacity = await page.evaluate(() => document.getElementById('speed-dial-wrapper').style.opacity);
    assert.equal(opacity, '0');
  });
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});
