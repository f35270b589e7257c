// The long storm: random keys and clicks into the real program, checked as in storm.test.mjs, with progress
// and the totals printed. Not a test (it takes about 20 minutes for 10,000 actions).
//   node tools/storm.mjs [actions, default 10000] [seed]
import os from 'node:os';
import { startEngine } from '../tests/lib/webdriver.mjs';
import { runStorm } from '../tests/webdriver/storm.mjs';

const count = Number(process.argv[2] ?? 10000);
const seed = Number(process.argv[3] ?? Date.now() % 1e9);
const engine = await startEngine({ width: 1280, height: 800 });
const started = Date.now();
try {
  console.log(`storm of ${count} actions, seed ${seed}, load ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  const totals = await runStorm(engine, {
    count, batch: 100, seed,
    log: (sent, step) => { if (sent % 1000 === 0) console.log(`${sent} actions, screen ${step}, ${((Date.now() - started) / 1000).toFixed(0)} s`); },
  });
  if (totals.checkedKeys !== totals.keys) throw new Error(`${totals.keys} keys sent, ${totals.checkedKeys} reached the page`);
  console.log(`passed: ${totals.keys} keys (each checked against the rules), ${totals.clicks} clicks, `
    + `${count / 100} batches checked; screen after each batch: ${totals.screens.join(' ')}; `
    + `${((Date.now() - started) / 1000).toFixed(0)} s, load ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
} finally {
  await engine.stop();
}
