// The built program in a real X server: its window, its page, its keys, its way out, its origin server.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import {
  TITLE, PROGRAM, startX, makeHome, launchProgram, findWindow, windowGeometry, windowTitle, screenshot,
  waitForPaint, waitFor, difference, colourCount, listeningPorts, xdotool, command, childProcesses,
  pressUntilChanged, PATIENCE,
} from '../lib/desktop.mjs';

const run = promisify(execFile);
const THEME = [0x4b, 0x39, 0x96];  // the navigation bar's colour

function share(shot, [r, g, b]) {
  let count = 0;
  for (let i = 0; i < shot.data.length; i += 3) {
    if (shot.data[i] === r && shot.data[i + 1] === g && shot.data[i + 2] === b) count++;
  }
  return count / (shot.data.length / 3);
}

// Sends one request through the program's origin server as its proxy: { status, type, size }.
async function viaProxy(port, url, extra = []) {
  // curl fails on a refused tunnel but still writes what it got.
  const { stdout } = await run('curl', ['-s', '-o', '/dev/null', '-w',
    '%{http_code} %{http_connect} %{content_type} %{size_download}', '--max-time', '10',
    '-x', `http://127.0.0.1:${port}`, ...extra, url]).catch((error) => error);
  const [status, connect, type, size] = stdout.split(' ');
  return { status: Number(status), connect: Number(connect), type, size: Number(size) };
}

// The timer keeps node's event loop alive while it waits: the program's own process is unreferenced, so an
// unreferenced timer would let the loop end before the exit could be seen.
async function exitedWithin(program, ms) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve('still running'), ms); });
  try {
    return await Promise.race([program.exited, late]);
  } finally {
    clearTimeout(timer);
  }
}

describe('with a window manager', { timeout: 240000 }, () => {
  let x;
  let first;
  let window;
  let welcome;

  before(async () => {
    x = await startX({ wm: true });
    first = launchProgram(x);
    window = await findWindow(x, first.pid, { timeout: 60000 });
    welcome = await waitForPaint(x);
  });
  after(async () => {
    await first?.stop();
    await x?.stop();
  });

  it('opens one window covering the screen, titled kelvara-system, with its icon', async () => {
    assert.deepEqual(await windowGeometry(x, window), { x: 0, y: 0, width: x.width, height: x.height });
    assert.equal(await windowTitle(x, window), TITLE);
    const props = await command(x, 'xprop', '-id', window, '_NET_WM_STATE', '_NET_WM_ICON', 'WM_CLASS');
    assert.match(props, /_NET_WM_STATE_FULLSCREEN/);
    assert.match(props, /Icon \(32 x 32\)/);
    // The application id, as the installed desktop entry is named: docks group the window with its launcher.
    assert.match(props, /WM_CLASS\(STRING\) = "com\.orvane\.kelvarasystem", "Com\.orvane\.kelvarasystem"/);
  });

  it('paints the welcome screen', () => {
    assert.ok(colourCount(welcome) >= 16, 'the screen shows text and colours, not an empty window');
    assert.ok(share(welcome, THEME) > 0.02, 'the navigation bar is drawn in the theme colour');
  });

  it('keeps its profile in folders named after the identifier, in the XDG data and cache folders', async () => {
    await waitFor(async () => {
      await run('test', ['-d', `${first.home.env.XDG_DATA_HOME}/com.orvane.kelvarasystem`]);
      await run('test', ['-d', `${first.home.env.XDG_CACHE_HOME}/com.orvane.kelvarasystem`]);
      return true;
    }, { timeout: PATIENCE, what: 'the profile folders' });
  });

  it('leaves the page as it is on the zoom and developer-tools keys', async () => {
    const before = await screenshot(x);
    for (const key of ['ctrl+plus', 'ctrl+equal', 'ctrl+minus', 'ctrl+0', 'F12', 'ctrl+shift+i']) {
      await xdotool(x, 'key', key);
    }
    // Everything above the navigation bar, whose key hint pulses by itself.
    const page = { x: 0, y: 0, width: x.width, height: Math.floor(x.height * 0.85) };
    // Keys reach the view in the order they were typed: once key 2's next screen and then key 1's way back
    // have been drawn, the keys before them have been handled, and a zoom or an inspector would show.
    const next = await pressUntilChanged(x, '2', before, { region: page, once: true });
    const back = await pressUntilChanged(x, '1', next, { region: page, once: true });
    assert.equal(difference(before, back, page), 0);
    assert.deepEqual(await windowGeometry(x, window), { x: 0, y: 0, width: x.width, height: x.height });
  });

  it('moves to the next screen on key 2, without a click', async () => {
    await pressUntilChanged(x, '2', await screenshot(x));
  });

  // What the server refuses and how it answers ranges is tested without a window (tests/proxy/).
  it('answers the application origin through its proxy port, on 127.0.0.1 only', async () => {
    const ports = listeningPorts(first.pid);
    assert.equal(ports.length, 1, `one listening socket: ${JSON.stringify(ports)}`);
    assert.equal(ports[0].address, '0100007F', 'on 127.0.0.1 only');
    const page = await viaProxy(ports[0].port, 'http://kelvara.localhost/');
    assert.equal(page.status, 200);
    assert.equal(page.type, 'text/html');
    assert.equal((await viaProxy(ports[0].port, 'http://example.com/')).status, 403);
  });

  it('runs a second instance beside the first, on the same profile', async () => {
    const second = launchProgram(x, { home: first.home });
    try {
      const secondWindow = await findWindow(x, second.pid, { timeout: 60000 });
      assert.notEqual(secondWindow, window);
      assert.deepEqual(await windowGeometry(x, secondWindow), { x: 0, y: 0, width: x.width, height: x.height });
      await command(x, 'wmctrl', '-i', '-c', secondWindow);
      assert.deepEqual(await exitedWithin(second, PATIENCE), { code: 0, signal: null });
      assert.equal(first.child.exitCode, null, 'the first instance is still running');
    } finally {
      await second.stop().catch(() => {});
    }
  });

  it('is 800x600 and not resizable when the window manager takes it out of full screen', async () => {
    const covers = { x: 0, y: 0, width: x.width, height: x.height };
    await command(x, 'wmctrl', '-i', '-r', window, '-b', 'remove,fullscreen');
    // A failure says what the window was instead: its size, state and size hints.
    let seen;
    const windowed = await waitFor(async () => {
      const { width, height } = await windowGeometry(x, window);
      seen = `${width}x${height}, ${await command(x, 'xprop', '-id', window, '_NET_WM_STATE', 'WM_NORMAL_HINTS')}`;
      return width === 800 && height === 600 && { width, height };
    }, { timeout: PATIENCE, what: '800x600' }).catch((error) => {
      throw new Error(`${error.message}; last seen: ${seen}`);
    });
    assert.deepEqual(windowed, { width: 800, height: 600 });
    // GTK publishes the fixed size hints on its own schedule, which may come after the window manager has
    // already given the window its size: wait for them rather than read them once.
    let hints = '';
    await waitFor(async () => {
      hints = await command(x, 'xprop', '-id', window, 'WM_NORMAL_HINTS');
      return /minimum size: 800 by 600/.test(hints) && /maximum size: 800 by 600/.test(hints);
    }, { timeout: PATIENCE, what: 'the fixed size hints' }).catch(() => {});
    assert.match(hints, /minimum size: 800 by 600/);
    assert.match(hints, /maximum size: 800 by 600/);

    await command(x, 'wmctrl', '-i', '-r', window, '-b', 'add,fullscreen');
    await waitFor(async () => JSON.stringify(await windowGeometry(x, window)) === JSON.stringify(covers),
      { timeout: PATIENCE, what: 'full screen again' });
  });

  it('ends with status 0 on Alt+F4', async () => {
    await xdotool(x, 'windowactivate', '--sync', window);
    await xdotool(x, 'key', 'alt+F4');
    assert.deepEqual(await exitedWithin(first, PATIENCE), { code: 0, signal: null });
    assert.equal(first.stderr(), '');
  });
});

