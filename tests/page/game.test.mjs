// The flow training game: startup sequences, reaction texts, phases, the time limit, personal mode,
// hit testing, stopping and leaving. Everything runs on the fake clock; nothing waits for real time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, resizeViewport } from '../lib/chromium.mjs';
import { openGame, enterGame, MINUTE, TIME_LIMIT, BLUE, BLACK } from './game-helpers.mjs';

let session;
before(async () => { session = await startSession(); });
after(async () => { await session?.close(); });

const SMALL = { width: 480, height: 270 };

const ROUND_ONE_LABEL = 'Begin auto-exist and never stop it until the game ends. Use a low force high area grip. '
  + 'Apply Auto-Exist to the black square and click the moment it turns blue. As new squares appear, simply change '
  + 'your target to the new square without breaking your auto-exist intent and click on them immediately. '
  + 'If you dont remember auto-exist, press 1 to practice it.';

async function closePage(page) {
  assert.deepEqual(page.errors, []);
  await page.closeContext();
}

// Presses with the real mouse on the middle of the newest square.
async function clickNewest(page) {
  const point = await page.evaluate(() => {
    const box = maglevGame.canvas.getBoundingClientRect();
    const target = __probe.newest();
    const half = maglevGame.targetSize / 2;
    return { x: box.left + target.x + half, y: box.top + target.y + half };
  });
  await page.mouse.click(point.x, point.y);
}

test('a startup sequence paces eleven squares through alternating zones, then the field of thirty', async () => {
  const page = await openGame(session.browser);
  const first = await page.evaluate(() => {
    const game = maglevGame;
    const target = __probe.newest();
    __clock.advance(200);
    const half = game.targetSize / 2;
    // The label sits in the middle fifth of the area; sort its pixels into red and black.
    let red = 0;
    let black = 0;
    const ctx = game.canvas.getContext('2d');
    const top = Math.floor(game.height * 0.4);
    const data = ctx.getImageData(0, top, game.canvas.width, Math.floor(game.height * 0.2)).data;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] > 150 && data[i] - data[i + 1] > 80 && data[i] - data[i + 2] > 80) red++;
      if (data[i] < 100 && data[i + 1] < 100 && data[i + 2] < 100) black++;
    }
    return {
      count: game.targets.length, round: game.roundCount, startup: game.isStartupSequence,
      target: { ...target }, height: game.height, size: game.targetSize,
      colour: __probe.pixelAt(target.x + half, target.y + half), red, black,
    };
  });
  assert.equal(first.count, 1);
  assert.equal(first.round, 1);
  assert.equal(first.startup, true);
  assert.equal(first.target.isBlack, true);
  assert.equal(first.target.label, ROUND_ONE_LABEL);
  assert.equal(first.target.turnBlueTime, first.target.spawnTime + 4000);
  assert.ok(first.target.y >= 0 && first.target.y < first.height * 0.2, 'top edge in the upper fifth');
  assert.deepEqual(first.colour, BLACK);
  assert.ok(first.red > 40, `red phrase drawn (${first.red} red pixels)`);
  assert.ok(first.black > 4 * first.red, `rest of the label black (${first.black} black pixels)`);

  // A press 1 ms before the square turns blue leaves only a miss spark.
  await page.evaluate(() => __clock.advanceTo(__probe.newest().turnBlueTime - 1));
  await clickNewest(page);
  const early = await page.evaluate(() => ({
    sparks: maglevGame.clickSparks.map((s) => s.isHit), hits: maglevGame.startupClickCount,
    same: maglevGame.targets.length === 1 && maglevGame.targets[0].isBlack,
  }));
  assert.deepEqual(early, { sparks: [false], hits: 0, same: true });

  // It turns blue at the first frame at its turn-blue time (read beside the fading spark).
  const turned = await page.evaluate(() => {
    const target = __probe.newest();
    const size = maglevGame.targetSize;
    __clock.advanceTo(target.turnBlueTime);
    __clock.frame();
    return __probe.pixelAt(target.x + size * 0.25, target.y + size / 2);
  });
  assert.deepEqual(turned, BLUE);

  // The remaining ten squares, pressed by the real mouse once blue.
  const expectedDelay = [null, 4000, 3000, 3000, 3000, 3000, 0, 0, 0, 0, 0];
  for (let k = 0; k < 11; k += 1) {
    const before = await page.evaluate(() => {
      const target = __probe.newest();
      const size = maglevGame.targetSize;
      if (target.isBlack) __clock.advanceTo(target.turnBlueTime);
      __clock.advance(150);
      // The last press's spark and reaction text may lie over the new square (both land where that press
      // did): let them fade before reading its colour.
      while (maglevGame.clickSparks.length > 0 || maglevGame.reactionTexts.length > 0) __clock.advance(100);
      return { ...target, colour: __probe.pixelAt(target.x + size * 0.25, target.y + size / 2),
        height: maglevGame.height, size: maglevGame.targetSize, k: maglevGame.startupClickCount };
    });
    assert.equal(before.k, k);
    if (k > 0) {
      const bottom = before.y + before.size;
      if (k % 2 === 1) assert.ok(bottom >= before.height * 0.8 && bottom <= before.height, `square ${k + 1} in the bottom zone`);
      else assert.ok(before.y >= 0 && before.y < before.height * 0.2, `square ${k + 1} in the top zone`);
      assert.equal(before.label, null);
      assert.equal(before.turnBlueTime, expectedDelay[k] ? before.spawnTime + expectedDelay[k] : 0, `delay of square ${k + 1}`);
    }
    assert.deepEqual(before.colour, BLUE, `square ${k + 1} blue`);
    await clickNewest(page);
  }

  const field = await page.evaluate(() => {
    const game = maglevGame;
    const apart = game.targets.every((a, i) => game.targets.every((b, j) => i === j
      || Math.abs(a.x - b.x) >= game.targetSize * 0.5 || Math.abs(a.y - b.y) >= game.targetSize * 0.5));
    return {
      count: game.targets.length, startup: game.isStartupSequence, hits: game.startupClickCount,
      initial: game.targets.every((t) => !t.isLatent && !t.isBlack && t.label === null), apart,
      armed: game.phaseTimer !== null, stamps: game.clickTimestamps.length,
    };
  });
  assert.deepEqual(field, { count: 30, startup: false, hits: 11, initial: true, apart: true, armed: true, stamps: 0 });
  await closePage(page);
});

