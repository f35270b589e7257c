// The moving squares of the Exist and Auto-Exist fields, stepped frame by frame on a fake clock: where they
// start, how they bounce, how they wait for a field with no size, and that exactly one loop moves them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openPage, resizeViewport } from '../lib/chromium.mjs';

let session;
before(async () => { session = await startSession(); });
after(async () => { await session?.close(); });

const FRAME_MS = 16;

// A paused fake clock, the page on screen 4; `enter` then walks into the Exist field with key 2.
async function openBeforeField(viewport = { width: 800, height: 600 }) {
  const page = await openPage(session.browser, { viewport, fakeClock: true });
  await page.evaluate(() => showScreen(4));
  return page;
}

async function openField(viewport) {
  const page = await openBeforeField(viewport);
  await page.keyboard.press('2');
  return page;
}

const frames = (page, n) => page.clock.runFor(n * FRAME_MS);

// The active field's size and bounds, the two records and what the active squares show.
function readField(page) {
  return page.evaluate(() => {
    const W = activeTargetsArea.clientWidth;
    const H = activeTargetsArea.clientHeight;
    const shown = (el) => ({ x: parseFloat(el.style.left), y: parseFloat(el.style.top) });
    return {
      W, H, S: window.innerHeight / 100 * 7.15, L: 0.65 * W,
      m1: { ...m1 }, m2: { ...m2 }, shown1: shown(activeSq1), shown2: shown(activeSq2),
      step: currentStep, running: isAnimatingSquares,
    };
  });
}

