// kelvara-system.exe under Wine, in the session's own X server (tests/windows/wine-session.sh): the
// window, the missing-runtime dialog and the start of a build without the web view. Wine has no WebView2
// runtime, so nothing after the environment can be run here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { promisify } from 'node:util';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor, windowGeometry, TITLE } from '../e2e/harness.mjs';

const run = promisify(execFile);
const SESSION = process.env.KELVARA_WINE_SESSION;
const PROGRAM = process.env.KELVARA_SYSTEM_EXE;
const FAKE_VIEW_PROGRAM = process.env.KELVARA_SYSTEM_FAKE_VIEW_EXE;
const SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), 'wine-session.sh');
const SCREEN = { x: 0, y: 0, width: 1280, height: 800 };
const x = { env: { PATH: process.env.PATH, DISPLAY: `:${readFileSync(path.join(SESSION, 'display'), 'utf8').trim()}` } };

const RUNTIME_KEY = 'Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';
// Where the runtime's installers register it: for the user, and for the machine in the 32-bit view.
const REGISTRATIONS = {
  user: { key: `HKCU\\Software\\${RUNTIME_KEY}`, view: [] },
  machine: { key: `HKLM\\SOFTWARE\\${RUNTIME_KEY}`, view: ['/reg:32'] },
};

function wine(...args) {
  return run(SCRIPT, ['run', SESSION, ...args], { env: process.env });
}

async function unregisterRuntime() {
  for (const { key, view } of Object.values(REGISTRATIONS)) {
    await wine('reg', 'delete', key, '/f', ...view).catch(() => {});
  }
}

async function registerRuntime(where, version) {
  const { key, view } = REGISTRATIONS[where];
  await wine('reg', 'add', key, '/v', 'pv', '/t', 'REG_SZ', '/d', version, '/f', ...view);
}

// Starts the program in the session; `exited` resolves to { code, stderr }.
function launch(program) {
  const child = spawn(SCRIPT, ['run', SESSION, program], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve({ code, stderr })));
  return { child, exited, done: false };
}

// The program's own lines (a Windows program ends its lines with CRLF): Wine's X11 driver adds lines
// about the input focus of an X server without a window manager.
function programLines(stderr) {
  return stderr.split(/\r?\n/).filter((line) => line && !line.startsWith('XGetInputFocus returned'));
}

// Presses Return on the dialog until it is gone: a key that arrives before the dialog takes input is lost.
async function pressOk(launched, dialog) {
  let ended = false;
  launched.exited.then(() => { ended = true; });
  await waitFor(async () => {
    if (ended || !(await windowsNamed('Error') ?? []).includes(dialog)) return true;
    await run('xdotool', ['key', '--window', dialog, 'Return'], { env: x.env }).catch(() => {});
    return false;
  }, { timeout: 30000, interval: 500, what: 'the dialog to close' });
}

