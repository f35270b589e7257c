// The program's watch over the GPU path's first frames, in a real X server: a GPU path that paints nothing
// ends on the CPU path with the page shown, said once in the log; a healthy start on either path never switches.
// This machine has no GPU, so the GPU path is the test build's to force (KELVARA_RENDERING_PATH); the test
// build runs without a driver here, and its window is the program's own. The blank GPU path is made on purpose
// by a fault preloaded into the web process (tests/tools/empty_gl_frames.c).
//
// KELVARA_WATCHDOG_STARTS sets how many healthy starts each path gets (3 unless told: more by hand).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startX, findWindow, screenshot, waitFor, groupMembers } from '../lib/desktop.mjs';
import { launchWatched as launch, loggedAt, LOG } from '../lib/watched-start.mjs';

const STARTS = Number(process.env.KELVARA_WATCHDOG_STARTS ?? 3);
const THEME = [0x4b, 0x39, 0x96];  // the page's bar, on every screen
// The watch's last look, after the load.
const WATCH_MS = 2000;

function showsPage(shot) {
  let count = 0;
  for (let i = 0; i < shot.data.length; i += 3) {
    if (shot.data[i] === THEME[0] && shot.data[i + 1] === THEME[1] && shot.data[i + 2] === THEME[2]) count++;
  }
  return count / (shot.data.length / 3) > 0.02;
}

// The web processes the program started (its process group's), by their name as the kernel keeps it.
function webProcesses(group) {
  return groupMembers(group).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;  // ended while we looked
    }
  });
}

// The time the first screenshot that shows the page was started.
async function pageOnScreen(x) {
  return waitFor(async () => {
    const started = Date.now();
    return showsPage(await screenshot(x)) && started;
  }, { timeout: 60000, interval: 50, what: 'the page on the screen' });
}

for (const { width, height, wm } of [{ width: 1920, height: 1080, wm: true }, { width: 3840, height: 2160, wm: false }]) {
  describe(`at ${width}x${height}${wm ? '' : ' without a window manager'}`, { timeout: 600000 }, () => {
    let x;
    before(async () => { x = await startX({ wm, width, height }); });
    after(async () => { await x?.stop(); });

    it('shows the page on the CPU path when the GPU path paints nothing, and says so once', async (t) => {
      const program = launch(x, { renderingPath: 'accelerated', fault: true });
      try {
        await findWindow(x, program.pid, { timeout: 60000 });
        const loaded = await program.line(LOG.loaded);
        const shown = await pageOnScreen(x);
        const switched = await program.line(LOG.switched);
        // Its whole time, never less: a busy machine only runs the looks later.
        const watched = loggedAt(switched.text) - loggedAt(loaded.text);
        assert.ok(watched >= WATCH_MS - 5, `the switch ${watched} ms after the load`);  // (log times are whole ms)
        // How soon the page follows is a speed, measured by tests/bench/paint-watch.mjs and not asserted here: on
        // a quiet machine within a second of the switch, on a busy one (the page loaded and drawn again) later.
        t.diagnostic(`page on the screen ${shown - loaded.at} ms after the load, ${shown - switched.at} ms after the ` +
          `switch; the watch took ${watched} ms`);
        // The fault left every look empty: four of them, none after the switch.
        assert.equal(program.lines.filter(({ text }) => text.includes(LOG.look) && text.includes(': nothing (')).length, 4);
        assert.equal(program.count(LOG.look), 4);
        // Nothing more to decide: the new view's load is the moment a watch would start again, and it logs that
        // load after deciding not to; by then the line is still there once and no look came after the four.
        await program.line(LOG.reloaded);
        assert.equal(program.count(LOG.switched), 1, program.lines.map((line) => line.text).join('\n'));
        assert.equal(program.count('watching the'), 1);
        assert.equal(program.count(LOG.look), 4);
        assert.ok(showsPage(await screenshot(x)), 'the page stays on the screen');
        // The blank view went, and its web process with it: the new view's is the only one left.
        await waitFor(() => webProcesses(program.pid).length === 1, { timeout: 30000, what: 'one web process left' });
        assert.equal(program.stderr(), '');
      } finally {
        await program.stop();
      }
    });

    it(`never switches a healthy start on the GPU path (${STARTS} starts)`, async () => {
      for (let start = 0; start < STARTS; start++) {
        const program = launch(x, { renderingPath: 'accelerated', fault: false });
        try {
          await program.line(LOG.painted);
          assert.equal(program.count(LOG.switched), 0, `start ${start + 1}`);
          await pageOnScreen(x);
        } finally {
          await program.stop();
        }
      }
    });

    it(`watches nothing on the CPU path, which the fault leaves as it is (${STARTS} starts)`, async () => {
      for (let start = 0; start < STARTS; start++) {
        const program = launch(x, { renderingPath: 'cpu', fault: true });
        try {
          await program.line(LOG.notWatched);
          await pageOnScreen(x);
          assert.equal(program.count(LOG.switched), 0, `start ${start + 1}`);
          assert.equal(program.count(LOG.look), 0, `start ${start + 1}`);
        } finally {
          await program.stop();
        }
      }
    });
  });
}
