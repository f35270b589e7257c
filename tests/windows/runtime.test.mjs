// kelvara-system.exe under Wine against the stand-in WebView2 runtime (tests/windows/standin/): the whole
// host as it runs against the real runtime, from the environment to the teardown, read back from the
// stand-in's log of every call. Runs only for a build with the web view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { promisify } from 'node:util';
import path from 'node:path';
import { waitFor, windowGeometry, TITLE, ROOT } from '../lib/desktop.mjs';
import { SCREEN, x, launch, programLines, windowsNamed, endPrograms, failureLines, runStandinToEnd, startStandin,
  windowsPath } from './wine-program.mjs';

const run = promisify(execFile);
const STANDIN_DIR = process.env.KELVARA_STANDIN_DIR;
const NO_LOADER_DIR = process.env.KELVARA_NO_LOADER_DIR;
const skip = !STANDIN_DIR && 'built without the WebView2 SDK';
const ORIGIN = 'http://kelvara.localhost';
const PROFILE = 'com.orvane.kelvarasystem';
const BROWSER_ARGUMENTS =
  '--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required';

// The folders the tests make for the stand-in's log and answers go once every test of the file has run, passed
// or failed: each test ends its programs (endPrograms) before it ends, so nothing writes there any more.
const folders = [];
function temporaryFolder(prefix) {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  folders.push(dir);
  return dir;
}
after(() => {
  for (const dir of folders.splice(0)) rmSync(dir, { recursive: true, force: true });
});

// Starts the program beside the stand-in with a scenario; `log()` reads the calls so far.
const start = (scenario, env = {}) => startStandin(temporaryFolder('kelvara-standin-'), scenario, env);

// A 2 typed on the X server reaches the page in the view without a click; Alt+F4 then ends the program with 0
// and no line of its own.
async function typedKeyArrivesAndAltF4Ends(launched) {
  await run('xdotool', ['type', '2'], { env: x.env });
  await waitFor(() => launched.log().some((c) => c.call === 'view window' && c.char === '2'),
    { timeout: 20000, what: 'the key in the view' });
  await run('xdotool', ['key', 'alt+F4'], { env: x.env });
  const { code, stderr } = await launched.exited;
  assert.equal(code, 0);
  assert.deepEqual(programLines(stderr), []);
}

// Runs a scenario that ends by itself: { code, lines (the program's stderr), calls, dir }.
const runToEnd = (scenario, env = {}) => runStandinToEnd(temporaryFolder('kelvara-standin-'), scenario, env);

const named = (calls, name) => calls.filter((c) => c.call === name);
const indexOf = (calls, predicate) => calls.findIndex(predicate);

// One whole run with nothing to do once the page is up: the program closes its window when told.
let plain;
before(async () => { if (!skip) plain = await runToEnd(''); });

test('environment: the profile folder in local application data, exactly the two browser arguments, made on the window\'s thread in a single-threaded apartment',
  { skip }, () => {
    const [environment] = named(plain.calls, 'CreateCoreWebView2EnvironmentWithOptions');
    assert.equal(environment.userDataFolder, `${environment.localAppData}\\${PROFILE}`);
    assert.equal(environment.browserFolder, null);
    assert.equal(environment.arguments, BROWSER_ARGUMENTS);
    assert.equal(environment.apartment, 'single-threaded');
    const [controller] = named(plain.calls, 'ICoreWebView2Environment::CreateCoreWebView2Controller');
    // Every call, from the environment to the teardown, on the thread that owns the window.
    assert.deepEqual([...new Set(plain.calls.map((c) => c.thread))], [controller.parentThread]);
  });

test('order: settings, request filter and every event handler are in place before the navigation to the origin\'s root',
  { skip }, () => {
    const { calls } = plain;
    const navigate = indexOf(calls, (c) => c.call === 'ICoreWebView2::Navigate');
    assert.equal(calls[navigate].uri, `${ORIGIN}/`);
    assert.equal(named(calls, 'ICoreWebView2::Navigate').length, 1);
    const before = calls.slice(0, navigate);
    assert.ok(before.some((c) => c.call === 'ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled'));
    assert.ok(before.some((c) => c.call === 'ICoreWebView2::AddWebResourceRequestedFilter' && c.uri === `${ORIGIN}/*`));
    assert.deepEqual(before.filter((c) => c.call === 'add').map((c) => c.event).sort(), [
      'DownloadStarting', 'NavigationCompleted', 'NavigationStarting', 'NewWindowRequested', 'ProcessFailed',
      'WebResourceRequested']);
    assert.ok(before.some((c) => c.call === 'ICoreWebView2Controller::put_IsVisible' && c.value === true));
  });

