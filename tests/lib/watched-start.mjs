// The test build started on a rendering path of its choosing, with or without the fault that empties the GPU
// path's frames (tests/tools/empty_gl_frames.c, preloaded), its debug log read line by line as it comes: what
// the watch over the GPU path's first frames saw and decided. For the watch's test and its benchmark.
import path from 'node:path';
import { ROOT, AUTOMATION, launchProgram, waitFor } from './desktop.mjs';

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

// The test build (run without a driver: --automation alone) on `renderingPath` ('accelerated' or 'cpu'), in a
// fresh home (launchProgram). Resolves at once to { pid, lines: [{ text, at }], count(text), line(text),
// stderr(), stop() }; `at` is when the line arrived (Date.now()). GLib writes debug and info messages to
// standard output and flushes each.
export function launchWatched(x, { renderingPath, fault = false, program = AUTOMATION }) {
  const env = { G_MESSAGES_DEBUG: 'kelvara-system', KELVARA_RENDERING_PATH: renderingPath };
  if (fault) env.LD_PRELOAD = FAULT;
  const launched = launchProgram(x, { program, args: ['--automation'], env, stdout: true });
  const lines = [];
  let partial = '';
  launched.child.stdout.on('data', (chunk) => {
    const parts = (partial + chunk).split('\n');
    partial = parts.pop();
    for (const text of parts) lines.push({ text, at: Date.now() });
  });
  return {
    pid: launched.pid,
    lines,
    stderr: launched.stderr,
    count: (text) => lines.filter((line) => line.text.includes(text)).length,
    line: (text, { timeout = 60000 } = {}) => waitFor(() => lines.find((line) => line.text.includes(text)),
      { timeout, interval: 20, what: `"${text}" in the log` }),
    // Never throws; a home something may still write into is left where it is, and said so.
    stop: launched.stop,
  };
}
