// Memory of all the program's processes (the program, its network and web processes), in the real program
// through WebKitWebDriver at 1920x1080. Not a test: prints one line per sample and a summary. Private memory
// (pages no other process maps) is the figure to watch for growth; the proportional share also moves when
// other programs on the machine map the same libraries.
//
//   game:    a whole guided game played at real time (22 minutes): the driver presses a shown blue square
//            about three times a second, as a player would; a sample every minute and one after the end.
//   overlay: 100 openings and closings of the clips, cycling through the four clip screens; each opening
//            plays 2 s of its clip; a sample every 10 openings and one a minute after the last.
//
//   flock /tmp/kelvara-bench.lock node tests/bench/engine-memory.mjs game|overlay [openings, default 100]
import os from 'node:os';
import { setTimeout as sleep } from 'node:timers/promises';
import { startEngine, memoryOf, waitFor } from '../lib/webdriver.mjs';
import { goTo, clickOn, videoState } from '../lib/steps.mjs';

const mode = process.argv[2];
const openings = Number(process.argv[3] ?? 100);
if (!['game', 'overlay'].includes(mode)) throw new Error('usage: engine-memory.mjs game|overlay [openings]');
const mb = (kb) => (kb / 1024).toFixed(1);
const load = () => os.loadavg().map((l) => l.toFixed(2)).join(' ');

const engine = await startEngine({ width: 1920, height: 1080 });
const started = Date.now();
const samples = [];

function sample(label, extra = '') {
  const processes = engine.processes().map(({ pid, name }) => ({ name, ...memoryOf([pid]) }));
  const total = engine.memory();
  samples.push({ label, ...total });
  const each = processes.map(({ name, uss }) => `${name} ${mb(uss)}`).join(', ');
  console.log(`${label.padEnd(14)} ${((Date.now() - started) / 60000).toFixed(1).padStart(5)} min  RSS ${mb(total.rss)} MB  `
    + `PSS ${mb(total.pss)} MB  private ${mb(total.uss)} MB (${each})  ${extra}  load ${load()}`);
}

// In the page: where the game stands, and the centre of one square a player would press now (a blue one,
// shown, past its blank time), in viewport pixels.
function gameState() {
  const game = maglevGame;
  const now = performance.now();
  const box = game.canvas.getBoundingClientRect();
  const pressable = game.isBlackout ? [] : game.targets.filter((t) => !t.isBlack
    && !(t.isLatent && now - t.spawnTime < game.blankPeriod + game.bloomDuration));
  const target = pressable.length ? pressable[Math.floor(Math.random() * pressable.length)] : null;
  return {
    ended: game.gameEnded,
    round: game.roundCount,
    elapsed: now - game.gameStartTime,
    counts: `round ${game.roundCount}, ${game.targets.length} squares, ${game.clickSparks.length} sparks, `
      + `${game.reactionTexts.length} texts, ${game.clickTimestamps.length} press times`,
    at: target && { x: box.left + target.x + game.targetSize / 2, y: box.top + target.y + game.targetSize / 2 },
  };
}

try {
  console.log(`${mode}: load ${load()}`);
  if (mode === 'game') {
    await goTo(engine, 6);
    await engine.press('2');
    sample('game start');
    let nextSample = Date.now() + 60000;
    let presses = 0;
    let state = await engine.run(gameState);
    while (!state.ended) {
      const turn = Date.now();
      if (state.at) {
        await engine.click(state.at.x, state.at.y);
        presses += 1;
      }
      if (Date.now() >= nextSample) {
        sample(`minute ${Math.round((Date.now() - started) / 60000)}`, `${state.counts}, ${presses} presses`);
        nextSample += 60000;
      }
      await sleep(Math.max(0, 330 - (Date.now() - turn)));
      state = await engine.run(gameState);
    }
    await sleep(5000);
    sample('game over', `${state.counts}, ${presses} presses, game time ${(state.elapsed / 60000).toFixed(2)} min`);
  } else {
    // Screens 5, 6, 7 and 8 in turn with key 2, then back to 5 with key 1 three times.
    const clips = [[5, '#screen-exist'], [6, '#screen-auto-exist'], [7, '#screen-game'], [8, '#screen-conclusion']];
    await goTo(engine, 5);
    sample('before');
    for (let i = 0; i < openings; i++) {
      const [step, screen] = clips[i % clips.length];
      if (i > 0) await engine.press(...(step === 5 ? ['1', '1', '1'] : ['2']));
      if ((await engine.run(() => currentStep)) !== step) throw new Error(`not on screen ${step}`);
      await clickOn(engine, `${screen} .demo-btn`);
      await waitFor(async () => {
        const video = await videoState(engine);
        if (video.error) throw new Error(`media error ${video.error}`);
        return video.time > 2;
      }, { timeout: 60000, what: 'two seconds of the clip' });
      await engine.click(960, 540);
      await waitFor(async () => (await videoState(engine)).overlay === 'none', { timeout: 10000, what: 'closing' });
      if ((i + 1) % 10 === 0 || i === 0) sample(`opening ${i + 1}`);
    }
    await sleep(60000);
    sample('a minute later');
  }
  const first = samples[0];
  const last = samples[samples.length - 1];
  const peak = samples.reduce((a, b) => (b.uss > a.uss ? b : a));
  console.log(`private first ${mb(first.uss)} MB, peak ${mb(peak.uss)} MB (${peak.label}), last ${mb(last.uss)} MB; `
    + `PSS first ${mb(first.pss)} MB, last ${mb(last.pss)} MB; RSS first ${mb(first.rss)} MB, last ${mb(last.rss)} MB`);
  console.log(`page errors: ${JSON.stringify(await engine.pageErrors())}`);
} finally {
  await engine.stop();
}