test('settings: scripts on, developer tools, zoom, pinch zoom and the browser\'s keys off, context menus and everything else left alone',
  { skip }, () => {
    const puts = Object.fromEntries(plain.calls.filter((c) => /Settings\d*::put_/.test(c.call))
      .map((c) => [c.call.replace(/.*::put_/, ''), c.value]));
    assert.deepEqual(puts, { IsScriptEnabled: true, AreDevToolsEnabled: false, IsZoomControlEnabled: false,
      IsPinchZoomEnabled: false, AreBrowserAcceleratorKeysEnabled: false });
    assert.ok(plain.calls.some((c) => c.call === 'ICoreWebView2Controller4::put_AllowExternalDrop' && c.value === false));
    // The host uses nothing the runtime would not answer.
    assert.deepEqual(named(plain.calls, 'unimplemented'), []);
  });

test('lifetime: every object back to the runtime\'s own reference, every handler removed, the controller closed, 0',
  { skip }, () => {
    assert.equal(plain.code, 0);
    assert.deepEqual(plain.lines, []);
    const [end] = named(plain.calls, 'end');
    assert.ok(end, 'the stand-in was unloaded');
    assert.deepEqual(end.objects.filter((o) => o.references !== 1), []);
    assert.ok(end.objects.length >= 8, JSON.stringify(end.objects));
    assert.equal(end.subscriptions, 0);
    assert.equal(end.controllerClosed, true);
    assert.equal(end.pending, 0);
    assert.equal(named(plain.calls, 'remove').length, named(plain.calls, 'add').length);
  });

test('focus: moved into the view at start, again once the page has loaded and when the window is active again; a typed 2 arrives without a click',
  { skip, timeout: 120000 }, async () => {
    const launched = start('focus');
    try {
      await waitFor(() => launched.log().some((c) => c.call === 'focus' && c.step === 'program active again'),
        { timeout: 60000, what: 'the program to be active again' });
      const calls = launched.log();
      const moves = calls.map((c, i) => (c.call === 'ICoreWebView2Controller::MoveFocus' ? i : -1)).filter((i) => i >= 0);
      const navigate = indexOf(calls, (c) => c.call === 'ICoreWebView2::Navigate');
      const loaded = indexOf(calls, (c) => c.call === 'navigation completed');
      const away = indexOf(calls, (c) => c.call === 'focus' && c.step === 'another window active');
      assert.ok(moves.some((i) => i < navigate), 'before the navigation');
      assert.ok(moves.some((i) => i > loaded && i < away), 'once the page has loaded');
      assert.ok(moves.some((i) => i > away), 'when the window is active again');

      await typedKeyArrivesAndAltF4Ends(launched);
    } finally {
      await endPrograms(launched);
    }
  });

// Minimised, the view is told it is hidden, so the page stops drawing behind the taskbar; restored, it is
// shown again over the client area and has the keys. `steps` is the state the stand-in finds at each step.
for (const { scenario, when, steps } of [
  { scenario: 'minimise', when: 'once the page is up', steps: {
    start: { minimized: false, viewVisible: true },
    minimised: { minimized: true, viewVisible: false },
    restored: { minimized: false, viewVisible: true, viewFocused: true } } },
  { scenario: 'minimise-at-start', when: 'while the view is being made', steps: {
    start: { minimized: true, viewVisible: false },
    restored: { minimized: false, viewVisible: true, viewFocused: true } } },
]) {
  test(`minimise ${when}: the view hidden while minimised, shown and focused when restored; a typed 2 arrives`,
    { skip, timeout: 120000 }, async () => {
      const launched = start(scenario);
      try {
        await waitFor(() => launched.log().some((c) => c.call === 'view' && c.step === 'restored'),
          { timeout: 60000, what: 'the window to be restored' });
        const calls = launched.log();
        const seen = Object.fromEntries(named(calls, 'view').map(({ step, minimized, viewVisible, viewFocused }) =>
          [step, { minimized, viewVisible, ...(step === 'restored' && { viewFocused }) }]));
        assert.deepEqual(seen, steps);
        // Shown again before the focus moves into it, and at the size of the restored window.
        const shown = calls.findLastIndex((c) => c.call === 'ICoreWebView2Controller::put_IsVisible');
        assert.equal(calls[shown].value, true);
        assert.ok(calls.slice(shown).some((c) => c.call === 'ICoreWebView2Controller::MoveFocus' && c.reason === 0),
          'focus moved programmatically after the view was shown');
        assert.equal(named(calls, 'ICoreWebView2Controller::put_Bounds').at(-1).bounds.join(','),
          `0,0,${SCREEN.width},${SCREEN.height}`);

        await typedKeyArrivesAndAltF4Ends(launched);
      } finally {
        await endPrograms(launched);
      }
    });
}