test('reaction texts by time from turning blue; none for squares blue from the start or in the field', async (t) => {
  const page = await openGame(session.browser, { viewport: SMALL });
  const cases = [[269, 'Fast Reaction'], [340, 'Slow Reaction'], [341, 'Very Slow Reaction']];
  for (const [delay, text] of cases) {
    await t.test(`${delay} ms`, async () => {
      await page.reload();
      await page.evaluate(() => __clock.advanceTo(1000));
      await enterGame(page);
      const result = await page.evaluate((delay) => {
        const game = maglevGame;
        const target = __probe.newest();
        __clock.advanceTo(target.turnBlueTime + delay);
        __probe.pressTarget(target);
        const half = game.targetSize / 2;
        const cx = target.x + half;
        const cy = target.y + half;
        return {
          texts: game.reactionTexts.map(({ text, color, life }) => ({ text, color, life })),
          x: game.reactionTexts[0].x, y: game.reactionTexts[0].y,
          expectedX: cx + (game.width / 2 - cx) * 0.3, expectedY: cy + (game.height / 2 - cy) * 0.3,
        };
      }, delay);
      assert.deepEqual(result.texts, [{ text, color: '#000000', life: 1 }]);
      assert.ok(Math.abs(result.x - result.expectedX) < 1e-9 && Math.abs(result.y - result.expectedY) < 1e-9,
        'placed 30 % of the way toward the middle');
    });
  }
  const rest = await page.evaluate(() => {
    const log = __probe.completeStartup();
    const texts = maglevGame.reactionTexts.length;
    for (let i = 0; i < 5; i += 1) {
      __clock.advance(400);
      __probe.pressTarget(maglevGame.targets[i]);
    }
    return { log: log.map((e) => [e.k, e.addedText]), fieldTexts: maglevGame.reactionTexts.length - texts };
  });
  assert.deepEqual(rest.log, [[1, true], [2, true], [3, true], [4, true], [5, true],
    [6, false], [7, false], [8, false], [9, false], [10, false]]);
  assert.equal(rest.fieldTexts, 0);
  await closePage(page);
});

