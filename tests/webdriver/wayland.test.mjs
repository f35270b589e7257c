// The program on Wayland (weston's headless backend, no X server at all): its window covers the output, the
// page takes keys and presses and plays a clip, and closing ends it with status 0.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEngine } from '../lib/webdriver.mjs';
import { goTo, clickOn, pressFirstBlueSquare, assertReaction, playAndCloseClip } from '../lib/steps.mjs';

const WIDTH = 1366;
const HEIGHT = 768;

describe('on Wayland', { timeout: 300000 }, () => {
  let engine;
  before(async () => { engine = await startEngine({ backend: 'wayland', width: WIDTH, height: HEIGHT }); });
  after(async () => { await engine?.stop(); });

  it('covers the output with its window and page', async () => {
    assert.deepEqual(await engine.driver.manage().window().getRect(), { x: 0, y: 0, width: WIDTH, height: HEIGHT });
    assert.deepEqual(await engine.run(() => [innerWidth, innerHeight, devicePixelRatio]), [WIDTH, HEIGHT, 1]);
  });

  it('walks the screens with keys and holds the gate until the box is ticked', async () => {
    await engine.reload();
    await engine.press('2', '2');
    assert.equal(await engine.run(() => currentStep), 1, 'refused without the box');
    await clickOn(engine, '#accel-label');
    await engine.press('2', '2', '1');
    assert.deepEqual(await engine.run(() => [currentStep, screens.filter((s) => s.style.display === 'flex').length]),
      [2, 1]);
  });

  it('turns the game\'s first square blue and answers a press on it', async () => {
    assertReaction(await pressFirstBlueSquare(engine));
  });

  it('plays a clip in the overlay and closes it at a click', async () => {
    await goTo(engine, 6);
    const { playing, closed } = await playAndCloseClip(engine, '#screen-auto-exist');
    assert.deepEqual({ src: playing.src, paused: playing.paused }, { src: 'auto-exist.mp4', paused: false });
    assert.deepEqual({ overlay: closed.overlay, paused: closed.paused }, { overlay: 'none', paused: true });
    assert.deepEqual(await engine.pageErrors(), []);
  });

  it('ends with status 0 when its window is closed', async () => {
    const { code, stderr } = await engine.close();
    assert.equal(code, 0);
    assert.doesNotMatch(stderr, /Failed to setup app|An error occurred/);
  });
});