test('placement: the view follows a resize, a display change and a scale change; the window stays over its monitor and takes no activation',
  { skip, timeout: 120000 }, async () => {
    const { code, lines, calls } = await runToEnd('placement');
    assert.equal(code, 0);
    assert.deepEqual(lines, []);
    const full = [SCREEN.x, SCREEN.y, SCREEN.width, SCREEN.height];
    const steps = Object.fromEntries(named(calls, 'placement').map((c) => [c.step, c]));
    assert.deepEqual(steps.start.window, full);
    assert.deepEqual(steps.resized.window, [100, 100, 740, 580]);
    for (const step of ['display changed', 'scale changed']) {
      assert.deepEqual(steps[step].window, full, step);
      assert.equal(steps[step].otherActive, true, `${step}: the other program stays active`);
    }
    assert.equal(steps['display changed while minimised'].minimized, true);
    assert.deepEqual(steps.restored.window, full, 'restored over the whole monitor');
    assert.equal(steps.restored.minimized, false);
    // The view's bounds after each step: the client area, which is the whole window.
    const bounds = named(calls, 'ICoreWebView2Controller::put_Bounds').map((c) => c.bounds.join(','));
    assert.ok(bounds.includes('0,0,640,480'), bounds.join(' '));
    assert.equal(bounds.at(-1), `0,0,${SCREEN.width},${SCREEN.height}`);
  });

// Every packaged file, the root, a range, a range past the end and an unknown path, asked through the
// request event and compared with the page folder byte for byte.
test('requests: every packaged file answered as the content server has it, 206 for a range, 416 past the end, the page for an unknown path',
  { skip, timeout: 180000 }, async () => {
    const src = path.join(ROOT, 'page');
    const file = (name) => readFileSync(path.join(src, name));
    const type = (name) => ({ html: 'text/html', png: 'image/png', mp4: 'video/mp4' })[name.split('.').pop()];
    const exist = file('exist.mp4');
    const cases = [
      ...readdirSync(src).sort().map((name) => ({ address: `${ORIGIN}/${name}`, status: 200, reason: 'OK',
        body: file(name), headers: [`Content-Type: ${type(name)}`] })),
      { address: `${ORIGIN}/`, status: 200, reason: 'OK', body: file('index.html'), headers: ['Content-Type: text/html'] },
      { address: `${ORIGIN}/missing-page`, status: 200, reason: 'OK', body: file('index.html'),
        headers: ['Content-Type: text/html'] },
      { address: `${ORIGIN}/exist.mp4`, range: 'bytes=100-1099', status: 206, reason: 'Partial Content',
        body: exist.subarray(100, 1100),
        headers: ['Content-Type: video/mp4', `Content-Range: bytes 100-1099/${exist.length}`] },
      { address: `${ORIGIN}/exist.mp4`, range: `bytes=${exist.length}-`, status: 416, reason: 'Range Not Satisfiable',
        body: Buffer.alloc(0), headers: [`Content-Range: bytes */${exist.length}`] },
    ];
    const dir = temporaryFolder('kelvara-requests-');
    const list = path.join(dir, 'requests.txt');
    writeFileSync(list, cases.map((c) => (c.range ? `${c.address}\t${c.range}` : c.address)).join('\n'));
    const { code, lines, calls } = await runToEnd('requests',
      { KELVARA_STANDIN_REQUESTS: windowsPath(list), KELVARA_STANDIN_BODIES: windowsPath(dir) });
    assert.equal(code, 0, lines.join('\n'));
    const answers = named(calls, 'answer');
    assert.equal(answers.length, cases.length);
    for (const [index, c] of cases.entries()) {
      const answer = answers[index];
      const what = `${c.address} ${c.range ?? ''}`;
      assert.equal(answer.status, c.status, what);
      assert.equal(answer.reason, c.reason, what);
      const [type, ...rest] = c.headers;
      const expected = c.status === 416 ? [`Access-Control-Allow-Origin: ${ORIGIN}`, type]
        : [type, `Access-Control-Allow-Origin: ${ORIGIN}`, ...rest];
      assert.deepEqual(answer.headers.split('\r\n'), [...expected, `Content-Length: ${c.body.length}`], what);
      assert.ok(readFileSync(path.join(dir, `${index}.bin`)).equals(c.body), `${what}: the body`);
    }
  });

