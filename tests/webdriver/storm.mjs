// A storm of random keys and clicks into the real program. Every key the page receives is recorded with the
// state before and after the page's key handler, and checked against the navigation rules; after each
// batch the screen sequence's invariants are checked and the page must have raised no error.
import assert from 'node:assert/strict';
import { Key, Origin } from 'selenium-webdriver';

// A small seeded generator (mulberry32), so a failing storm can be replayed from its seed.
export function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The navigation keys most of the time, so the storm walks the whole sequence; the rest must do nothing.
const NAVIGATION = ['0', '1', '2', '9'];
const OTHERS = ['3', '8', 'a', 'Z', ' ', '!', '@', Key.ENTER, Key.ESCAPE, Key.TAB, Key.BACK_SPACE, Key.ARROW_LEFT,
  Key.ARROW_RIGHT, Key.PAGE_DOWN, Key.HOME, Key.NUMPAD2, Key.NUMPAD1];

// In the page: records every key with the state around the page's handler (a capturing listener runs
// before it, a document listener registered after it runs after it).
function installRecorder() {
  window.kelvaraKeys = [];
  const state = () => ({ step: currentStep, personal: isPersonalModeActive });
  window.addEventListener('keydown', (event) => {
    window.kelvaraKeys.push({ key: event.key, before: state(),
      checked: document.getElementById('accel-confirm').checked });
  }, true);
  document.addEventListener('keydown', () => {
    window.kelvaraKeys[window.kelvaraKeys.length - 1].after = state();
  });
}

// What the key handler must have done with one key.
export function expectedAfter({ key, before, checked }) {
  const { step, personal } = before;
  if (key === '0' && step === 1) return { step: 7, personal: false };
  if (key === '9' && step === 1) return { step: 7, personal: true };
  if (key === '2') {
    if (step === 1 && !checked) return before;
    if (step < 8) return { step: step + 1, personal: step + 1 === 7 ? false : personal };
    return before;
  }
  if (key === '1' && step > 0) return { step: step - 1, personal };
  return before;
}

// In the page: the screen sequence's invariants as one record.
function readInvariants() {
  const shown = screens.map((s, i) => (getComputedStyle(s).display !== 'none' ? i : -1)).filter((i) => i >= 0);
  const video = document.getElementById('demo-video');
  const overlayShown = document.getElementById('video-overlay').style.display === 'flex';
  return {
    step: currentStep,
    shown,
    game: maglevGame === null ? null : { personal: maglevGame.personalMode, running: maglevGame.isActive || maglevGame.gameEnded },
    personal: isPersonalModeActive,
    squares: isAnimatingSquares,
    overlay: overlayShown,
    clip: (video.getAttribute('src') ?? '') !== '',
    keys: window.kelvaraKeys.splice(0),
    errors: window.kelvaraEngineErrors.splice(0),
  };
}

function checkInvariants(state, where) {
  assert.deepEqual(state.errors, [], `${where}: page errors`);
  assert.deepEqual(state.shown, [state.step], `${where}: exactly the current screen is shown`);
  if (state.step === 7) {
    assert.deepEqual(state.game, { personal: state.personal, running: true }, `${where}: the game of screen 7`);
  } else {
    assert.equal(state.game, null, `${where}: no game off screen 7`);
  }
  assert.equal(state.squares, state.step === 5 || state.step === 6, `${where}: the square loop runs exactly on 5 and 6`);
  assert.equal(state.overlay, state.clip, `${where}: the overlay is shown exactly while it holds a clip`);
}

// Sends `count` random keys and clicks in batches of `batch` actions, checking after each batch.
// Resolves to { keys, clicks, screens (how often each screen was current after a batch), seed }.
export async function runStorm(engine, { count = 10000, batch = 100, seed = Date.now() % 1e9, log = () => {} } = {}) {
  const next = random(seed);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const [width, height] = await engine.run(() => [innerWidth, innerHeight]);
  await engine.run(installRecorder);
  const totals = { keys: 0, clicks: 0, checkedKeys: 0, screens: Array(9).fill(0), seed };

  for (let sent = 0; sent < count; sent += batch) {
    let actions = engine.driver.actions({ async: true });
    const size = Math.min(batch, count - sent);
    for (let i = 0; i < size; i++) {
      if (next() < 0.55) {
        const key = next() < 0.8 ? pick(NAVIGATION) : pick(OTHERS);
        actions = actions.keyDown(key).keyUp(key);
        totals.keys += 1;
      } else {
        // Mostly the primary button; now and then the secondary one, which must do nothing of its own.
        const button = next() < 0.9 ? 0 : 2;
        actions = actions.move({ x: Math.floor(next() * width), y: Math.floor(next() * height), origin: Origin.VIEWPORT })
          .press(button).release(button);
        totals.clicks += 1;
      }
    }
    await actions.perform();
    const state = await engine.run(readInvariants);
    const where = `seed ${seed}, actions ${sent + 1}..${sent + size}`;
    checkInvariants(state, where);
    for (const record of state.keys) {
      assert.deepEqual(record.after, expectedAfter(record), `${where}: key ${JSON.stringify(record.key)} from ${JSON.stringify(record.before)}`);
    }
    totals.checkedKeys += state.keys.length;
    totals.screens[state.step] += 1;
    log(sent + size, state.step);
  }
  return totals;
}