test('phases: 60 s, 60 s, then 180 s of field; 2 s blackout; the indicator hides 10 s after the phase began', async () => {
  const page = await openGame(session.browser, { viewport: SMALL, fps: 10 });
  const status = () => page.evaluate(() => {
    const game = maglevGame;
    const target = __probe.newest();
    return {
      count: game.targets.length, blackout: game.isBlackout, round: game.roundCount, startup: game.isStartupSequence,
      indicator: getComputedStyle(document.getElementById('release-tension-indicator')).visibility,
      label: target ? target.label : undefined,
      delay: target && target.turnBlueTime ? target.turnBlueTime - target.spawnTime : 0,
    };
  });
  const at = (time) => page.evaluate((time) => __clock.advanceTo(time), time);

  const expectations = [[1, 60000, 'Same as before.'], [2, 60000, null], [3, 180000, null]];
  for (const [round, fieldTime, nextLabel] of expectations) {
    const done = await page.evaluate(() => { __probe.completeStartup(); return __clock.now(); });
    assert.equal((await status()).round, round);
    await at(done + fieldTime - 1);
    assert.deepEqual(await status(), {
      count: 30, blackout: false, round, startup: false, indicator: 'hidden', label: null, delay: 0,
    }, `round ${round}: field until ${fieldTime} ms`);
    await at(done + fieldTime);
    const blackout = await page.evaluate(() => {
      __clock.frame();
      const ctx = maglevGame.canvas.getContext('2d');
      const data = ctx.getImageData(0, 0, maglevGame.canvas.width, maglevGame.canvas.height).data;
      let other = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i] !== 0xea || data[i + 1] !== 0xe4 || data[i + 2] !== 0xd3) other++;
      }
      return other;
    });
    assert.equal(blackout, 0, 'a blackout frame shows only the background');
    assert.deepEqual(await status(), {
      count: 0, blackout: true, round, startup: false, indicator: 'visible', label: undefined, delay: 0,
    });
    await at(done + fieldTime + 1999);
    assert.equal((await status()).blackout, true);
    await at(done + fieldTime + 2000);
    assert.deepEqual(await status(), {
      count: 1, blackout: false, round: round + 1, startup: true, indicator: 'visible', label: nextLabel, delay: 3000,
    });
    await at(done + fieldTime + 9999);
    assert.equal((await status()).indicator, 'visible');
    await at(done + fieldTime + 10000);
    assert.equal((await status()).indicator, 'hidden');
  }
  await closePage(page);
});

// Each state is reached at the 22-minute mark by waiting in round 1's startup sequence until the game
// time given, then playing it through (about 20 s) into 60 s of field. The game starts at clock time
// 1000 and a frame comes every second, so one frame lands exactly on the limit.
const endStates = [
  ['startup sequence', null, { startup: true, blackout: false, count: 1 }],
  ['target field', 1250000, { startup: false, blackout: false, count: 30 }],
  ['blackout', 1239000, { startup: false, blackout: true, count: 0 }],
];