test('policies: another origin, a look-alike host and a file refused, the origin itself allowed; no new window; no download',
  { skip, timeout: 120000 }, async () => {
    const { code, calls } = await runToEnd('policies');
    assert.equal(code, 0);
    const starting = Object.fromEntries(named(calls, 'navigation starting').map((c) => [c.uri, c.cancelled]));
    assert.deepEqual(starting, {
      [`${ORIGIN}/`]: false,
      [`${ORIGIN}/exist.mp4`]: false,
      'https://example.com/': true,
      'http://kelvara.localhost.example/': true,
      'file:///C:/windows/win.ini': true,
    });
    assert.deepEqual(named(calls, 'new window').map((c) => c.opened), [false]);
    assert.deepEqual(named(calls, 'download').map((c) => c.cancelled), [true]);
  });

const RUNNING = 'An error occurred while running the application: ';
const SETUP = 'Failed to setup app: ';
const failures = [
  { scenario: 'browser-exited', code: 101, line: `${RUNNING}the web view's browser process exited` },
  { scenario: 'render-exited', code: 101, line: `${RUNNING}the web view's render process exited` },
  { scenario: 'response-fails', code: 101, line: /^An error occurred while running the application: cannot build a response: 0x8007000E/ },
  { scenario: 'gpu-exited', code: 0 },
  { scenario: 'utility-exited', code: 0 },
  { scenario: 'preview-channel', code: 0 },
  { scenario: 'navigation-fails', code: 101, line: `${SETUP}cannot load ${ORIGIN}/: web error status 9` },
  { scenario: 'environment-refused', code: 101, line: /^Failed to setup app: cannot create the WebView2 environment: 0x80070005/ },
  { scenario: 'environment-fails', code: 101, line: /^Failed to setup app: cannot create the WebView2 environment: 0x80004005/ },
  { scenario: 'environment-none', code: 101, line: `${SETUP}cannot create the WebView2 environment: none given` },
  { scenario: 'controller-fails', code: 101, line: /^Failed to setup app: cannot create the web view: 0x80004005/ },
  { scenario: 'environment-missing', code: 101, dialog: true, line: `${SETUP}could not find the WebView2 Runtime (0x80070002)` },
  { scenario: 'no-runtime', code: 101, dialog: true, line: `${SETUP}could not find the WebView2 Runtime` },
];

for (const { scenario, code, line, dialog } of failures) {
  const outcome = code === 0 ? 'keeps running until closed, 0' : `101 and one line${dialog ? ' after the Error dialog' : ''}`;
  test(`failure ${scenario}: ${outcome}`, { skip, timeout: 120000 }, async () => {
    if (code === 0) {
      const result = await runToEnd(scenario);
      assert.equal(result.code, 0);
      assert.deepEqual(result.lines, []);
      assert.ok(result.calls.some((c) => c.call === 'closing the program'), 'it ran until it was closed');
      return;
    }
    const launched = start(scenario);
    try {
      const lines = await failureLines(launched, { dialog: !!dialog });
      assert.equal(lines.length, 1, lines.join('\n'));
      if (typeof line === 'string') assert.equal(lines[0], line);
      else assert.match(lines[0], line);
    } finally {
      await endPrograms(launched);
    }
  });
}

test('no WebView2Loader.dll beside the program: 101 and one line, no dialog', { skip, timeout: 120000 }, async () => {
  const launched = launch(path.join(NO_LOADER_DIR, 'kelvara-system.exe'));
  try {
    const lines = await failureLines(launched, { dialog: false });
    assert.equal(lines.length, 1, lines.join('\n'));
    assert.match(lines[0], /^Failed to setup app: cannot load WebView2Loader\.dll: 0x8007007E/);
  } finally {
    await endPrograms(launched);
  }
});

test('Alt+F4 while the environment is still being made: 0 at once, and nothing calls the program afterwards',
  { skip, timeout: 120000 }, async () => {
    const launched = start('slow-environment');
    try {
      const [window] = await waitFor(() => windowsNamed(TITLE), { timeout: 60000, what: 'the main window' });
      assert.deepEqual(await windowGeometry(x, window), SCREEN);
      await run('xdotool', ['key', 'alt+F4'], { env: x.env });
      const { code, stderr } = await launched.exited;
      assert.equal(code, 0);
      assert.deepEqual(programLines(stderr), []);
      const calls = launched.log();
      assert.deepEqual(named(calls, 'ICoreWebView2Environment::CreateCoreWebView2Controller'), []);
      // The completion still due was dropped with the library, its handler given back.
      const [end] = named(calls, 'end');
      assert.equal(end.unloading, true);
      assert.equal(end.pending, 1);
    } finally {
      await endPrograms(launched);
    }
  });
