// Script time per frame of the game's `render` in Chromium at 1920x1080, device-pixel ratios 1 and 2,
// with 30 squares, sparks and reaction texts on the canvas, against an empty animation-frame loop on the
// same page; also the first frames of a game (one square and the round-1 label, the heaviest text).
// Not a test: prints a table. The figures come from Chromium's own trace (each frame's
// FireAnimationFrame: wall time and thread time), since the page's clock is coarsened to 100 us.
// Drawing text makes the canvas bring the page's style up to date first; the page's pulsing key hints
// leave it out of date at every frame, so that recalculation, which the frame would do next anyway,
// is also shown apart.
//   node tests/bench/game-render.mjs [frames per run, default 600]
import os from 'node:os';
import { startSession, openPage } from '../lib/chromium.mjs';

const frames = Number(process.argv[2] ?? 600);

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length - 1) * p))];
};

// In the page: a running guided game forced into its field of 30, with sparks and reaction texts kept
// alive by a timer (outside the measured callback), as a user pressing about three times a second.
function prepareGame() {
  const game = maglevGame;
  game.isStartupSequence = false;
  game.targets = [];
  for (let i = 0; i < game.activeTargetCount; i += 1) game.targets.push(game.createTarget(true));
  setInterval(() => {
    if (game.clickSparks.filter((s) => s.isHit).length < 2) game.addSpark(Math.random() * game.width, Math.random() * game.height, true);
    if (game.clickSparks.filter((s) => !s.isHit).length < 1) game.addSpark(Math.random() * game.width, Math.random() * game.height, false);
    if (game.reactionTexts.length < 2) {
      game.reactionTexts.push({ text: 'Slow Reaction', color: '#000000', x: game.width / 2, y: game.height / 2, life: 1.0 });
    }
  }, 100);
}

// In the page: the baseline, a loop that only asks for the next frame (the game is not running).
function startEmptyLoop() {
  const loop = () => requestAnimationFrame(loop);
  requestAnimationFrame(loop);
}

function waitFrames(count) {
  return new Promise((resolve) => {
    let seen = 0;
    const tick = () => (++seen >= count ? resolve() : requestAnimationFrame(tick));
    requestAnimationFrame(tick);
  });
}

async function measure(browser, deviceScaleFactor, kind) {
  const page = await openPage(browser, { viewport: { width: 1920, height: 1080 }, deviceScaleFactor });
  if (kind !== 'empty') {
    await page.keyboard.press('2');
    await page.keyboard.press('0');
    if (kind === 'render') await page.evaluate(prepareGame);
  } else {
    await page.evaluate(startEmptyLoop);
  }
  await page.evaluate(waitFrames, 60);
  await browser.startTracing(page, { categories: ['devtools.timeline'] });
  // Waiting on the Node side keeps every traced animation-frame callback the one being measured.
  await new Promise((resolve) => { setTimeout(resolve, frames * 1000 / 60); });
  const trace = JSON.parse((await browser.stopTracing()).toString());
  const state = kind !== 'empty'
    ? await page.evaluate(() => ({ targets: maglevGame.targets.length, sparks: maglevGame.clickSparks.length,
      texts: maglevGame.reactionTexts.length, size: `${maglevGame.width}x${maglevGame.height}`, dpr: maglevGame.dpr }))
    : null;
  await page.closeContext();
  const events = trace.traceEvents.filter((e) => e.ph === 'X');
  const fired = events.filter((e) => e.name === 'FireAnimationFrame');
  const styleInside = (frame, field) => events
    .filter((e) => e.name === 'UpdateLayoutTree' && e.tid === frame.tid && e.ts >= frame.ts && e.ts < frame.ts + frame.dur)
    .reduce((sum, e) => sum + (e[field] ?? e.dur), 0);
  const walls = fired.map((e) => e.dur / 1000);
  const threads = fired.map((e) => (e.tdur ?? e.dur) / 1000);
  const styles = fired.map((e) => styleInside(e, 'tdur') / 1000);
  const withoutStyle = fired.map((e, i) => threads[i] - styles[i]);
  return {
    kind, deviceScaleFactor, frames: walls.length, state,
    wall: [percentile(walls, 0.5), percentile(walls, 0.99)],
    thread: [percentile(threads, 0.5), percentile(threads, 0.99)],
    style: [percentile(styles, 0.5), percentile(styles, 0.99)],
    withoutStyle: [percentile(withoutStyle, 0.5), percentile(withoutStyle, 0.99)],
  };
}

const session = await startSession();
try {
  const results = [];
  for (const deviceScaleFactor of [1, 2]) {
    for (const kind of ['empty', 'render', 'label']) results.push(await measure(session.browser, deviceScaleFactor, kind));
  }
  const ms = (pair) => pair.map((v) => v.toFixed(3)).join(' / ');
  console.log(`load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')}, ${os.cpus().length} cores; `
    + 'each cell: median / 99th percentile in ms per frame');
  console.log('| ratio | loop | frames | wall time | thread time | of which forced style update | thread time without it |');
  console.log('|---|---|---|---|---|---|---|');
  for (const r of results) {
    console.log(`| ${r.deviceScaleFactor} | ${r.kind} | ${r.frames} | ${ms(r.wall)} | ${ms(r.thread)} | ${ms(r.style)} | `
      + `${ms(r.withoutStyle)} |`);
  }
  for (const r of results.filter((x) => x.state)) {
    console.log(`ratio ${r.deviceScaleFactor}: game area ${r.state.size} CSS px, ${r.state.targets} squares, `
      + `${r.state.sparks} sparks, ${r.state.texts} reaction texts at the end (${r.kind})`);
  }
} finally {
  await session.close();
}
