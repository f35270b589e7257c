// The window closed at every stage of the program's life under Wine, against the stand-in WebView2 runtime
// (tests/windows/standin/): before the view exists, while the runtime makes the environment or the controller,
// while the page loads, once it runs and while minimised. Each time the program ends with 0 and no line, takes
// the view down before its window, and gives back every object and handler; the runtime's answers still due
// are dropped with it. Also the calls it lives without, and where a fatal one is named. Runs only for a build
// with the web view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { runStandinToEnd } from './wine-program.mjs';

const STANDIN_DIR = process.env.KELVARA_STANDIN_DIR;
const skip = !STANDIN_DIR && 'built without the WebView2 SDK';

// Runs the program beside the stand-in with a scenario until it ends by itself:
// { code, lines (its stderr), calls (the stand-in's log) }.
async function runToEnd(scenario) {
  const dir = mkdtempSync(path.join(tmpdir(), 'kelvara-teardown-'));
  try {
    return await runStandinToEnd(dir, scenario);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const named = (calls, name) => calls.filter((c) => c.call === name);

// What the program may still call once the close is handled: the teardown, and what the stand-in logs of it.
const TEARDOWN = new Set(['remove', 'ICoreWebView2Controller::Close', 'destroyed', 'view window', 'debug output', 'end']);

// `held`: the runtime's step that has not come when the program ends (dropped with the library); `controller`:
// whether a controller was made; `after`: calls of the program's own setup that may follow a close it handles
// in the middle of it.
const stages = [
  { stage: 'start', what: 'before the view exists', held: 1, controller: false,
    after: ['CreateCoreWebView2EnvironmentWithOptions'] },
  // The stand-in writes the line of the call it closes in when that call returns.
  { stage: 'creating-environment', what: 'while the environment is being made', held: 1, controller: false,
    after: ['CreateCoreWebView2EnvironmentWithOptions'] },
  { stage: 'creating-controller', what: 'while the controller is being made', held: 1, controller: false },
  { stage: 'loading', what: 'while the page loads', held: 1, controller: true },
  { stage: 'running', what: 'once the page is up', held: 0, controller: true },
  { stage: 'minimised', what: 'while minimised', held: 0, controller: true },
];

for (const { stage, what, held, controller, after = [] } of stages) {
  test(`closed ${what}: 0 and no line, the view closed before its window, everything given back`,
    { skip, timeout: 120000 }, async () => {
      const { code, lines, calls } = await runToEnd(`close-at-${stage}`);
      assert.equal(code, 0, lines.join('\n'));
      assert.deepEqual(lines, []);

      const closing = calls.findIndex((c) => c.call === 'closing the program');
      assert.ok(closing >= 0, 'the stand-in closed the window');
      assert.equal(calls[closing].stage, stage);
      assert.equal(calls[closing].windowFound, true);
      // Nothing goes on after the close but the teardown: no later step of the setup, no resize, focus or
      // visibility change reaching a view that is being taken down.
      const afterwards = calls.slice(closing + 1).map((c) => c.call).filter((c) => !TEARDOWN.has(c));
      assert.deepEqual(afterwards, after);

      const [end] = named(calls, 'end');
      assert.ok(end, 'the stand-in was unloaded');
      assert.equal(end.unloading, true, 'the program released the loader while it still ran');
      assert.equal(end.pending, held);
      assert.deepEqual(end.objects.filter((o) => o.references !== 1), []);
      assert.equal(end.subscriptions, 0);
      assert.equal(end.controllerMade, controller);
      assert.equal(end.controllerClosed, controller);
      assert.equal(named(calls, 'remove').length, named(calls, 'add').length);

      // The view's own window went when the program closed the controller, its parent still up, and not with
      // the parent as that was destroyed.
      const closes = named(calls, 'ICoreWebView2Controller::Close');
      const destroyed = calls.filter((c) => c.call === 'view window' && c.destroyed);
      assert.deepEqual(closes.map((c) => c.parentVisible), controller ? [true] : []);
      assert.deepEqual(destroyed.map((c) => c.parentVisible), controller ? [true] : []);
      if (controller) assert.ok(calls.indexOf(destroyed[0]) > calls.indexOf(closes[0]));
      if (stage === 'minimised') {
        assert.deepEqual(named(calls, 'view').map(({ step, minimized, viewVisible }) => ({ step, minimized, viewVisible })),
          [{ step: 'minimised', minimized: true, viewVisible: false }]);
      }
    });
}

test('a resize and a focus change the view fails to follow: the program goes on, ends with 0 and no line, and each failure is in the debugger\'s output with its call, code and place',
  { skip, timeout: 120000 }, async () => {
    const { code, lines, calls } = await runToEnd('calls-fail');
    assert.equal(code, 0, lines.join('\n'));
    assert.deepEqual(lines, []);
    assert.ok(calls.some((c) => c.call === 'closing the program'), 'it ran until it was closed');
    const output = [...new Set(named(calls, 'debug output').map((c) => c.text))];
    const place = String.raw` at webview\.cpp:\d+$`;
    for (const line of [
      new RegExp(String.raw`^cannot fit the web view to the window: 0x8000FFFF( \(.*\))? in ICoreWebView2Controller::put_Bounds${place}`),
      new RegExp(String.raw`^cannot give the web view the keyboard: 0x80004004( \(.*\))? in ICoreWebView2Controller::MoveFocus${place}`),
    ]) {
      assert.ok(output.some((text) => line.test(text)), `${line} in ${JSON.stringify(output)}`);
    }
    assert.deepEqual(output.filter((text) => !/^cannot (fit the web view|give the web view the keyboard)/.test(text)), []);
  });

// A fatal failure's one line names the call that failed and where the program made it, after the code.
for (const { scenario, line } of [
  { scenario: 'environment-refused', line: /^Failed to setup app: cannot create the WebView2 environment: 0x80070005 \(.*\) in CreateCoreWebView2EnvironmentWithOptions at webview\.cpp:\d+$/ },
  { scenario: 'controller-fails', line: /^Failed to setup app: cannot create the web view: 0x80004005 \(.*\) in ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke at webview\.cpp:\d+$/ },
  { scenario: 'response-fails', line: /^An error occurred while running the application: cannot build a response: 0x8007000E \(.*\) in ICoreWebView2Environment::CreateWebResourceResponse at webview\.cpp:\d+$/ },
]) {
  test(`failure ${scenario}: its line names the call and the place`, { skip, timeout: 120000 }, async () => {
    const { code, lines } = await runToEnd(scenario);
    assert.equal(code, 101);
    assert.equal(lines.length, 1, lines.join('\n'));
    assert.match(lines[0], line);
  });
}
