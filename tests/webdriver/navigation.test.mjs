// The screen sequence in the real program: keys pressed through WebDriver (and through the X server) reach
// the page's one key handler; the confirmation gate holds until the box is ticked by a real click; zoom and
// developer-tools keys change nothing.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { PATIENCE, startEngine, waitFor } from '../lib/webdriver.mjs';
import { boxOf } from '../lib/steps.mjs';
import { xdotool } from '../lib/desktop.mjs';

// What the page shows: the step, which screens are displayed, the game's mode and the square loop.
function readScreens(engine) {
  return engine.run(() => ({
    step: currentStep,
    shown: screens.map((screen, i) => (getComputedStyle(screen).display !== 'none' ? i : -1)).filter((i) => i >= 0),
    game: maglevGame === null ? null : (maglevGame.personalMode ? 'personal' : 'guided'),
    personalClass: document.getElementById('screen-game').classList.contains('personal-mode'),
    squares: isAnimatingSquares,
  }));
}

describe('the screen sequence in the program', { timeout: 300000 }, () => {
  let engine;
  before(async () => { engine = await startEngine({ width: 1600, height: 900 }); });
  after(async () => { await engine?.stop(); });

  it('walks forward with 2 and back with 1, holding at both ends and at the gate until the box is ticked',
    async () => {
      await engine.reload();
      // [key, then: step, game] in order; the box is ticked between the rows marked `tick`.
      const walk = [
        ['1', 0, null],
        ['2', 1, null],
        ['2', 1, null, 'refused: the box is not ticked'],
        ['1', 0, null],
        ['2', 1, null],
        ['tick'],
        ['2', 2, null],
        ['2', 3, null], ['2', 4, null], ['2', 5, null], ['2', 6, null],
        ['2', 7, 'guided'],
        ['2', 8, null],
        ['2', 8, null, 'the last screen holds'],
        ['1', 7, 'guided'],
        ['1', 6, null],
        ['1', 5, null], ['1', 4, null], ['1', 3, null], ['1', 2, null], ['1', 1, null],
        ['2', 2, null, 'the box stays ticked'],
      ];
      for (const [key, step, game, why] of walk) {
        if (key === 'tick') {
          // On the text, right of the box.
          const label = await boxOf(engine, '#accel-label');
          await engine.click(label.x + label.width * 0.75, label.y + label.height / 2);
          assert.equal(await engine.run(() => document.getElementById('accel-confirm').checked), true,
            'a click on the label text ticks the box');
          continue;
        }
        await engine.press(key);
        const state = await readScreens(engine);
        assert.deepEqual({ step: state.step, shown: state.shown, game: state.game },
          { step, shown: [step], game }, `key ${key}${why ? `: ${why}` : ''}`);
        assert.equal(state.squares, step === 5 || step === 6, `square loop on screen ${step}`);
      }
      assert.deepEqual(await engine.pageErrors(), []);
    });

  it('flashes the label red on a refused 2 and turns it dark again by itself', async () => {
    await engine.reload();
    await engine.press('2');
    // Every colour the label is given, in order, however slowly this machine gets to look.
    await engine.run(() => {
      const label = document.getElementById('accel-label');
      window.kelvaraLabelColours = [];
      new MutationObserver(() => window.kelvaraLabelColours.push(label.style.color))
        .observe(label, { attributes: true, attributeFilter: ['style'] });
    });
    await engine.press('2');
    assert.equal(await engine.run(() => currentStep), 1);
    const colours = await waitFor(async () => {
      const seen = await engine.run(() => window.kelvaraLabelColours);
      return seen.length >= 2 && seen;
    }, { timeout: PATIENCE, what: 'the label to turn dark again' });
    assert.deepEqual(colours, ['rgb(255, 77, 77)', 'var(--text-dark)']);
  });

  it('jumps from screen 1 into the game with 0 (guided) and 9 (personal), ticked or not', async () => {
    const jumps = [
      ['0', 'guided', false],
      ['9', 'personal', true],
    ];
    for (const [key, mode, personalClass] of jumps) {
      await engine.reload();
      // On the welcome screen the key does nothing.
      await engine.press(key);
      assert.equal(await engine.run(() => currentStep), 0, `key ${key} on the welcome screen`);
      await engine.press('2', key);
      const state = await readScreens(engine);
      assert.deepEqual({ step: state.step, shown: state.shown, game: state.game, personalClass: state.personalClass },
        { step: 7, shown: [7], game: mode, personalClass }, `key ${key}`);
    }
  });

  it('keeps the page at 100 % and opens nothing on the zoom and developer-tools keys', async () => {
    await engine.reload();
    const view = () => engine.run(() => ({
      ratio: devicePixelRatio, scale: visualViewport.scale, width: innerWidth, height: innerHeight,
      step: currentStep, scrolled: [scrollX, scrollY],
    }));
    const before = await view();
    assert.deepEqual(before, { ratio: 1, scale: 1, width: 1600, height: 900, step: 0, scrolled: [0, 0] });

    // Through WebDriver: the chords as the view receives them.
    const chords = [[Key.CONTROL, '+'], [Key.CONTROL, '='], [Key.CONTROL, '-'], [Key.CONTROL, '0'], [Key.F12],
      [Key.CONTROL, Key.SHIFT, 'i'], [Key.CONTROL, Key.SHIFT, 'I']];
    for (const chord of chords) {
      let actions = engine.driver.actions();
      for (const key of chord) actions = actions.keyDown(key);
      for (const key of [...chord].reverse()) actions = actions.keyUp(key);
      await actions.perform();
    }
    // Control with the wheel over the page.
    await engine.actions().keyDown(Key.CONTROL).scroll(800, 450, 0, -500).scroll(800, 450, 0, 500)
      .keyUp(Key.CONTROL).perform();
    // Through the X server: the keys as a user's keyboard sends them, past GTK's own key handling.
    for (const key of ['ctrl+plus', 'ctrl+equal', 'ctrl+minus', 'ctrl+0', 'F12', 'ctrl+shift+i']) {
      await xdotool(engine.display, 'key', key);
    }
    // The X keys are queued behind nothing the page can see; a round trip through a frame settles them.
    await engine.run(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

    assert.deepEqual(await view(), before);
    assert.equal((await engine.driver.getAllWindowHandles()).length, 1, 'no second web view');
    const windows = (await xdotool(engine.display, 'search', '--all', '--onlyvisible', '--pid', String(engine.pid), '')
      .catch(() => '')).split('\n').filter(Boolean);
    assert.equal(windows.length, 1, 'no inspector window');
    assert.deepEqual(await engine.pageErrors(), []);
  });
});
