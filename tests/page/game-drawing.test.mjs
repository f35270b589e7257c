// What the game draws, read back from the canvas pixels, and how its canvas follows the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, resizeViewport } from '../lib/chromium.mjs';
import { openGame, BACKGROUND, BLUE, BLACK, near } from './game-helpers.mjs';

let session;
before(async () => { session = await startSession(); });
after(async () => { await session?.close(); });

async function closePage(page) {
  assert.deepEqual(page.errors, []);
  await page.closeContext();
}

// Replaces the field by hand-placed squares and draws frames at exact times. `squares` are
// [x, y, extra] in CSS pixels; each result row measures the square through its middle, in device
// pixels: where the run of bluish (or black) pixels starts and how long it is, the colour in its
// middle, and the colours just outside the run.
async function drawSquares(page, squares, ages) {
  return page.evaluate(({ squares, ages }) => {
    const game = maglevGame;
    const spawn = __clock.now();
    game.clickSparks = [];
    game.reactionTexts = [];
    game.targets = squares.map(([x, y, extra]) => Object.assign(__probe.fixture(x, y), extra,
      extra.isLatent ? { spawnTime: spawn } : {}));
    const ctx = game.canvas.getContext('2d');
    const dpr = game.dpr;
    const rows = [];
    for (const age of ages) {
      __clock.skip(spawn + age - __clock.now());
      __clock.frame();
      rows.push(game.targets.map((target) => {
        const midY = Math.floor((target.y + game.targetSize / 2) * dpr);
        const midX = Math.floor((target.x + game.targetSize / 2) * dpr);
        const from = Math.floor((target.x - game.targetSize) * dpr);
        const span = Math.ceil(game.targetSize * 3 * dpr);
        const row = ctx.getImageData(from, midY, span, 1).data;
        const column = ctx.getImageData(midX, Math.floor((target.y - game.targetSize) * dpr), 1, span).data;
        const measure = (data, origin) => {
          const marked = [];
          for (let i = 0; i < data.length; i += 4) {
            const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
            marked.push(target.isBlack ? r < 60 && g < 60 && b < 60 : b > r);
          }
          const start = marked.indexOf(true);
          const length = start < 0 ? 0 : marked.slice(start).indexOf(false);
          const at = (i) => [data[i * 4], data[i * 4 + 1], data[i * 4 + 2]];
          return { start: start < 0 ? null : origin + start, length,
            first: at(start), last: at(start + length - 1), before: at(start - 1), after: at(start + length) };
        };
        const across = measure(row, from);
        const down = measure(column, Math.floor((target.y - game.targetSize) * dpr));
        return { across, down, centre: __probe.pixel(midX, midY), size: game.targetSize, dpr };
      }));
    }
    return rows;
  }, { squares, ages });
}

const backgroundLike = ([r, , b]) => r > b;

test('squares: colours, sizes and the appearing animation of a replacement', async () => {
  const page = await openGame(session.browser);
  await page.evaluate(() => __probe.completeStartup());
  // A latent blue square and an old black one, drawn at ages 499, 500, 560 and 620 ms.
  const rows = await drawSquares(page, [
    [40, 40, { isLatent: true }],
    [120, 40, { isBlack: true, turnBlueTime: 1e12 }],
  ], [499, 500, 560, 620]);
  const [blank, start, half, full] = rows;
  const side = Math.round(blank[0].size);

  assert.deepEqual(blank[0].centre, BACKGROUND, 'invisible while blank');
  assert.deepEqual(start[0].centre, BACKGROUND, 'opacity 0 as it starts to appear');
  assert.equal(half[0].across.length, Math.round(blank[0].size * 0.9), 'scale 0.9 halfway');
  assert.equal(half[0].down.length, Math.round(blank[0].size * 0.9));
  // Halfway the square is half transparent over the background (and its own faint shadow).
  const mix = [0, 1].map((i) => (BACKGROUND[i] - half[0].centre[i]) / (BACKGROUND[i] - BLUE[i]));
  assert.ok(mix.every((m) => m > 0.4 && m < 0.7), `half opacity halfway (${half[0].centre})`);
  assert.deepEqual(full[0].centre, BLUE);
  assert.equal(full[0].across.length, side);
  assert.equal(full[0].down.length, side);

  for (const row of rows) {
    assert.deepEqual(row[1].centre, BLACK);
    assert.equal(row[1].across.length, side);
  }
  await closePage(page);
});

test('at a device-pixel ratio of 1.5 square edges lie on device pixels, also while growing', async () => {
  const page = await openGame(session.browser, { deviceScaleFactor: 1.5 });
  const canvas = await page.evaluate(() => {
    __probe.completeStartup();
    const game = maglevGame;
    const transform = game.ctx.getTransform();
    return { backing: [game.canvas.width, game.canvas.height], css: [game.width, game.height],
      transform: [transform.a, transform.b, transform.c, transform.d, transform.e, transform.f] };
  });
  assert.deepEqual(canvas.backing, [Math.floor(canvas.css[0] * 1.5), Math.floor(canvas.css[1] * 1.5)]);
  assert.deepEqual(canvas.transform, [1.5, 0, 0, 1.5, 0, 0]);

  // Corners that fall half-way between device pixels.
  const [[grown], [growing]] = [
    await drawSquares(page, [[40.3, 50.3, {}]], [0]),
    await drawSquares(page, [[60.3, 30.3, { isLatent: true }]], [560]),
  ].map((rows) => rows[0]);
  for (const [square, scale] of [[grown, 1], [growing, 0.9]]) {
    const expected = Math.round(square.size * scale * 1.5);
    for (const edge of [square.across, square.down]) {
      assert.equal(edge.length, expected, `side of ${expected} device pixels at scale ${scale}`);
      assert.ok(backgroundLike(edge.before) && backgroundLike(edge.after), 'no partly covered pixel outside');
      if (scale === 1) assert.ok(near(edge.first, BLUE, 1) && near(edge.last, BLUE, 1), 'edge pixels fully covered');
    }
  }
  await closePage(page);
});

