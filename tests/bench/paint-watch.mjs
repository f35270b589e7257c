// The watch over the GPU path's first frames, in the test build under Xvfb (no window manager): per start, the
// time from the page's load to the watch's verdict, each snapshot's cost on the main thread, and whether it
// switched; for the GPU path without and with the fault that empties its frames, and the CPU path. Not a test:
// prints medians. Runs alternate between the cases so that the machine's load falls on all of them alike.
//   node tests/bench/paint-watch.mjs [runs] [WIDTHxHEIGHT...]
import { readFileSync } from 'node:fs';
import { startX } from '../lib/desktop.mjs';
import { launchWatched, loggedAt, LOG } from '../lib/watched-start.mjs';

const runs = Number(process.argv[2] ?? 10);
const sizes = (process.argv.length > 3 ? process.argv.slice(3) : ['1920x1080', '3840x2160'])
  .map((size) => size.split('x').map(Number));
const cases = [
  { name: 'GPU path', renderingPath: 'accelerated', fault: false, verdict: LOG.painted },
  { name: 'GPU path, frames emptied', renderingPath: 'accelerated', fault: true, verdict: LOG.switched },
  { name: 'CPU path', renderingPath: 'cpu', fault: false, verdict: LOG.notWatched },
];

const median = (values) => {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const range = (values) => (values.length ? `${median(values).toFixed(1)} (${Math.min(...values).toFixed(1)}-` +
  `${Math.max(...values).toFixed(1)})` : '-');
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

const rows = [];
for (const [width, height] of sizes) {
  const x = await startX({ wm: false, width, height });
  const results = cases.map(() => ({ verdictMs: [], snapshotMs: [], looks: [], reloadMs: [], switched: 0, starts: 0 }));
  try {
    for (let run = 0; run < runs; run++) {
      for (const [i, c] of cases.entries()) {
        const program = launchWatched(x, c);
        try {
          const loaded = loggedAt((await program.line(LOG.loaded)).text);
          const verdict = loggedAt((await program.line(c.verdict)).text);
          const looks = program.lines.filter(({ text }) => text.includes(LOG.look));
          const r = results[i];
          r.starts++;
          r.verdictMs.push(verdict - loaded);
          r.looks.push(looks.length);
          for (const { text } of looks) r.snapshotMs.push(Number(/\(snapshot ([\d.]+) ms\)/.exec(text)[1]));
          r.switched += program.count(LOG.switched);
          if (c.fault) r.reloadMs.push(loggedAt((await program.line(LOG.reloaded)).text) - verdict);
          process.stderr.write(`${width}x${height} ${run} ${c.name}: verdict ${verdict - loaded} ms, ${looks.length} looks\n`);
        } finally {
          await program.stop();
        }
      }
    }
  } finally {
    await x.stop();
  }
  for (const [i, c] of cases.entries()) rows.push({ size: `${width}x${height}`, name: c.name, ...results[i] });
}

console.log(`${runs} starts of each case at each size, Xvfb without a window manager, load average ${loadAverage()}`);
console.log('| screen | case | load to verdict, ms: median (min-max) | looks per start | snapshot on the main thread, ms: ' +
  'median (min-max) | starts that switched | switch to the page loaded again, ms |');
console.log('|---|---|---|---|---|---|---|');
for (const r of rows) {
  console.log(`| ${r.size} | ${r.name} | ${range(r.verdictMs)} | ${median(r.looks)} | ${range(r.snapshotMs)} | ` +
    `${r.switched} of ${r.starts} | ${range(r.reloadMs)} |`);
}
