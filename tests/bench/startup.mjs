// Start-up and memory of the program against the smallest WebKitGTK window showing the same page from a
// file, in Xvfb with openbox. Not a test: prints medians. Runs alternate between the candidates so that
// the machine's load falls on all of them alike; each candidate keeps one profile over its runs, and its
// first run (a cold profile) is not counted.
//   node tests/bench/startup.mjs [runs] [extra candidates as name=path...]
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import path from 'node:path';
import { ROOT, PROGRAM, startX, makeHome } from '../lib/desktop.mjs';

const run = promisify(execFile);
const PROBE = path.join(ROOT, 'build/bench-startup-probe');
const MINIMAL = path.join(ROOT, 'build/bench-minimal-webview');
const PAGE = path.join(ROOT, 'page/index.html');
const SETTLE_MS = 3000;

const runs = Number(process.argv[2] ?? 7);
const candidates = [
  { name: 'kelvara-system', command: [PROGRAM] },
  { name: 'minimal window, default acceleration', command: [MINIMAL, PAGE] },
  { name: 'minimal window, acceleration never', command: [MINIMAL, PAGE, 'never'] },
  ...process.argv.slice(3).map((spec) => {
    const [name, program] = spec.split('=');
    return { name, command: [program] };
  }),
].map((candidate) => ({ ...candidate, home: makeHome(), results: [] }));

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const x = await startX({ wm: true, width: 1280, height: 800 });
try {
  for (let round = 0; round <= runs; round++) {
    for (const candidate of candidates) {
      const { stdout } = await run(PROBE, [String(SETTLE_MS), ...candidate.command],
        { env: { ...x.env, ...candidate.home.env } });
      const figures = Object.fromEntries(stdout.trim().split(' ').map((pair) => pair.split('=')).map(([k, v]) => [k, Number(v)]));
      if (round > 0) candidate.results.push(figures);
      process.stderr.write(`${round} ${candidate.name}: ${stdout}`);
    }
  }
} finally {
  await x.stop();
  for (const candidate of candidates) candidate.home.remove();
}

const { stdout: load } = await run('cat', ['/proc/loadavg']);
console.log(`${runs} runs each (after one uncounted run), Xvfb 1280x800 with openbox, load average ${load.split(' ').slice(0, 3).join(' ')}`);
console.log('| candidate | launch to painted page, median (min-max) | host RSS | all processes RSS | all processes PSS |');
console.log('|---|---|---|---|---|');
for (const { name, results } of candidates) {
  const paint = results.map((r) => r.paint_ms);
  const mb = (key) => `${(median(results.map((r) => r[key])) / 1024).toFixed(0)} MB`;
  console.log(`| ${name} | ${median(paint)} ms (${Math.min(...paint)}-${Math.max(...paint)}) | ${mb('host_rss_kb')} | ` +
    `${mb('total_rss_kb')} (${results[0].processes} processes) | ${mb('total_pss_kb')} |`);
}
