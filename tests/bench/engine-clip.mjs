// What opening a clip costs the program's UI thread (which answers every request of the web view, each by
// decoding the whole clip) and whether it shows in the page's animation frames behind the overlay.
// In the real program through WebKitWebDriver, at 1920x1080. Not a test: prints a table.
//
// For each clip screen (5: the squares move behind the overlay; 7: the game runs behind it), `rounds` times:
// 3 s of frames with the overlay closed (the baseline), 3 s from the click that opens the overlay, the next
// 3 s of the clip playing, then a click that closes it. Over each window: the UI thread's CPU time (from /proc, 10 ms ticks) and the
// frame intervals. A last pass with strace on the UI thread counts the requests each opening makes.
//   flock /tmp/kelvara-bench.lock node tests/bench/engine-clip.mjs [rounds, default 10]
import os from 'node:os';
import { setTimeout as sleep } from 'node:timers/promises';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { startEngine, waitFor } from '../lib/webdriver.mjs';
import { goTo, clickOn, videoState } from '../lib/steps.mjs';
import { readStat } from '../lib/desktop.mjs';
import { startFrames, stopFrames, summarise } from '../lib/frames.mjs';

const rounds = Number(process.argv[2] ?? 10);
const WINDOW_MS = 3000;

// CPU time of one thread in ms (user + system).
function threadCpu(pid, tid = pid) {
  const { fields } = readStat(`/proc/${pid}/task/${tid}/stat`);
  return (Number(fields[11]) + Number(fields[12])) * 10;
}

const screens = [
  { step: 5, screen: '#screen-exist', clip: 'exist.mp4' },
  { step: 7, screen: '#screen-game', clip: 'game-play.mp4' },
];

async function window3s(engine, action) {
  const cpu = threadCpu(engine.pid);
  await startFrames(engine);
  await action();
  await sleep(WINDOW_MS);
  const intervals = await stopFrames(engine);
  return { cpu: threadCpu(engine.pid) - cpu, intervals };
}

// In the page: how many of the clip's frames were decoded and how many of them dropped so far.
function playbackQuality() {
  const quality = document.getElementById('demo-video').getVideoPlaybackQuality();
  return { totalVideoFrames: quality.totalVideoFrames, droppedVideoFrames: quality.droppedVideoFrames };
}

const row = (label, cpu, s) => `| ${label} | ${(cpu / rounds).toFixed(0)} ms | ${s.frames} | ${s.median} / ${s.p99} / ${s.max} ms | ${(s.over20 * 100).toFixed(1)} % |`;

const engine = await startEngine({ width: 1920, height: 1080 });
try {
  console.log(`load before: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  console.log('| screen, window | UI thread CPU per 3 s | frames | interval median / p99 / max | over 20 ms |');
  console.log('|---|---|---|---|---|');
  for (const { step, screen, clip } of screens) {
    await goTo(engine, step);
    const windows = { closed: { cpu: 0, intervals: [] }, opening: { cpu: 0, intervals: [] }, playing: { cpu: 0, intervals: [] } };
    const add = (name, { cpu, intervals }) => {
      windows[name].cpu += cpu;
      windows[name].intervals.push(...intervals);
    };
    const longest = [];
    const shown = { total: 0, dropped: 0 };
    for (let round = 0; round < rounds; round++) {
      add('closed', await window3s(engine, async () => {}));
      const open = await window3s(engine, () => clickOn(engine, `${screen} .demo-btn`));
      add('opening', open);
      longest.push(Math.max(...open.intervals));
      const before = await engine.run(playbackQuality);
      add('playing', await window3s(engine, async () => {}));
      const after = await engine.run(playbackQuality);
      shown.total += after.totalVideoFrames - before.totalVideoFrames;
      shown.dropped += after.droppedVideoFrames - before.droppedVideoFrames;
      const state = await videoState(engine);
      if (state.error || state.src !== clip || state.time <= 0) throw new Error(`clip not playing: ${JSON.stringify(state)}`);
      await engine.click(960, 540);
      await waitFor(async () => (await videoState(engine)).overlay === 'none', { timeout: 10000, what: 'the overlay to close' });
    }
    console.log(row(`${step} (${clip}), overlay closed`, windows.closed.cpu, summarise(windows.closed.intervals)));
    console.log(row(`${step} (${clip}), 0-3 s after the opening click`, windows.opening.cpu, summarise(windows.opening.intervals)));
    console.log(row(`${step} (${clip}), 3-6 s, playing`, windows.playing.cpu, summarise(windows.playing.intervals)));
    console.log(`|  | longest interval of each opening: ${longest.join(', ')} ms | | | |`);
    console.log(`|  | the clip itself, 3-6 s: ${shown.total} frames decoded, ${shown.dropped} dropped `
      + `(${((shown.dropped / shown.total) * 100).toFixed(0)} %), ${(shown.total - shown.dropped) / (rounds * 3)} shown a second | | | |`);
  }

  // Requests per opening, read off the UI thread's socket reads (strace slows that thread: not timed).
  const trace = `${engine.home.home}/strace.txt`;
  const strace = spawn('strace', ['-p', String(engine.pid), '-e', 'trace=read,recvfrom,recvmsg', '-s', '400', '-o', trace],
    { stdio: 'ignore' });
  await sleep(1000);
  for (const { step, screen } of screens) {
    await goTo(engine, step);
    await clickOn(engine, `${screen} .demo-btn`);
    await waitFor(async () => (await videoState(engine)).time > 2, { timeout: 60000, what: 'two seconds of the clip' });
    await engine.click(960, 540);
  }
  // The shortest clip through its loop: does starting over ask again?
  await goTo(engine, 8);
  await clickOn(engine, '#screen-conclusion .demo-btn');
  let wrapped = false;
  await waitFor(async () => {
    const { time } = await videoState(engine);
    wrapped = wrapped || time < 1;
    return wrapped && time > 2;
  }, { timeout: 120000, interval: 250, what: 'the clip to start over' });
  await engine.click(960, 540);
  strace.kill('SIGINT');
  await new Promise((resolve) => { strace.once('exit', resolve); });
  // The origin server looks at a request's first line (MSG_PEEK) before libsoup reads it: one request, two reads.
  const reads = readFileSync(trace, 'utf8').split('\n').filter((line) => !line.includes('MSG_PEEK')).join('\n');
  const requests = [...reads.matchAll(/GET http:\/\/kelvara\.localhost\/(\S+\.mp4) HTTP\/1\.1\\r\\n(?:[^"]*?Range: (bytes=[0-9-]*))?/g)]
    .map(([, file, range]) => `${file} ${range ?? '(whole file)'}`);
  console.log(`\nrequests while exist.mp4 and game-play.mp4 played their first 2 s, then desktop-smooth.mp4 `
    + `(14.3 s) played on into its second round:\n  ${requests.join('\n  ')}`);
  console.log(`load after: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
} finally {
  await engine.stop();
}
