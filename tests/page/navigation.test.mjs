// Screen sequence: the key handler, the confirmation gate with its label flash, and the page-wide input rules.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openPage } from '../lib/chromium.mjs';

let session;
before(async () => { session = await startSession(); });
after(async () => { await session?.close(); });

// Which screens are displayed, plus the mode the next game would use.
const state = (page) => page.evaluate(() => ({
  shown: screens.map((s, i) => (getComputedStyle(s).display !== 'none' ? i : -1)).filter((i) => i >= 0),
  step: currentStep,
  personal: isPersonalModeActive,
}));

async function freshPage(options) {
  const page = await openPage(session.browser, { viewport: { width: 640, height: 360 }, ...options });
  return page;
}

// Walks the page to `step` by keys; ticks the confirmation box when the walk passes screen 1.
async function walkTo(page, step) {
  await page.evaluate(() => { document.getElementById('accel-confirm').checked = true; });
  for (let i = 0; i < step; i += 1) await page.keyboard.press('2');
}

test('the welcome screen shows at load and the first key acts without a click', async () => {
  const page = await freshPage();
  assert.deepEqual(await state(page), { shown: [0], step: 0, personal: false });
  await page.keyboard.press('2');
  assert.deepEqual((await state(page)).shown, [1]);
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});

// [start screen, keys pressed in order, expected screen, expected personal mode, box ticked]
const transitions = [
  [0, ['1'], 0, false, false],
  [0, ['0', '9'], 0, false, false],
  [1, ['2'], 1, false, false],
  [1, ['2'], 2, false, true],
  [1, ['0'], 7, false, false],
  [1, ['9'], 7, true, false],
  [1, ['1'], 0, false, false],
  [2, ['2', '2', '2', '2'], 6, false, true],
  [2, ['0', '9', 'a', '3', '!'], 2, false, true],
  [6, ['2'], 7, false, true],
  [7, ['2'], 8, false, true],
  [8, ['2'], 8, false, true],
  [8, ['1', '1'], 6, false, true],
  [5, ['0', '9'], 5, false, true],
  [7, ['0', '9'], 7, false, true],
];

test('key transitions', async (t) => {
  const page = await freshPage();
  for (const [from, keys, to, personal, ticked] of transitions) {
    await t.test(`${from} + ${keys.join(' ')} -> ${to}`, async () => {
      await page.reload();
      if (from > 0) await walkTo(page, from);
      await page.evaluate((v) => { document.getElementById('accel-confirm').checked = v; }, ticked);
      for (const key of keys) await page.keyboard.press(key);
      assert.deepEqual(await state(page), { shown: [to], step: to, personal });
    });
  }
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});

test('personal mode survives 7 -> 8 -> 7 and ends at the next arrival from 6', async () => {
  const page = await freshPage();
  await page.keyboard.press('2');
  await page.keyboard.press('9');
  const seen = [];
  for (const key of ['2', '1', '1', '2']) {
    await page.keyboard.press(key);
    const { step, personal } = await state(page);
    seen.push([step, personal]);
  }
  assert.deepEqual(seen, [[8, true], [7, true], [6, true], [7, false]]);
  await page.closeContext();
});

test('digits are matched by the character they produce, not the key position', async () => {
  const page = await freshPage();
  // A keypad digit with Num Lock on produces the digit itself.
  await page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: '2', code: 'Numpad2' })));
  assert.equal((await state(page)).step, 1);
  // Shift+2 produces another character and does nothing.
  await page.keyboard.press('Shift+2');
  assert.equal((await state(page)).step, 1);
  // Auto-repeat events count as presses.
  await page.evaluate(() => { document.getElementById('accel-confirm').checked = true; });
  for (let i = 0; i < 7; i += 1) {
    await page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: '2', repeat: true })));
  }
  assert.deepEqual(await state(page), { shown: [8], step: 8, personal: false });
  await page.closeContext();
});

test('the confirmation gate flashes the label red for 800 ms from the first refused press', async () => {
  const page = await freshPage({ fakeClock: true });
  const labelColour = () => page.evaluate(() => document.getElementById('accel-label').style.color);
  await page.keyboard.press('2');
  await page.keyboard.press('2');
  assert.equal(await labelColour(), 'rgb(255, 77, 77)');
  await page.clock.runFor(500);
  await page.keyboard.press('2');
  await page.keyboard.press('2');
  await page.clock.runFor(299);
  assert.equal(await labelColour(), 'rgb(255, 77, 77)');
  await page.clock.runFor(1);
  assert.equal(await labelColour(), 'var(--text-dark)');
  assert.equal((await state(page)).step, 1);
  // The later presses' own timers fire too, and leave it dark.
  await page.clock.runFor(800);
  assert.equal(await labelColour(), 'var(--text-dark)');
  // A click on the label's text ticks the box; the gate then lets 2 through.
  await page.getByText('I confirm I have turned off pointer acceleration').click();
  assert.equal(await page.isChecked('#accel-confirm'), true);
  await page.keyboard.press('2');
  assert.equal((await state(page)).step, 2);
  // Back and forth keeps the box ticked.
  for (const key of ['1', '1', '2', '2']) await page.keyboard.press(key);
  assert.equal((await state(page)).step, 2);
  await page.closeContext();
});

test('no context menu opens and no text can be selected', async () => {
  const page = await freshPage();
  const cancelled = await page.evaluate(() => [document.body, document.querySelector('.bottom-theme-bar')]
    .map((target) => !target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))));
  assert.deepEqual(cancelled, [true, true]);
  const userSelect = await page.evaluate(() => [document.documentElement, document.body]
    .map((el) => getComputedStyle(el).userSelect));
  assert.deepEqual(userSelect, ['none', 'none']);
  // A drag across the title and a double-click on it highlight nothing.
  const box = await page.locator('#screen-welcome .title').boundingBox();
  await page.mouse.move(box.x - 20, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width + 20, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
  assert.equal(await page.evaluate(() => String(window.getSelection())), '');
  assert.equal(await page.evaluate(() => document.body.tabIndex), 0);
  await page.closeContext();
});