describe('without a window manager', { timeout: 180000 }, () => {
  let x;
  let program;

  before(async () => {
    x = await startX({ wm: false });
    program = launchProgram(x);
  });
  after(async () => {
    await program?.stop();
    await x?.stop();
  });

  it('still covers the screen and takes the keys', async () => {
    const window = await findWindow(x, program.pid, { timeout: 60000 });
    const welcome = await waitForPaint(x);
    assert.deepEqual(await windowGeometry(x, window), { x: 0, y: 0, width: x.width, height: x.height });
    await pressUntilChanged(x, '2', welcome);
  });
});

describe('failures', { timeout: 180000 }, () => {
  it('says why on one line and ends with 101 when there is no display', async () => {
    const home = makeHome();
    try {
      const result = await run(PROGRAM, [], { env: { PATH: process.env.PATH, ...home.env } })
        .then(() => ({ code: 0, stderr: '' }), (error) => ({ code: error.code, stderr: error.stderr }));
      assert.equal(result.code, 101);
      assert.match(result.stderr, /^Failed to setup app: [^\n]+\n$/);
    } finally {
      home.remove();
    }
  });

  it('says why and ends with 101 when the web view\'s process dies as it starts', async () => {
    const x = await startX({ wm: false });
    const program = launchProgram(x);
    try {
      // Killed the moment it appears: long before the page could have loaded.
      const web = await waitFor(() => childProcesses(program.pid).find(({ name }) => name.startsWith('WebKitWebProces')),
        { interval: 5, timeout: 60000, what: 'the web process' });
      process.kill(web.pid, 'SIGKILL');
      assert.deepEqual(await exitedWithin(program, PATIENCE), { code: 101, signal: null });
      assert.match(program.stderr(), /^Failed to setup app: [^\n]+\n$/);
    } finally {
      await program.stop();
      await x.stop();
    }
  });

  it('says why and ends with 101 when the web view\'s process dies under the page', async () => {
    const x = await startX({ wm: false });
    const program = launchProgram(x);
    try {
      await findWindow(x, program.pid, { timeout: 60000 });
      await waitForPaint(x);
      const web = childProcesses(program.pid).find(({ name }) => name.startsWith('WebKitWebProces'));
      assert.ok(web, 'the program runs a web process');
      process.kill(web.pid, 'SIGKILL');
      assert.deepEqual(await exitedWithin(program, PATIENCE), { code: 101, signal: null });
      assert.match(program.stderr(), /^An error occurred while running the application: [^\n]+\n$/);
    } finally {
      await program.stop();
      await x.stop();
    }
  });
});
