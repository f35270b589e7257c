// The program's descriptors over whole sessions in the real program (the automation build under
// WebKitWebDriver, Xvfb 1280x800 with openbox). Not a test: prints what it saw.
//
//   flock /tmp/kelvara-bench.lock node tests/bench/engine-descriptors.mjs [sessions, default 5]
//
// Each session: every screen in turn with each of its clips played and closed, a calibration drag, the game's
// first square pressed, then a fresh page. The count is sampled every 250 ms; "settled" is the count once it
// has held still for six seconds (WebKit's memory monitor opens its files a few seconds after start-up, and
// the origin server closes connections the web view opened ahead of need after its idle time).
import os from 'node:os';
import { startEngine } from '../lib/webdriver.mjs';
import { descriptors, settledDescriptors } from '../lib/desktop.mjs';
import { boxOf, goTo, playAndCloseClip, pressFirstBlueSquare } from '../lib/steps.mjs';

const sessions = Number(process.argv[2] ?? 5);

const engine = await startEngine({ width: 1280, height: 800 });
try {
  const pid = engine.pid;
  const start = await settledDescriptors(pid, { timeout: 120000 });
  console.log(`load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}; after start-up ${start}`);
  const began = Date.now();
  for (let session = 1; session <= sessions; session++) {
    let low = Infinity;
    let high = 0;
    const sampler = setInterval(() => {
      const now = descriptors(pid);
      [low, high] = [Math.min(low, now), Math.max(high, now)];
    }, 250);
    for (const [step, screen] of [[5, '#screen-exist'], [6, '#screen-auto-exist'], [7, '#screen-game'],
      [8, '#screen-conclusion']]) {
      await goTo(engine, step);
      await playAndCloseClip(engine, screen);
    }
    await goTo(engine, 2);
    const logo = await boxOf(engine, '#logo');
    const from = { x: logo.x + logo.width / 2, y: logo.y + logo.height / 2 };
    await engine.drag(from, Array.from({ length: 10 }, (_, i) => from.x + 40 * (i + 1)));
    await pressFirstBlueSquare(engine);
    await engine.reload();
    clearInterval(sampler);
    const end = await settledDescriptors(pid, { timeout: 120000 });
    console.log(`session ${session} (${((Date.now() - began) / 60000).toFixed(1)} min in): during ${low} to ${high}, `
      + `settled ${end}; load average ${os.loadavg()[0].toFixed(2)}`);
  }
} finally {
  await engine.stop();
}
