// The test build started on a rendering path of its choosing, with or without the fault that empties the GPU
// path's frames (tests/tools/empty_gl_frames.c, preloaded), its debug log read line by line as it comes: what
// the watch over the GPU path's first frames saw and decided. For the watch's test and its benchmark.
import path from 'node:path';
import { ROOT, makeHome, spawnGroup, stopChild, waitFor } from './desktop.mjs';

export const AUTOMATION = process.env.KELVARA_SYSTEM_AUTOMATION ?? path.join(ROOT, 'build/kelvara-system-automation');
export const FAULT = process.env.KELVARA_EMPTY_GL_FRAMES ?? path.join(ROOT, 'build/libkelvara-empty-gl-frames.so');

// What the program logs (G_MESSAGES_DEBUG): the load, each look at the view, the verdict.
export const LOG = {
  loaded: 'the page loaded;',
  look: 'look at the view',
  painted: 'the accelerated path painted the page',
  switched: 'rendering path: cpu (the GPU path painted nothing)',
  reloaded: 'the page loaded again on the cpu path',
  notWatched: 'the cpu path is not watched',
};

// GLib's time of a log line ("...-DEBUG: 22:55:05.183: ..."), in ms since midnight.
export function loggedAt(text) {
  const match = /: (\d\d):(\d\d):(\d\d)\.(\d{3}): /.exec(text);
  if (!match) return null;
  const [h, m, s, ms] = match.slice(1).map(Number);
  return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

// The test build (run without a driver: --automation alone) on `renderingPath` ('accelerated' or 'cpu').
// Resolves at once to { pid, lines: [{ text, at }], count(text), line(text), stderr(), stop() }; `at` is when
// the line arrived (Date.now()). GLib writes debug and info messages to standard output and flushes each.
export function launchWatched(x, { renderingPath, fault = false, program = AUTOMATION }) {
  const home = makeHome();
  const env = { ...x.env, ...home.env, G_MESSAGES_DEBUG: 'kelvara-system', KELVARA_RENDERING_PATH: renderingPath };
  if (fault) env.LD_PRELOAD = FAULT;
  const child = spawnGroup(program, ['--automation'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.unref();
  const lines = [];
  let partial = '';
  child.stdout.on('data', (chunk) => {
    const parts = (partial + chunk).split('\n');
    partial = parts.pop();
    for (const text of parts) lines.push({ text, at: Date.now() });
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  return {
    pid: child.pid,
    lines,
    stderr: () => stderr,
    count: (text) => lines.filter((line) => line.text.includes(text)).length,
    line: (text, { timeout = 60000 } = {}) => waitFor(() => lines.find((line) => line.text.includes(text)),
      { timeout, interval: 20, what: `"${text}" in the log` }),
    // Never throws; a home something may still write into is left where it is, and said so.
    async stop() {
      try {
        await stopChild(child);
        home.remove();
      } catch (error) {
        process.emitWarning(`${error.message}; ${home.home} is left as it is`);
      }
    },
  };
}
