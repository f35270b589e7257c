// What a browser does that the program must not: reload the page (back to the welcome screen mid-game),
// print, find, or write a download to disk; and the test build, unlike the program, writes no profile either. Keys go through the X server (xdotool), as a user's do, so GTK's
// and WebKit's own key handling sees them; WebKitGTK binds none of these keys itself, and these tests keep it so.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { promisify } from 'node:util';
import path from 'node:path';
import { PATIENCE, startEngine, waitFor } from '../lib/webdriver.mjs';
import { goTo } from '../lib/steps.mjs';

const run = promisify(execFile);

function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    return entry.isDirectory() ? filesUnder(full) : [full];
  });
}

describe('browser keys and downloads', { timeout: 300000 }, () => {
  let engine;
  const xdotool = async (...args) => (await run('xdotool', args, { env: engine.display.env })).stdout.trim();
  const windows = async () => (await xdotool('search', '--all', '--onlyvisible', '--pid', String(engine.pid), '--name', '.*')
    .catch(() => '')).split('\n').filter(Boolean).length;

  before(async () => { engine = await startEngine({ width: 1280, height: 800 }); });
  after(async () => { await engine?.stop(); });

  it('neither reloads, prints nor finds on a browser\'s keys', async () => {
    await goTo(engine, 2);
    await engine.run(() => { window.kelvaraMarker = 'this page'; });
    const shown = await windows();
    for (const key of ['F5', 'ctrl+r', 'ctrl+shift+r', 'ctrl+F5', 'ctrl+p', 'ctrl+shift+p', 'ctrl+f', 'F3', 'ctrl+g',
      'ctrl+s', 'ctrl+o', 'alt+Left', 'alt+Home', 'BackSpace']) {
      await xdotool('key', key);
    }
    // The keys reached the page: the next one, 1, goes back a screen, in the same page, with no window added.
    await xdotool('key', '1');
    const after = await waitFor(async () => {
      const state = await engine.run(() => ({ step: currentStep, marker: window.kelvaraMarker ?? null }));
      return state.step !== 2 && state;
    }, { timeout: PATIENCE, what: 'key 1 to reach the page' });
    assert.deepEqual(after, { step: 1, marker: 'this page' });
    assert.equal(await windows(), shown, 'no print dialog, find bar window or second window');
  });

  it('writes no download to disk', async () => {
    const before = new Set(filesUnder(engine.home.home));
    await engine.run(() => {
      const link = document.createElement('a');
      link.href = 'exist.mp4';
      link.download = 'exist.mp4';
      document.body.append(link);
      link.click();
      link.remove();
    });
    // Without the program's refusal WebKit would be writing the clip into the home folder by the time a later
    // request for the same file has come back whole through the same network process and origin server, and
    // the driver's next call has been through the program's main loop, where a download's file is chosen.
    const size = await engine.run(async () => (await (await fetch('exist.mp4', { cache: 'no-store' })).arrayBuffer())
      .byteLength);
    assert.ok(size > 0, 'the clip fetched again, whole');
    const added = filesUnder(engine.home.home).filter((file) => !before.has(file) && /exist|download/i.test(file));
    assert.deepEqual(added, []);
    assert.equal(await engine.run(() => currentStep), 1, 'the page is where it was');
  });

  it('keeps its website data in memory: no profile folders in the home', () => {
    // The shipped program's profile folders are named after the application id (tests/x11/program.test.mjs)
    // and made as it starts; by now the test build has loaded the page and fetched a clip twice.
    const profile = readdirSync(engine.home.home, { recursive: true }).filter((name) => name.includes('kelvarasystem'));
    assert.deepEqual(profile, []);
  });
});
