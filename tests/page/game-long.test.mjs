// Whole games at 60 frames a second of fake time, played by a simulated user who presses about twice
// a second: a guided game to its end and an hour of personal mode. Kept at a small window so the
// hundreds of thousands of frames stay quick.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession } from '../lib/chromium.mjs';
import { openGame, MINUTE, TIME_LIMIT } from './game-helpers.mjs';

let session;
before(async () => { session = await startSession(); });
after(async () => { await session?.close(); });

const SMALL = { width: 320, height: 240 };

// Runs in the page. Presses every 250 to 700 ms: mostly on a square that can be taken (the blue
// startup square once it turned, or one of the field), one press in ten anywhere. Every frame records
// the longest spark and reaction-text lists and the states seen.
function play({ duration, seed }) {
  let state = seed;
  const random = () => {
    state = (state * 1664525 + 1013904223) % 4294967296;
    return state / 4294967296;
  };
  const game = maglevGame;
  const seen = { frames: 0, maxSparks: 0, maxTexts: 0, blackouts: 0, rounds: 1, presses: 0, dial: false };
  let wasBlackout = false;
  // Nothing here reads the frames' pixels (the drawing tests do), and drawing the glyphs and copying the frame
  // to the page's canvas are most of what hundreds of thousands of frames cost: each text and each copy is
  // checked for what it would draw, and not drawn. Everything that decides what to draw and where still runs.
  seen.badDrawing = [];
  const bad = (what) => { if (seen.badDrawing.length < 5) seen.badDrawing.push(what); };
  game.ctx.fillText = (text, x, y) => {
    if (typeof text !== 'string' || !Number.isFinite(x) || !Number.isFinite(y)) bad(['fillText', String(text), x, y]);
  };
  game.presenter.screenCtx.drawImage = (source, sx, sy, sw, sh, dx, dy, dw, dh) => {
    const { width, height } = game.presenter.screenCanvas;
    const inside = [sx, sy, sw, sh, dx, dy, dw, dh].every(Number.isInteger) && source.width === width
      && source.height === height && sw > 0 && sh > 0 && sx + sw <= width && sy + sh <= height
      && sw === dw && sh === dh && sx === dx && sy === dy;
    if (!inside) bad(['drawImage', sx, sy, sw, sh, dx, dy, dw, dh]);
  };
  const render = game.render;
  game.render = (time) => {
    render(time);
    seen.frames += 1;
    seen.maxSparks = Math.max(seen.maxSparks, game.clickSparks.length);
    seen.maxTexts = Math.max(seen.maxTexts, game.reactionTexts.length);
    if (game.isBlackout && !wasBlackout) seen.blackouts += 1;
    wasBlackout = game.isBlackout;
    seen.rounds = Math.max(seen.rounds, game.roundCount);
    seen.dial ||= game.dialVisible;
  };
  const end = __clock.now() + duration;
  while (__clock.now() < end && !game.gameEnded) {
    __clock.advance(250 + random() * 450);
    const now = __clock.now();
    const takeable = game.targets.filter((t) => !t.isBlack && !(t.isLatent && now - t.spawnTime < game.blankPeriod));
    if (takeable.length > 0 && random() > 0.1) __probe.pressTarget(takeable[Math.floor(random() * takeable.length)]);
    else __probe.press(random() * game.width, random() * game.height);
    seen.presses += 1;
  }
  return {
    ...seen, now: __clock.now(), ended: game.gameEnded, active: game.isActive,
    sparksLeft: game.clickSparks.length, textsLeft: game.reactionTexts.length, stampsLeft: game.clickTimestamps.length,
  };
}

test('a whole guided game at 60 frames a second', async () => {
  const page = await openGame(session.browser, { viewport: SMALL });
  const run = await page.evaluate(play, { duration: TIME_LIMIT + MINUTE, seed: 7 });
  assert.equal(run.ended, true);
  assert.equal(run.active, false);
  assert.ok(run.now >= 1000 + TIME_LIMIT && run.now < 1000 + TIME_LIMIT + 1000, 'ended at the limit');
  assert.ok(Math.abs(run.frames - TIME_LIMIT * 0.06) < 10, `a frame every 1/60 s (${run.frames})`);
  assert.ok(run.rounds >= 6 && run.blackouts === run.rounds - 1, `rounds ${run.rounds}, blackouts ${run.blackouts}`);
  assert.equal(run.dial, true);
  assert.ok(run.maxSparks <= 4, `at most 4 sparks at once (${run.maxSparks})`);
  assert.ok(run.maxTexts <= 2, `at most 2 reaction texts at once (${run.maxTexts})`);
  assert.ok(run.stampsLeft <= 30);
  assert.deepEqual(run.badDrawing, []);
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});

test('an hour of personal mode at 60 frames a second', async () => {
  const page = await openGame(session.browser, { viewport: SMALL, personal: true });
  const run = await page.evaluate(play, { duration: 60 * MINUTE, seed: 11 });
  assert.equal(run.ended, false);
  assert.equal(run.active, true);
  assert.equal(run.rounds, 1);
  assert.equal(run.blackouts, 0);
  assert.equal(run.dial, true);
  assert.ok(run.presses > 60 * 60 * 1.5, `presses at a human rate (${run.presses})`);
  assert.ok(run.maxSparks <= 4, `at most 4 sparks at once (${run.maxSparks})`);
  assert.ok(run.maxTexts <= 2, `at most 2 reaction texts at once (${run.maxTexts})`);
  assert.ok(run.stampsLeft <= 30);
  assert.deepEqual(run.badDrawing, []);
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});