function near(actual, expected, what, tolerance = 1e-6) {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual}, expected ${expected}`);
}

function assertSquare(actual, expected, what) {
  for (const key of Object.keys(expected)) near(actual[key], expected[key], `${what}.${key}`);
}

// The records are what the squares show, to the precision of a style value.
function assertShown(field) {
  near(field.shown1.x, field.m1.x, 'square 1 left', 1e-3);
  near(field.shown1.y, field.m1.y, 'square 1 top', 1e-3);
  near(field.shown2.x, field.m2.x, 'square 2 left', 1e-3);
  near(field.shown2.y, field.m2.y, 'square 2 top', 1e-3);
}

const advanced = (square, n) => ({ ...square, x: square.x + n * square.vx, y: square.y + n * square.vy });

test('entering places both squares at their start positions and each frame moves them one step', async () => {
  const page = await openField({ width: 800, height: 600 });
  const start = await readField(page);
  assert.equal(start.W, 800);
  const { H } = start;
  // In an 800 px field the boundary lies at 520: the first square starts at 576, 2.4 px right per frame,
  // the second at 688, 1.6 px left per frame.
  assertSquare(start.m1, { x: 576, y: 0.3 * H, vx: 2.4, vy: 0.003 * H }, 'm1');
  assertSquare(start.m2, { x: 688, y: 0.6 * H, vx: -1.6, vy: 0.004 * H }, 'm2');
  assertShown(start);

  await frames(page, 1);
  let now = await readField(page);
  assertSquare(now.m1, advanced(start.m1, 1), 'm1 after one frame');
  assertSquare(now.m2, advanced(start.m2, 1), 'm2 after one frame');
  assertShown(now);

  await frames(page, 9);
  now = await readField(page);
  assertSquare(now.m1, advanced(start.m1, 10), 'm1 after ten frames');
  assertSquare(now.m2, advanced(start.m2, 10), 'm2 after ten frames');
  assertShown(now);
  // The other field's squares were never placed.
  assert.equal(await page.evaluate(() => document.getElementById('moving-square-3').style.left), '');
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});

// [case, the first square before the frame, after it]; functions of the field's size W x H, the square's
// side S and the left boundary L. Steps are exact binary fractions so that touching a bound is exact.
const bounces = [
  ['left boundary', ({ L, H }) => [{ x: L + 1, y: H / 2, vx: -2, vy: 0 }, { x: L, y: H / 2, vx: 2, vy: 0 }]],
  ['touching the left boundary', ({ L, H }) => [{ x: L + 2, y: H / 2, vx: -2, vy: 0 }, { x: L, y: H / 2, vx: 2, vy: 0 }]],
  ['right edge', ({ W, S, H }) => [{ x: W - S - 1, y: H / 2, vx: 2, vy: 0 }, { x: W - S, y: H / 2, vx: -2, vy: 0 }]],
  ['top edge', ({ L }) => [{ x: L + 50, y: 1, vx: 0, vy: -1.5 }, { x: L + 50, y: 0, vx: 0, vy: 1.5 }]],
  ['touching the top edge', ({ L }) => [{ x: L + 50, y: 1.5, vx: 0, vy: -1.5 }, { x: L + 50, y: 0, vx: 0, vy: 1.5 }]],
  ['bottom edge', ({ L, S, H }) => [{ x: L + 50, y: H - S - 1, vx: 0, vy: 1.5 }, { x: L + 50, y: H - S, vx: 0, vy: -1.5 }]],
  ['bottom-right corner', ({ W, S, H }) => [
    { x: W - S - 1, y: H - S - 1, vx: 2, vy: 1.5 }, { x: W - S, y: H - S, vx: -2, vy: -1.5 }]],
  ['top-left corner', ({ L }) => [{ x: L + 1, y: 1, vx: -2, vy: -1.5 }, { x: L, y: 0, vx: 2, vy: 1.5 }]],
  // Beyond a bound but already heading inwards: put back, direction kept.
  ['beyond the right edge, heading in', ({ W, S, H }) => [{ x: W + 10, y: H / 2, vx: -2, vy: 0 }, { x: W - S, y: H / 2, vx: -2, vy: 0 }]],
  ['above the top edge, heading in', ({ L }) => [{ x: L + 50, y: -10, vx: 0, vy: 1.5 }, { x: L + 50, y: 0, vx: 0, vy: 1.5 }]],
];

test('a square that reaches a bound is put on it and sent inwards', async (t) => {
  const page = await openField({ width: 800, height: 600 });
  const size = await readField(page);
  for (const [name, make] of bounces) {
    await t.test(name, async () => {
      const [before, expected] = make(size);
      await page.evaluate((s) => Object.assign(m1, s), before);
      await frames(page, 1);
      const now = await readField(page);
      assertSquare(now.m1, expected, name);
      assertShown(now);
    });
  }
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});

test('after a resize a square beyond the new bounds is put back and sent inwards at its placed speed', async () => {
  const page = await openField({ width: 800, height: 600 });
  const placed = await readField(page);

  // Narrower: the first square now lies past the right edge.
  await page.evaluate(() => { m1.x = 740; });
  await resizeViewport(page, { width: 600, height: 600 });
  let now = await readField(page);
  assert.equal(now.W, 600);
  await frames(page, 1);
  now = await readField(page);
  near(now.m1.x, now.W - now.S, 'x at the new right edge');
  near(now.m1.vx, -placed.m1.vx, 'vx: turned, speed as placed (not 0.003 of the new width)');

  // Lower: the second square now lies below the bottom edge.
  await page.evaluate(() => { m2.y = activeTargetsArea.clientHeight - window.innerHeight * 0.0715 - 5; });
  await resizeViewport(page, { width: 600, height: 450 });
  await frames(page, 1);
  now = await readField(page);
  near(now.m2.y, now.H - now.S, 'y at the new bottom edge');
  near(now.m2.vy, -placed.m2.vy, 'vy: turned, speed as placed');

  // Wider: the boundary moves right past the first square.
  await resizeViewport(page, { width: 1000, height: 450 });
  await frames(page, 1);
  now = await readField(page);
  near(now.L, 650, 'boundary of a 1000 px field');
  near(now.m1.x, 650, 'x on the new boundary');
  near(now.m1.vx, placed.m1.vx, 'vx: heading right at its placed speed');
  assertShown(now);
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});

test('in a field whose right part is narrower than a square the squares alternate between the two bounds', async () => {
  // 0.35 x 120 = 42 px of room for a square of 7.15vh = 51.48 px.
  const page = await openField({ width: 120, height: 720 });
  const start = await readField(page);
  assert.equal(start.W, 120);
  assert.ok(start.W - start.L < start.S);
  const atRight = start.W - start.S;
  // Between the two bounds both horizontal tests hold, and the boundary wins.
  await page.evaluate(({ x }) => { m1.x = x; m2.x = x; }, { x: (atRight + start.L) / 2 });
  await frames(page, 1);
  let now = await readField(page);
  for (const [square, placed] of [[now.m1, start.m1], [now.m2, start.m2]]) {
    near(square.x, start.L, 'x between the bounds');
    near(square.vx, Math.abs(placed.vx), 'vx between the bounds');
  }
  for (let frame = 1; frame <= 4; frame += 1) {
    await frames(page, 1);
    now = await readField(page);
    // From the boundary a step right puts the right edge past the field's edge, and from there a step
    // left crosses the boundary.
    const expected = frame % 2 === 1 ? { x: atRight, sign: -1 } : { x: start.L, sign: 1 };
    for (const [square, placed] of [[now.m1, start.m1], [now.m2, start.m2]]) {
      near(square.x, expected.x, `x at frame ${frame}`);
      near(square.vx, expected.sign * Math.abs(placed.vx), `vx at frame ${frame}`);
    }
    assertShown(now);
  }
  await page.closeContext();
});

test('a field with no size waits: placement retries every 100 ms and frames move nothing', async () => {
  const page = await openField({ width: 800, height: 600 });
  const placed = await readField(page);
  // Moving squares, then off the screen: the records keep speeds that a frame would apply.
  await frames(page, 3);
  await page.keyboard.press('1');

  // Count every placement and what it left in the records.
  await page.evaluate(() => {
    const place = initMovingSquares;
    window.placements = [];
    initMovingSquares = () => { place(); window.placements.push({ ...m1 }); };
    const style = document.createElement('style');
    style.id = 'no-room';
    style.textContent = '#targets-execution-area { flex: none !important; height: 0 !important; }';
    document.head.append(style);
  });
  const placements = () => page.evaluate(() => window.placements);

  await page.keyboard.press('2');
  assert.equal((await placements()).length, 1);
  const waiting = await page.evaluate(() => ({ ...m1 }));
  await page.clock.runFor(99);
  assert.equal((await placements()).length, 1);
  // Frames ran meanwhile and moved nothing.
  assert.deepEqual(await page.evaluate(() => ({ ...m1 })), waiting);
  await page.clock.runFor(1);
  assert.equal((await placements()).length, 2);
  await page.clock.runFor(100);
  assert.equal((await placements()).length, 3);
  assert.deepEqual(await page.evaluate(() => ({ ...m1 })), waiting);

  await page.evaluate(() => document.getElementById('no-room').remove());
  await page.clock.runFor(100);
  const done = await placements();
  assert.equal(done.length, 4);
  assertSquare(done[3], placed.m1, 'placed once the field has a size');

  // Once placed, the retries stop and the squares move.
  await page.clock.runFor(500);
  assert.equal((await placements()).length, 4);
  const now = await readField(page);
  assert.ok(now.m1.x !== done[3].x);
  assertShown(now);
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});

test('a retry pending when the field is left does not go on off the screen', async () => {
  const page = await openBeforeField({ width: 800, height: 600 });
  await page.evaluate(() => {
    const place = initMovingSquares;
    window.placements = 0;
    initMovingSquares = () => { window.placements += 1; place(); };
    const style = document.createElement('style');
    style.textContent = '#targets-execution-area { flex: none !important; height: 0 !important; }';
    document.head.append(style);
  });
  await page.keyboard.press('2');
  await page.clock.runFor(250);
  assert.equal(await page.evaluate(() => window.placements), 3);
  await page.keyboard.press('1');
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => window.placements), 3);
  await page.closeContext();
});

test('5, 6, 5: one loop throughout, and the squares restart at each entry', async () => {
  const page = await openField({ width: 800, height: 600 });
  const placed5 = await readField(page);
  await frames(page, 3);
  const left5 = await readField(page);

  await page.keyboard.press('2');
  const placed6 = await readField(page);
  assert.equal(placed6.step, 6);
  assertSquare(placed6.m1, { x: 576, vx: 2.4 }, 'first square of the Auto-Exist field at its start');
  await frames(page, 5);
  const moved6 = await readField(page);
  assertSquare(moved6.m1, advanced(placed6.m1, 5), 'm1 on 6');
  assertSquare(moved6.m2, advanced(placed6.m2, 5), 'm2 on 6');
  // The squares of the field left keep their last places.
  const hidden = await page.evaluate(() => parseFloat(document.getElementById('moving-square-1').style.left));
  near(hidden, left5.m1.x, 'square 1 of the Exist field', 1e-3);

  await page.keyboard.press('1');
  const again5 = await readField(page);
  assertSquare(again5.m1, placed5.m1, 'm1 back at its start');
  await frames(page, 4);
  const moved5 = await readField(page);
  assertSquare(moved5.m1, advanced(placed5.m1, 4), 'm1 on 5 again');
  assertSquare(moved5.m2, advanced(placed5.m2, 4), 'm2 on 5 again');
  assert.equal(moved5.running, true);
  await page.closeContext();
});

// Keys pressed on the Exist field with no frame between them: the old loop's last frame is still pending.
const quickTrips = [
  ['1', '2'],
  ['1', '2', '2'],
  ['1', '2', '1', '2'],
  ['2', '1', '1', '2'],
];

test('leaving and coming back before the pending frame runs keeps one loop', async (t) => {
  const page = await openBeforeField({ width: 800, height: 600 });
  for (const keys of quickTrips) {
    await t.test(`5 then ${keys.join(' ')}`, async () => {
      await page.evaluate(() => showScreen(4));
      await page.keyboard.press('2');
      await frames(page, 2);
      for (const key of keys) await page.keyboard.press(key);
      const entered = await readField(page);
      assert.ok(entered.step === 5 || entered.step === 6);
      await frames(page, 4);
      const now = await readField(page);
      assertSquare(now.m1, advanced(entered.m1, 4), 'm1');
      assertSquare(now.m2, advanced(entered.m2, 4), 'm2');

      // Leaving stops the squares at the next frame.
      await page.evaluate(() => showScreen(4));
      await frames(page, 3);
      const after = await page.evaluate(() => ({ m1: { ...m1 }, running: isAnimatingSquares }));
      assertSquare(after.m1, now.m1, 'm1 after leaving');
      assert.equal(after.running, false);
    });
  }
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});