// The visible windows of that exact name; null when there is none (so waitFor goes on waiting).
async function windowsNamed(name) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${name}$`], { env: x.env })
    .catch(() => ({ stdout: '' }));
  const ids = stdout.split('\n').filter(Boolean);
  return ids.length ? ids : null;
}

// A test that failed half-way leaves no program behind for the next one: the session's wineserver ends
// every Windows process of the prefix.
async function endPrograms(launched) {
  let ended = false;
  launched.exited.then(() => { ended = true; });
  await new Promise((resolve) => setImmediate(resolve));
  if (!ended) await run(SCRIPT, ['end-programs', SESSION]);
}

async function xprop(id, property) {
  return (await run('xprop', ['-id', id, property], { env: x.env })).stdout.trim();
}

// Waits for the process to end on its own, and watches meanwhile for a window of that name.
async function exitWatching(launched, name, timeout = 60000) {
  let seen = false;
  let result;
  launched.exited.then((r) => { result = r; });
  await waitFor(async () => {
    if (await windowsNamed(name)) seen = true;
    return result;
  }, { timeout, what: 'the program to end' });
  return { ...result, seen };
}

test('with no runtime: the window covers the screen, the Error dialog shows, OK ends it with 101 and one line',
  { timeout: 120000 }, async () => {
    await unregisterRuntime();
    const launched = launch(PROGRAM);
    try {
      const [dialog] = await waitFor(() => windowsNamed('Error'), { timeout: 60000, what: 'the Error dialog' });
      const [window] = await waitFor(() => windowsNamed(TITLE), { what: 'the main window behind the dialog' });
      assert.deepEqual(await windowGeometry(x, window), SCREEN);
      // Owned by no window: no transient-for hint ties it to the main window.
      assert.match(await xprop(dialog, 'WM_TRANSIENT_FOR'), /not found/);
      const text = await run('xdotool', ['getwindowname', dialog], { env: x.env });
      assert.equal(text.stdout.trim(), 'Error');

      // Return presses the one button. (Wine ignores Escape on a dialog without a Cancel button; on
      // Windows, Escape closes it like OK.)
      await pressOk(launched, dialog);
      const { code, stderr } = await launched.exited;
      assert.equal(code, 101);
      assert.deepEqual(programLines(stderr), ['Failed to setup app: could not find the WebView2 Runtime']);
    } finally {
      await endPrograms(launched);
    }
  });

for (const { name, where, version, dialog } of [
  { name: 'registered for the user', where: 'user', version: '120.0.2210.91', dialog: false },
  { name: 'registered for the machine', where: 'machine', version: '120.0.2210.91', dialog: false },
  { name: 'registered as uninstalled (0.0.0.0)', where: 'user', version: '0.0.0.0', dialog: true },
]) {
  test(`runtime ${name}: the build without a web view ${dialog ? 'shows the dialog' : 'ends with its line and no dialog'}`,
    { timeout: 120000 }, async () => {
      await unregisterRuntime();
      await registerRuntime(where, version);
      const launched = launch(PROGRAM);
      try {
        if (dialog) {
          const [id] = await waitFor(() => windowsNamed('Error'), { timeout: 60000, what: 'the Error dialog' });
          await pressOk(launched, id);
        }
        const { code, stderr, seen } = await exitWatching(launched, 'Error');
        assert.equal(code, 101);
        if (!dialog) assert.equal(seen, false, 'no dialog is shown');
        assert.deepEqual(programLines(stderr), [dialog
          ? 'Failed to setup app: could not find the WebView2 Runtime'
          : 'Failed to setup app: built without WebView2 support']);
      } finally {
        await endPrograms(launched);
        await unregisterRuntime();
      }
    });
}

// The window's own life, with a view that shows nothing (Wine has no runtime to show a page).
for (const close of ['Alt+F4', 'a close request (as from the taskbar)']) {
  test(`the window is titled, covers the screen, and ${close} ends the program with 0 at once`,
    { timeout: 120000 }, async () => {
      await unregisterRuntime();
      await registerRuntime('user', '120.0.2210.91');
      const launched = launch(FAKE_VIEW_PROGRAM);
      try {
        const [window] = await waitFor(() => windowsNamed(TITLE), { timeout: 60000, what: 'the main window' });
        assert.deepEqual(await windowGeometry(x, window), SCREEN);
        assert.equal((await run('xdotool', ['getwindowname', window], { env: x.env })).stdout.trim(), TITLE);
        if (close === 'Alt+F4') {
          await run('xdotool', ['key', 'alt+F4'], { env: x.env });
        } else {
          // taskkill without /f asks politely: WM_CLOSE to the program's top-level windows.
          await wine('taskkill', '/im', path.basename(FAKE_VIEW_PROGRAM));
        }
        const { code, stderr } = await launched.exited;
        assert.equal(code, 0);
        assert.deepEqual(programLines(stderr), []);
      } finally {
        await endPrograms(launched);
        await unregisterRuntime();
      }
    });
}
