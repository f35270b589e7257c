// Frame pacing of the game's target field in the real program (the automation build, WebKitGTK), not a test:
// prints one table row per case. Each case starts the program full screen on its own X server at the
// given size, enters a guided game, forces the field of 30 squares and presses squares about every 300 ms
// through WebDriver pointer actions while the page records the start time of every animation frame.
//   node tests/bench/engine-pacing.mjs [seconds, default 10] [case ...]
//   a case is WIDTHxHEIGHT:PATH with PATH cpu or accelerated (WebKit's default, GL), for example 3840x2160:cpu;
//   default: 1920x1080, 2560x1440 and 3840x2160 on the CPU path, 1920x1080 and 3840x2160 accelerated.
// KELVARA_SYSTEM_AUTOMATION names another build of the program (an older one, to compare).
// Press to frame: from the press's event time to the start of the first frame after its handler ran,
// the frame that draws the press's spark.
// CPU and page faults per frame of the program (UI), its web process and the X server: what a frame costs
// where, less bent by other load on the machine than the times are.
import os from 'node:os';
import { setTimeout as sleep } from 'node:timers/promises';
import { startEngine } from '../lib/webdriver.mjs';
import { readStat } from '../lib/desktop.mjs';
import { percentile, summarise } from '../lib/frames.mjs';

const numbers = process.argv.slice(2).filter((arg) => /^\d+$/.test(arg));
const seconds = Number(numbers[0] ?? 10);
const given = process.argv.slice(2).filter((arg) => arg.includes(':'));
const cases = (given.length ? given
  : ['1920x1080:cpu', '2560x1440:cpu', '3840x2160:cpu', '1920x1080:accelerated', '3840x2160:accelerated'])
  .map((text) => {
    const [size, path] = text.split(':');
    const [width, height] = size.split('x').map(Number);
    return { width, height, path };
  });

const TICKS_PER_SECOND = 100;  // USER_HZ on Linux
const PRESS_EVERY = 300;


// CPU ticks and minor page faults of a process so far.
function usage(pid) {
  try {
    const { fields } = readStat(`/proc/${pid}/stat`);
    return { ticks: Number(fields[11]) + Number(fields[12]), faults: Number(fields[7]) };
  } catch {
    return { ticks: 0, faults: 0 };
  }
}

// The processes a frame passes through: the program (UI), its web process, the X server.
function framePath(engine) {
  const web = engine.processes().find(({ name }) => name.startsWith('WebKitWebProces'));
  return { ui: engine.pid, web: web?.pid, x: engine.display.children[0].pid };
}

function usageOf(pids) {
  return Object.fromEntries(Object.entries(pids).map(([role, pid]) => [role, usage(pid)]));
}

// In the page: the guided game forced into its field of 30 squares, and a recorder of frame start times and
// of each press's event time against the start of the first frame after it.
function prepare() {
  const game = maglevGame;
  game.isStartupSequence = false;
  game.targets = [];
  for (let i = 0; i < game.activeTargetCount; i += 1) game.targets.push(game.createTarget(true));
  const record = { frames: [], presses: [], pending: null, recording: false };
  window.kelvaraPacing = record;
  // Capture on the document: this runs just before the game's own handler on the canvas, in the same task.
  document.addEventListener('mousedown', (event) => {
    if (record.recording) record.pending = event.timeStamp;
  }, true);
  const frame = (time) => {
    if (record.recording) {
      record.frames.push(time);
      if (record.pending !== null) {
        record.presses.push(time - record.pending);
        record.pending = null;
      }
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// In the page: the viewport centre of a random square that can be hit now (shown, past its appearing).
function pickSquare() {
  const game = maglevGame;
  const now = performance.now();
  const shown = game.targets.filter((t) => !t.isLatent || now - t.spawnTime >= game.blankPeriod);
  const target = shown[Math.floor(Math.random() * shown.length)] ?? game.targets[0];
  const box = game.canvas.getBoundingClientRect();
  return { x: box.left + target.x + game.targetSize / 2, y: box.top + target.y + game.targetSize / 2 };
}

async function measure({ width, height, path }) {
  const engine = await startEngine({ width, height, env: { KELVARA_RENDERING_PATH: path } });
  try {
    await engine.press('2', '0');
    const state = await engine.run(() => ({ step: currentStep, game: Boolean(maglevGame) }));
    if (state.step !== 7 || !state.game) throw new Error(`not in the game: ${JSON.stringify(state)}`);
    await engine.run(prepare);
    await sleep(2000);  // the squares' appearing, the first frames

    const pids = framePath(engine);
    const before = usageOf(pids);
    await engine.run(() => { kelvaraPacing.recording = true; });
    const end = Date.now() + seconds * 1000;
    let presses = 0;
    while (Date.now() < end) {
      const next = Date.now() + PRESS_EVERY;
      const point = await engine.run(pickSquare);
      await engine.click(point.x, point.y);
      presses += 1;
      await sleep(Math.max(0, Math.min(next, end) - Date.now()));
    }
    const result = await engine.run(() => {
      kelvaraPacing.recording = false;
      return { frames: kelvaraPacing.frames, presses: kelvaraPacing.presses, squares: maglevGame.targets.length,
        dpr: window.devicePixelRatio, viewport: [innerWidth, innerHeight] };
    });
    const after = usageOf(pids);
    const errors = await engine.pageErrors();
    if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);

    const intervals = result.frames.slice(1).map((t, i) => t - result.frames[i]);
    const { frames, fps, median, p99, over20, max } = summarise(intervals);
    return {
      width, height, path, presses, viewport: result.viewport, fps, median, p99, over20, longest: max,
      pressToFrame: percentile(result.presses, 0.5),
      pressesSeen: result.presses.length,
      cpuPerFrame: Object.fromEntries(Object.keys(pids).map((role) => [role,
        ((after[role].ticks - before[role].ticks) * 1000) / TICKS_PER_SECOND / frames])),
      faultsPerFrame: Object.fromEntries(Object.keys(pids).map((role) => [role,
        (after[role].faults - before[role].faults) / frames])),
    };
  } finally {
    await engine.stop();
  }
}

const load = () => os.loadavg().map((v) => v.toFixed(2)).join(' ');
console.log(`program: ${process.env.KELVARA_SYSTEM_AUTOMATION ?? 'build/kelvara-system-automation'}; `
  + `${seconds} s of frames per case; load average at start ${load()}`);
console.log('| screen | rendering | frames/s | interval median / p99 | over 20 ms | longest '
  + '| press to next frame, median (presses) | CPU ms per frame: UI / web / X | page faults per frame: UI / web / X |');
console.log('|---|---|---|---|---|---|---|---|---|');
for (const c of cases) {
  const r = await measure(c);
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`| ${r.width}x${r.height} | ${r.path} | ${r.fps.toFixed(1)} | ${r.median.toFixed(1)} / ${r.p99.toFixed(1)} ms `
    + `| ${(r.over20 * 100).toFixed(1)} % | ${ms(r.longest)} | ${ms(r.pressToFrame)} (${r.pressesSeen} of ${r.presses}) `
    + `| ${Object.values(r.cpuPerFrame).map((v) => v.toFixed(1)).join(' / ')} `
    + `| ${Object.values(r.faultsPerFrame).map((v) => v.toFixed(0)).join(' / ')} |`);
}
console.log(`load average at end ${load()}`);