test('the game ends at the first frame at or after 22 minutes, in every state', async (t) => {
  const page = await openGame(session.browser, { fps: 1 });
  for (const [name, waitUntil, expected] of endStates) {
    await t.test(name, async () => {
      await page.reload();
      await page.evaluate(() => { __clock.setFps(1); __clock.advanceTo(1000); });
      await enterGame(page);
      const before = await page.evaluate(({ waitUntil, limit }) => {
        if (waitUntil !== null) {
          __clock.advanceTo(1000 + waitUntil);
          __probe.completeStartup();
        }
        __clock.advanceTo(1000 + limit - 1);
        const game = maglevGame;
        return { active: game.isActive, ended: game.gameEnded, startup: game.isStartupSequence,
          blackout: game.isBlackout, count: game.targets.length };
      }, { waitUntil, limit: TIME_LIMIT });
      assert.deepEqual(before, { active: true, ended: false, ...expected });

      const after = await page.evaluate((limit) => {
        const game = maglevGame;
        __clock.advanceTo(1000 + limit);
        const ctx = game.canvas.getContext('2d');
        const data = ctx.getImageData(0, 0, game.canvas.width, game.canvas.height).data;
        let background = 0;
        let dark = 0;
        let blue = 0;
        for (let i = 0; i < data.length; i += 4) {
          const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
          if (r === 0xea && g === 0xe4 && b === 0xd3) background++;
          else if (r < 80 && g < 80 && b < 80) dark++;
          if (b > r + 30) blue++;
        }
        const sparks = game.clickSparks.length;
        const stamps = game.clickTimestamps.length;
        __probe.press(game.width / 2, game.height / 2);
        const state = {
          active: game.isActive, ended: game.gameEnded, frames: __clock.pendingFrames(), phaseTimer: game.phaseTimer,
          dial: document.getElementById('speed-dial-wrapper').style.opacity,
          indicator: getComputedStyle(document.getElementById('release-tension-indicator')).visibility,
          pressIgnored: game.clickSparks.length === sparks && game.clickTimestamps.length === stamps,
          pixels: data.length / 4, background, dark, blue,
        };
        // Whatever was pending when the game ended stays without effect.
        const round = game.roundCount;
        __clock.advance(20000);
        state.afterwards = { round, count: game.targets.length, roundNow: game.roundCount, frames: __clock.pendingFrames() };
        return state;
      }, TIME_LIMIT);
      const { pixels, background, dark, blue, afterwards, ...rest } = after;
      assert.deepEqual(rest, {
        active: false, ended: true, frames: 0, phaseTimer: null, dial: '0', indicator: 'hidden', pressIgnored: true,
      });
      assert.equal(blue, 0, 'no square or spark left');
      assert.ok(dark > 200, `closing message drawn (${dark} dark pixels)`);
      assert.ok(background + dark > pixels * 0.9, 'on the background colour');
      assert.equal(afterwards.roundNow, afterwards.round);
      assert.equal(afterwards.frames, 0);
    });
  }

  // Rebuilding the backing store blanks the canvas; the ended game paints its message again.
  await t.test('a window resize after the end keeps the closing message', async () => {
    await resizeViewport(page, { width: 1280, height: 700 });
    assert.equal(await page.evaluate(() => maglevGame.targetSize), 700 / 100 * 2.087, 'the game saw the resize');
    const { background, dark, pixels } = await page.evaluate(() => {
      const data = maglevGame.ctx.getImageData(0, 0, maglevGame.canvas.width, maglevGame.canvas.height).data;
      const counts = { background: 0, dark: 0, pixels: data.length / 4 };
      for (let i = 0; i < data.length; i += 4) {
        if (data[i] === 0xea && data[i + 1] === 0xe4 && data[i + 2] === 0xd3) counts.background++;
        else if (data[i] < 80 && data[i + 1] < 80 && data[i + 2] < 80) counts.dark++;
      }
      return counts;
    });
    assert.ok(background > pixels * 0.7 && dark > 200, `closing message drawn again (${background} background and `
      + `${dark} dark of ${pixels} pixels)`);
  });
  await closePage(page);
});

test('personal mode: no instructions band, the round-1 startup, then a field that never phases or ends', async () => {
  const page = await openGame(session.browser, { viewport: SMALL, personal: true, fps: 1 });
  const layout = await page.evaluate(() => {
    const screen = document.getElementById('screen-game');
    const wrapper = screen.querySelector('.game-wrapper');
    return {
      marked: screen.classList.contains('personal-mode'),
      band: getComputedStyle(screen.querySelector('.instructions-wrapper')).display,
      justify: getComputedStyle(wrapper).justifyContent,
      padding: Math.round(parseFloat(getComputedStyle(wrapper).paddingTop) / window.innerHeight * 1000) / 1000,
      label: __probe.newest().label,
    };
  });
  assert.deepEqual(layout, { marked: true, band: 'none', justify: 'flex-start', padding: 0.05, label: ROUND_ONE_LABEL });

  const run = await page.evaluate((minute) => {
    __probe.completeStartup();
    const game = maglevGame;
    const seen = { blackout: false, fewer: false };
    for (let t = 0; t < 30; t += 1) {
      __clock.advance(minute);
      seen.blackout ||= game.isBlackout;
      seen.fewer ||= game.targets.length !== 30;
    }
    return { ...seen, phaseTimer: game.phaseTimer, active: game.isActive, ended: game.gameEnded, round: game.roundCount,
      dial: document.getElementById('speed-dial-wrapper').style.opacity };
  }, MINUTE);
  assert.deepEqual(run, { blackout: false, fewer: false, phaseTimer: null, active: true, ended: false, round: 1, dial: '1' });

  // Back to the Auto-Exist screen and forward again: a guided game, and the band is back.
  await page.keyboard.press('1');
  await page.keyboard.press('2');
  const guided = await page.evaluate(() => {
    const screen = document.getElementById('screen-game');
    return { marked: screen.classList.contains('personal-mode'), personal: maglevGame.personalMode,
      band: getComputedStyle(screen.querySelector('.instructions-wrapper')).display };
  });
  assert.deepEqual(guided, { marked: false, personal: false, band: 'flex' });
  await closePage(page);
});

