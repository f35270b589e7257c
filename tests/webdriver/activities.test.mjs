// The activities of the screens in the real program, driven through WebDriver's pointer and key actions:
// the calibration drag and its verdicts, the moving squares, the game's first square and a press on it, a
// clip playing in the overlay and closing at a click.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { PATIENCE, startEngine, waitFor } from '../lib/webdriver.mjs';
import { boxOf, clickOn, goTo, frames, pressFirstBlueSquare, assertReaction, playAndCloseClip } from '../lib/steps.mjs';

const WIDTH = 1920;
const HEIGHT = 1080;

describe('activities in the program', { timeout: 400000 }, () => {
  let engine;
  before(async () => { engine = await startEngine({ width: WIDTH, height: HEIGHT }); });
  after(async () => { await engine?.stop(); });

  it('measures a calibration drag made with the pointer and gives its verdict', async () => {
    await goTo(engine, 2);
    // [pointer travel to the right in px, what the result box says]
    const drags = [
      [800, { optimal: 'Your sensitivity is optimal. You are good to go!', percentage: null, line: null }],
      [400, { optimal: null, percentage: '200%', line: 'Decrease by 50.0%' }],
      [1000, { optimal: 'Your sensitivity is optimal. You are good to go!', percentage: null, line: null }],
      [1100, { optimal: null, percentage: '73%', line: 'Increase by 37.5%' }],
    ];
    for (const [distance, verdict] of drags) {
      const logo = await boxOf(engine, '#logo');
      const from = { x: logo.x + logo.width / 2, y: logo.y + logo.height / 2 };
      // A hand's movement arrives as many small moves.
      const xs = Array.from({ length: 10 }, (_, i) => from.x + (distance * (i + 1)) / 10);
      await engine.drag(from, xs);
      const result = await engine.run(() => {
        const box = document.getElementById('result-box');
        return {
          distance: box.querySelector('.highlight')?.textContent ?? null,
          optimal: box.querySelector('.optimal-verdict')?.textContent ?? null,
          percentage: box.querySelector('.percentage-highlight')?.textContent ?? null,
          line: box.querySelector('.game-sensitivity b:last-child')?.textContent ?? null,
          logoLeft: document.getElementById('logo').getBoundingClientRect().left,
        };
      });
      assert.deepEqual({ distance: result.distance, optimal: result.optimal, percentage: result.percentage,
        line: result.line }, { distance: `${distance} px`, ...verdict }, `${distance} px`);
      assert.ok(Math.abs(result.logoLeft - (logo.x + distance)) <= 1, `the logo followed the pointer: ${result.logoLeft}`);

      // The reset button brings the logo home for the next drag.
      await clickOn(engine, '#reset-btn');
      await waitFor(async () => Math.abs((await boxOf(engine, '#logo')).x - logo.x) < 0.5,
        { timeout: PATIENCE, what: 'the logo back at its start' });
    }
    assert.deepEqual(await engine.pageErrors(), []);
  });

  it('moves both squares of a field one step per frame, and stops them when the screen is left', async () => {
    // [screen, the key that leaves it for a screen without squares]
    for (const [step, leave] of [[5, '1'], [6, '2']]) {
      await goTo(engine, step);
      // Both records are read in the same frames as the counter runs, so the travel is a whole number of steps.
      const travel = await engine.run(() => new Promise((resolve) => {
        const shown = () => [activeSq1, activeSq2].map((el) => el.getBoundingClientRect().left);
        let start;
        let count = 0;
        const tick = () => {
          if (count === 0) start = { m1: m1.x, shown: shown() };
          if (count === 30) {
            resolve({ dx: m1.x - start.m1, vx: m1.vx, moved: shown().map((left, i) => left - start.shown[i]) });
            return;
          }
          count += 1;
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }));
      assert.ok(Math.abs(travel.dx - 30 * travel.vx) <= Math.abs(travel.vx) + 1e-6,
        `screen ${step}: ${travel.dx} px in 30 frames at ${travel.vx} px a frame`);
      assert.ok(travel.moved.every((dx) => Math.abs(dx) > 1), `screen ${step}: both squares moved on the page`);

      await engine.press(leave);
      const stopped = await engine.run(() => [m1.x, m2.x, isAnimatingSquares]);
      await frames(engine, 5);
      assert.deepEqual(await engine.run(() => [m1.x, m2.x, isAnimatingSquares]), stopped);
      assert.equal(stopped[2], false);
    }
  });

  it('turns the game\'s first square blue, and a press on it gives a reaction text', async () => {
    assertReaction(await pressFirstBlueSquare(engine));
    assert.deepEqual(await engine.pageErrors(), []);
  });

  it('plays each clip in the overlay from its button and closes it at a click on the clip', async () => {
    // [screen, its button's screen, clip]; the game screen is entered in guided mode, where its button shows.
    const clips = [
      [5, '#screen-exist', 'exist.mp4'],
      [6, '#screen-auto-exist', 'auto-exist.mp4'],
      [7, '#screen-game', 'game-play.mp4'],
      [8, '#screen-conclusion', 'desktop-smooth.mp4'],
    ];
    for (const [step, screen, clip] of clips) {
      await goTo(engine, step);
      const { playing, closed } = await playAndCloseClip(engine, screen);
      assert.deepEqual({ overlay: playing.overlay, src: playing.src, paused: playing.paused, width: playing.width },
        { overlay: 'flex', src: clip, paused: false, width: 1920 }, clip);
      // (An empty source is refused with a media error in WebKit: that is the unloading, not a fault.)
      assert.deepEqual({ overlay: closed.overlay, src: closed.src, paused: closed.paused },
        { overlay: 'none', src: '', paused: true }, clip);
      assert.equal(await engine.run(() => currentStep), step, `${clip}: closing changes no screen`);
      // The page goes on: a key still moves it.
      await engine.press('1');
      assert.equal(await engine.run(() => currentStep), step - 1, `${clip}: the page answers keys after closing`);
    }
    assert.deepEqual(await engine.pageErrors(), []);
  });
});