test('sparks and reaction texts fade over a fixed number of frames', async () => {
  const page = await openGame(session.browser);
  const lives = await page.evaluate(() => {
    const game = maglevGame;
    const framesUntilGone = (list) => {
      let frames = 0;
      while (list().length > 0) {
        __clock.frame();
        frames += 1;
      }
      return frames;
    };
    // A reaction text from the first square of the startup sequence.
    __clock.advanceTo(__probe.newest().turnBlueTime + 300);
    __probe.pressTarget(__probe.newest());
    game.clickSparks = [];
    const text = framesUntilGone(() => game.reactionTexts);

    __probe.completeStartup();
    game.clickSparks = [];
    game.reactionTexts = [];
    game.targets = [];
    const point = __probe.press(60, 60);
    __clock.frame();
    const missLook = { centre: __probe.pixelAt(point.x, point.y), beside: __probe.pixelAt(point.x + 3, point.y) };
    const miss = 1 + framesUntilGone(() => game.clickSparks);

    game.targets = [__probe.fixture(point.x - 5, point.y - 5)];
    __probe.press(60, 60);
    for (let i = 0; i < 10; i += 1) __clock.frame();
    // Ten frames in: the ring has a radius of 1.9 % of the height.
    const ring = game.height * (0.01 + 0.3 * 0.03);
    const hitLook = { ring: __probe.pixelAt(point.x + ring, point.y), outside: __probe.pixelAt(point.x + ring + 4, point.y) };
    const hit = 10 + framesUntilGone(() => game.clickSparks);
    return { text, miss, hit, missLook, hitLook };
  });
  assert.equal(lives.text, 67, 'a reaction text is drawn on 66 frames and removed at the 67th');
  assert.equal(lives.miss, 20, 'a miss spark is drawn on 19 frames');
  assert.equal(lives.hit, 34, 'a hit spark is drawn on 33 frames');
  const [r, g, b] = lives.missLook.centre;
  assert.ok(r > 230 && g < 40 && b < 40, `red centre square (${lives.missLook.centre})`);
  assert.deepEqual(lives.missLook.beside, BACKGROUND);
  assert.ok(lives.hitLook.ring[2] > lives.hitLook.ring[0], `blue ring (${lives.hitLook.ring})`);
  assert.deepEqual(lives.hitLook.outside, BACKGROUND);
  await closePage(page);
});

test('a window resize keeps the squares in place, never grows the area and does not compound the scale', async () => {
  const page = await openGame(session.browser, { viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1.5 });
  const read = () => page.evaluate(() => {
    const game = maglevGame;
    const area = game.container;
    const transform = game.ctx.getTransform();
    return {
      size: [game.width, game.height], inline: [area.style.width, area.style.height],
      measured: [area.getBoundingClientRect().width, area.getBoundingClientRect().height],
      backing: [game.canvas.width, game.canvas.height], scale: [transform.a, transform.d],
      targetSize: game.targetSize, padding: game.hitboxPadding, innerHeight: window.innerHeight,
      corners: game.targets.map((t) => [t.x, t.y]),
    };
  });
  await page.evaluate(() => __probe.completeStartup());
  const first = await read();
  assert.deepEqual(first.inline, [`${first.size[0]}px`, `${first.size[1]}px`]);
  assert.deepEqual(first.measured, first.size);
  assert.equal(first.padding, first.size[1] * 0.01);

  // Taller: the area keeps its fixed size; only the square side follows the window.
  await resizeViewport(page, { width: 1280, height: 900 });
  const taller = await read();
  assert.equal(taller.targetSize, 900 / 100 * 2.087);
  assert.deepEqual(taller.size, first.size);
  assert.deepEqual(taller.corners, first.corners);
  assert.deepEqual(taller.scale, [1.5, 1.5]);
  assert.deepEqual(taller.backing, first.backing);

  // Much lower: the game block is too short for the area, which gives way and is fixed again.
  await resizeViewport(page, { width: 1280, height: 420 });
  const lower = await read();
  assert.equal(lower.targetSize, 420 / 100 * 2.087);
  assert.ok(lower.size[1] < first.size[1], `the area lost height (${lower.size[1]} < ${first.size[1]})`);
  assert.deepEqual(lower.inline, [`${lower.size[0]}px`, `${lower.size[1]}px`]);
  assert.deepEqual(lower.backing, [Math.floor(lower.size[0] * 1.5), Math.floor(lower.size[1] * 1.5)]);
  assert.deepEqual(lower.scale, [1.5, 1.5]);
  assert.deepEqual(lower.corners, first.corners);

  const drawn = await drawSquares(page, [[10.3, 10.3, {}]], [0]);
  assert.equal(drawn[0][0].across.length, Math.round(lower.targetSize * 1.5), 'drawn at the new side');
  await closePage(page);
});