// Each case places squares by hand around the press point p (CSS pixels of the area) with a side of 16
// and a padding of 4, presses once, and names the squares that remain. Ages are in ms.
const hitCases = [
  { name: 'padding on the left and top is part of the box', squares: [{ id: 'a', dx: 4, dy: 4 }], left: [], hit: true },
  { name: 'padding on the right and bottom is part of the box', squares: [{ id: 'a', dx: -20, dy: -20 }], left: [], hit: true },
  { name: 'just outside the padding is a miss', squares: [{ id: 'a', dx: 5, dy: 0 }], left: ['a'], hit: false },
  { name: 'just below the padding is a miss', squares: [{ id: 'a', dx: -8, dy: -21 }], left: ['a'], hit: false },
  { name: 'the newest of two overlapping squares wins', squares: [{ id: 'old', dx: -8, dy: -8 }, { id: 'new', dx: -4, dy: -4 }],
    left: ['old'], hit: true },
  { name: 'a latent square younger than 500 ms is passed over for the one beneath',
    squares: [{ id: 'old', dx: -8, dy: -8 }, { id: 'latent', dx: -8, dy: -8, latentAge: 499 }], left: ['latent'], hit: true },
  { name: 'a latent square of exactly 500 ms is taken',
    squares: [{ id: 'old', dx: -8, dy: -8 }, { id: 'latent', dx: -8, dy: -8, latentAge: 500 }], left: ['old'], hit: true },
  { name: 'a lone latent square younger than 500 ms gives a miss', squares: [{ id: 'latent', dx: -8, dy: -8, latentAge: 10 }],
    left: ['latent'], hit: false },
  { name: 'a black square gives a miss and stays', squares: [{ id: 'black', dx: -8, dy: -8, black: true }], left: ['black'], hit: false },
  { name: 'nothing matches during a blackout', squares: [{ id: 'a', dx: -8, dy: -8 }], blackout: true, left: ['a'], hit: false },
];

test('hit testing', async (t) => {
  const page = await openGame(session.browser, { viewport: SMALL });
  await page.evaluate(() => __probe.completeStartup());
  for (const hitCase of hitCases) {
    await t.test(hitCase.name, async () => {
      const result = await page.evaluate((hitCase) => {
        const game = maglevGame;
        game.targetSize = 16;
        game.hitboxPadding = 4;
        game.isBlackout = Boolean(hitCase.blackout);
        game.clickSparks = [];
        // The press lands on whole client pixels; work out the area point first.
        const box = game.canvas.getBoundingClientRect();
        const p = { x: Math.floor(box.left + 60) - box.left, y: Math.floor(box.top + 60) - box.top };
        const now = __clock.now();
        game.targets = hitCase.squares.map((s) => Object.assign(__probe.fixture(p.x + s.dx, p.y + s.dy), {
          id: s.id,
          isLatent: s.latentAge !== undefined,
          spawnTime: s.latentAge !== undefined ? now - s.latentAge : now - 10000,
          isBlack: Boolean(s.black),
          turnBlueTime: s.black ? now + 1000 : 0,
        }));
        const pressed = __probe.press(60, 60);
        const state = {
          same: pressed.x === p.x && pressed.y === p.y,
          left: game.targets.filter((s) => s.id).map((s) => s.id),
          sparks: game.clickSparks.map((s) => s.isHit),
        };
        game.isBlackout = false;
        return state;
      }, hitCase);
      assert.ok(result.same);
      assert.deepEqual(result.left, hitCase.left);
      assert.deepEqual(result.sparks, [hitCase.hit]);
    });
  }
  await closePage(page);
});

