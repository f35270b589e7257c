// A whole session in the real program: every screen, every clip, a calibration drag and the game's first
// square. The program must end it holding the descriptors it held after start-up (its origin server keeps
// no connection the web view has finished with), and on Linux the page says where GNOME and KDE keep the
// settings it asks for.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEngine } from '../lib/webdriver.mjs';
import { settledDescriptors } from '../lib/desktop.mjs';
import { boxOf, clickOn, goTo, playAndCloseClip, pressFirstBlueSquare } from '../lib/steps.mjs';

describe('a whole session', { timeout: 600000 }, () => {
  let engine;
  before(async () => { engine = await startEngine({ width: 1280, height: 800 }); });
  after(async () => { await engine?.stop(); });

  it('on Linux, tells where GNOME and KDE Plasma keep pointer acceleration and the speed slider', async () => {
    await goTo(engine, 2);
    const paragraphs = await engine.run(() => [...document.querySelectorAll(
      '#screen-acceleration .instruction-text-area > p')].map((p) => p.textContent));
    assert.equal(paragraphs.length, 4);
    assert.match(paragraphs[2], /^For Intel Mac Users:/);
    assert.match(paragraphs[3], /^For Linux Users: On GNOME, open Settings, Mouse & Touchpad, and turn Mouse Acceleration off\. .*KDE Plasma.*Flat.*gsettings set org\.gnome\.desktop\.peripherals\.mouse accel-profile 'flat'$/);

    const logo = await boxOf(engine, '#logo');
    const from = { x: logo.x + logo.width / 2, y: logo.y + logo.height / 2 };
    await engine.drag(from, Array.from({ length: 10 }, (_, i) => from.x + (400 * (i + 1)) / 10));
    const advice = await engine.run(() => document.querySelector('#result-box .linux-slider')?.textContent);
    assert.match(advice, /^On Linux: the slider is Mouse Speed in GNOME Settings.*Pointer speed in KDE Plasma/);
  });

  it('ends holding as many descriptors as after start-up', async () => {
    const pid = engine.pid;
    await engine.reload();
    const started = await settledDescriptors(pid);

    for (const [step, screen] of [[5, '#screen-exist'], [6, '#screen-auto-exist'], [7, '#screen-game'],
      [8, '#screen-conclusion']]) {
      await goTo(engine, step);
      await playAndCloseClip(engine, screen);
    }
    await pressFirstBlueSquare(engine);
    await goTo(engine, 2);
    await clickOn(engine, '#reset-btn');
    await engine.reload();

    const ended = await settledDescriptors(pid);
    assert.ok(Math.abs(ended - started) <= 3, `after start-up ${started}, after the session ${ended}`);
    assert.deepEqual(await engine.pageErrors(), []);
  });
});
