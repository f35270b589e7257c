// kelvara-system.exe under Wine, in the session's own X server (tests/windows/wine-session.sh): the
// window, the missing-runtime dialog and the start of a build without the web view. Wine has no WebView2
// runtime, so nothing after the environment can be run here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import path from 'node:path';
import { waitFor, windowGeometry, TITLE, ROOT } from '../lib/desktop.mjs';
import { SCREEN, x, wine, launch, programLines, pressOk, windowsNamed, endPrograms, xprop,
  failureLines, registerRuntime, unregisterRuntime } from './wine-program.mjs';

const run = promisify(execFile);
const PROGRAM = process.env.KELVARA_SYSTEM_EXE;
const FAKE_VIEW_PROGRAM = process.env.KELVARA_SYSTEM_FAKE_VIEW_EXE;
// A program built with the SDK goes on to the loader when the runtime is registered (loader.test.mjs).
const WITH_WEBVIEW2 = process.env.KELVARA_SYSTEM_WITH_WEBVIEW2 === '1';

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
    { timeout: 120000, skip: WITH_WEBVIEW2 && !dialog && 'built with the WebView2 SDK' }, async () => {
      await unregisterRuntime();
      await registerRuntime(where, version);
      const launched = launch(PROGRAM);
      try {
        assert.deepEqual(await failureLines(launched, { dialog }), [dialog
          ? 'Failed to setup app: could not find the WebView2 Runtime'
          : 'Failed to setup app: built without WebView2 support']);
      } finally {
        await endPrograms(launched);
        await unregisterRuntime();
      }
    });
}

// The icon Wine hands the X server for the window: width, height, then ARGB pixels.
async function windowIcon(window) {
  const { stdout } = await run('xprop', ['-id', window, '-notype', '-f', '_NET_WM_ICON', '32c', '_NET_WM_ICON'],
    { env: x.env });
  return stdout.slice(stdout.indexOf('=') + 1).split(',').map(Number);
}

// The 32x32 picture of the application icon in that form.
async function iconPixels() {
  const { stdout: rgba } = await run('convert', [path.join(ROOT, 'host/icons/32x32.png'), '-depth', '8', 'rgba:-'],
    { encoding: 'buffer' });
  const pixels = [];
  for (let i = 0; i < rgba.length; i += 4) pixels.push(((rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]) >>> 0);
  return [32, 32, ...pixels];
}

// The window's own life, with a view that shows nothing (Wine has no runtime to show a page).
for (const close of ['Alt+F4', 'a close request (as from the taskbar)']) {
  test(`the window is titled, has the icon, covers the screen, and ${close} ends the program with 0 at once`,
    { timeout: 120000 }, async () => {
      await unregisterRuntime();
      await registerRuntime('user', '120.0.2210.91');
      const launched = launch(FAKE_VIEW_PROGRAM);
      try {
        const [window] = await waitFor(() => windowsNamed(TITLE), { timeout: 60000, what: 'the main window' });
        assert.deepEqual(await windowGeometry(x, window), SCREEN);
        assert.equal((await run('xdotool', ['getwindowname', window], { env: x.env })).stdout.trim(), TITLE);
        assert.deepEqual(await windowIcon(window), await iconPixels());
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