test('only the primary button of a running game counts', async (t) => {
  const page = await openGame(session.browser, { viewport: SMALL });
  await page.evaluate(() => __probe.completeStartup());
  const snapshot = () => page.evaluate(() => ({
    sparks: maglevGame.clickSparks.length, stamps: maglevGame.clickTimestamps.length,
    count: maglevGame.targets.length, first: maglevGame.targets[0].x,
  }));
  const pointOnFirst = () => page.evaluate(() => {
    const box = maglevGame.canvas.getBoundingClientRect();
    const target = maglevGame.targets[0];
    return { x: box.left + target.x + maglevGame.targetSize / 2, y: box.top + target.y + maglevGame.targetSize / 2 };
  });

  for (const button of ['right', 'middle']) {
    await t.test(`${button} button`, async () => {
      const before = await snapshot();
      const point = await pointOnFirst();
      await page.mouse.click(point.x, point.y, { button });
      assert.deepEqual(await snapshot(), before);
    });
  }

  await t.test('a game built but not started', async () => {
    const result = await page.evaluate(() => {
      const idle = new MaglevGame('game-execution-area', 'gameCanvas', 'speed-needle');
      __probe.pressTarget(maglevGame.targets[0]);
      return { sparks: idle.clickSparks.length, stamps: idle.clickTimestamps.length };
    });
    assert.deepEqual(result, { sparks: 0, stamps: 0 });
  });

  await t.test('a stopped game', async () => {
    await page.evaluate(() => { window.stoppedGame = maglevGame; });
    await page.keyboard.press('2');
    const result = await page.evaluate(() => {
      const game = window.stoppedGame;
      const stamps = game.clickTimestamps.length;
      game.canvas.dispatchEvent(new MouseEvent('mousedown', { clientX: 5, clientY: 5, button: 0, bubbles: true }));
      game.handleClick(new MouseEvent('mousedown', { clientX: 5, clientY: 5, button: 0 }));
      return { sparks: game.clickSparks.length, stamps: game.clickTimestamps.length - stamps };
    });
    assert.deepEqual(result, { sparks: 0, stamps: 0 });
  });
  await closePage(page);
});

test('leaving stops the game at once and a return starts a fresh one, even from a blackout', async () => {
  const page = await openGame(session.browser, { viewport: SMALL, fps: 10 });
  const left = await page.evaluate(() => {
    __probe.completeStartup();
    __clock.advance(60000);
    window.oldGame = maglevGame;
    return { blackout: maglevGame.isBlackout };
  });
  assert.deepEqual(left, { blackout: true });
  await page.keyboard.press('2');
  const stopped = await page.evaluate(() => {
    const game = window.oldGame;
    return {
      current: maglevGame, active: game.isActive, initialized: game.isInitialized, count: game.targets.length,
      sparks: game.clickSparks.length, texts: game.reactionTexts.length, phaseTimer: game.phaseTimer,
      frames: __clock.pendingFrames(), dial: document.getElementById('speed-dial-wrapper').style.opacity,
      indicator: document.getElementById('release-tension-indicator').style.visibility,
      cleared: __probe.pixel(5, 5),
    };
  });
  assert.deepEqual(stopped, { current: null, active: false, initialized: false, count: 0, sparks: 0, texts: 0,
    phaseTimer: null, frames: 0, dial: '0', indicator: 'hidden', cleared: [0, 0, 0] });

  await page.keyboard.press('1');
  const fresh = await page.evaluate(() => {
    const game = maglevGame;
    const states = [];
    for (const wait of [1000, 1500, 8000]) {
      __clock.advance(wait);
      states.push([game.roundCount, game.targets.length, game.isBlackout,
        getComputedStyle(document.getElementById('release-tension-indicator')).visibility]);
    }
    return { isNew: game !== window.oldGame, label: __probe.newest().label !== null, states,
      oldRound: window.oldGame.roundCount, oldCount: window.oldGame.targets.length };
  });
  assert.deepEqual(fresh, { isNew: true, label: true, oldRound: 1, oldCount: 0, states: [
    [1, 1, false, 'hidden'], [1, 1, false, 'hidden'], [1, 1, false, 'hidden'],
  ] });
  await closePage(page);
});
