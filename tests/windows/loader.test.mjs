// A program built with the WebView2 SDK, under Wine with a stand-in loader (fake_webview2_loader.cpp):
// every way the environment can fail ends with the one setup line and 101, and only a missing runtime
// shows the dialog. Runs only for a build given KELVARA_WEBVIEW2_SDK_DIR.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, registerRuntime, unregisterRuntime, failureLines, endPrograms } from './wine-program.mjs';

const FAKE_LOADER_DIR = process.env.KELVARA_FAKE_LOADER_DIR;
const NO_LOADER_DIR = process.env.KELVARA_NO_LOADER_DIR;
const skip = !FAKE_LOADER_DIR && 'built without the WebView2 SDK';

const cases = [
  { name: 'no WebView2Loader.dll beside the program', dir: NO_LOADER_DIR, fake: undefined, dialog: false,
    line: /^Failed to setup app: cannot load WebView2Loader\.dll: 0x8007007E/ },
  { name: 'the loader refuses at once', dir: FAKE_LOADER_DIR, fake: 'return 0x80070005', dialog: false,
    line: /^Failed to setup app: cannot create the WebView2 environment: 0x80070005/ },
  { name: 'the loader reports a failure later', dir: FAKE_LOADER_DIR, fake: 'complete 0x80004005', dialog: false,
    line: /^Failed to setup app: cannot create the WebView2 environment: 0x80004005/ },
  { name: 'the loader finds no runtime', dir: FAKE_LOADER_DIR, fake: 'return 0x80070002', dialog: true,
    line: /^Failed to setup app: could not find the WebView2 Runtime \(0x80070002\)$/ },
  { name: 'the loader completes without an environment', dir: FAKE_LOADER_DIR, fake: 'complete 0x0', dialog: false,
    line: /^Failed to setup app: cannot create the WebView2 environment: none given$/ },
];

for (const { name, dir, fake, dialog, line } of cases) {
  test(`${name}: 101 and one line${dialog ? ' after the dialog' : ', no dialog'}`, { skip, timeout: 120000 },
    async () => {
      await unregisterRuntime();
      await registerRuntime('user', '120.0.2210.91');
      const launched = launch(path.join(dir ?? '', 'kelvara-system.exe'), fake ? { KELVARA_FAKE_LOADER: fake } : {});
      try {
        const lines = await failureLines(launched, { dialog });
        assert.equal(lines.length, 1, lines.join('\n'));
        assert.match(lines[0], line);
      } finally {
        await endPrograms(launched);
        await unregisterRuntime();
      }
    });
}
