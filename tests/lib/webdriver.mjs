// The page inside the real program: the automation build (build/kelvara-system-automation, the program's own
// shell and packed page with WebKit automation allowed) started and driven by WebKit's own WebDriver service,
// on an X server (Xvfb, with openbox) or a headless Wayland compositor (weston), at a chosen size.
//
//   const engine = await startEngine({ width: 1920, height: 1080 });   // backend: 'x11' (default) or 'wayland'
//   await engine.run(() => currentStep);        // a function run in the page; a promise it returns is awaited
//   await engine.press('2');                    // keys, one after another, through WebDriver key actions
//   await engine.click(100, 200);               // pointer actions in CSS pixels of the viewport
//   await engine.drag({ x: 100, y: 300 }, [150, 400]);
//   engine.processes();                         // the program and its web, network (and GPU) processes
//   const { code } = await engine.close();      // ends the session: the program closes its window
//   await engine.stop();                        // stops whatever still runs, each by its process id
//
// Every process started here is stopped by its own id; nothing is looked up by name.
import { existsSync, readFileSync, readlinkSync, realpathSync } from 'node:fs';
import { createServer } from 'node:net';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { WebDriver, Capabilities, Origin } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import {
  ROOT, AUTOMATION, PATIENCE, startX, makeHome, waitFor, processTable, readStat, spawnGroup, stopChild,
} from './desktop.mjs';

export { AUTOMATION, PATIENCE, waitFor };
export const PRODUCT = process.env.KELVARA_SYSTEM ?? path.join(ROOT, 'build/kelvara-system');
const PROGRAM_STATUS = path.join(path.dirname(fileURLToPath(import.meta.url)), 'program-status.sh');

// A bounded wait on a promise: its value, or an error naming what did not happen in time.
export function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function isAlive(pid) {
  try {
    return readStat(`/proc/${pid}/stat`).fields[0] !== 'Z';
  } catch {
    return false;
  }
}

// Stops a process that is not our child (the program, started by the driver) by its id.
export async function stopPid(pid, grace = 3000) {
  if (!pid || !isAlive(pid)) return;
  try { process.kill(pid, 'SIGTERM'); } catch { return; }
  try {
    await waitFor(() => !isAlive(pid), { timeout: grace, interval: 50, what: `process ${pid} to end` });
  } catch {
    try { process.kill(pid, 'SIGKILL'); } catch { /* ended meanwhile */ }
  }
}

// Every process below `pid`, children first found first: [{ pid, name }].
export function descendants(pid) {
  const parents = processTable();
  const found = [];
  const queue = [pid];
  while (queue.length) {
    const current = queue.shift();
    for (const [child, { parent, name }] of parents) {
      if (parent === current) {
        found.push({ pid: child, name });
        queue.push(child);
      }
    }
  }
  return found;
}

function executableOf(pid) {
  try { return readlinkSync(`/proc/${pid}/exe`); } catch { return null; }
}

// Memory of a set of processes, in kB: resident (each process counted whole), proportional (shared pages
// split between all the processes on the machine that map them, so it also moves when other programs start
// or end) and private (pages no other process maps: what the set's own growth shows in).
export function memoryOf(pids) {
  let rss = 0;
  let pss = 0;
  let uss = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)[1]);
      rss += field('Rss');
      pss += field('Pss');
      uss += field('Private_Clean') + field('Private_Dirty');
    } catch {
      // ended while we looked
    }
  }
  return { rss, pss, uss };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

let westonCount = 0;

// A headless Wayland compositor (weston, CPU renderer) with one output of the given size. Its socket lives in
// the given home's runtime folder; stop() resolves once it and its own clients have ended. Resolves to
// { env, width, height, stop() }.
export async function startWeston({ width, height, home }) {
  const runtime = home.env.XDG_RUNTIME_DIR;
  const socket = `kelvara-${process.pid}-${westonCount++}`;
  const weston = spawnGroup('weston', ['--backend=headless-backend.so', '--use-pixman', `--width=${width}`,
    `--height=${height}`, `--socket=${socket}`, '--idle-time=0'],
  { env: { PATH: process.env.PATH, ...home.env }, stdio: ['ignore', 'ignore', 'pipe'] });
  weston.unref();
  let log = '';
  weston.stderr.on('data', (chunk) => { log += chunk; });
  const stop = () => stopChild(weston);
  try {
    await waitFor(() => {
      if (weston.exitCode !== null) throw new Error(`weston ended with ${weston.exitCode}: ${log.slice(-500)}`);
      return existsSync(path.join(runtime, socket));
    }, { timeout: 30000, interval: 50, what: 'the Wayland socket' });
  } catch (error) {
    await stop();
    throw error;
  }
  return {
    env: { PATH: process.env.PATH, WAYLAND_DISPLAY: socket, XDG_RUNTIME_DIR: runtime, GDK_BACKEND: 'wayland' },
    width,
    height,
    log: () => log,
    stop,
  };
}

// Starts the display: { backend, env, width, height, stop() } (and `display` for X).
export async function startDisplay({ backend = 'x11', width = 1280, height = 800, wm = true, home }) {
  if (backend === 'wayland') return { backend, ...(await startWeston({ width, height, home })) };
  const x = await startX({ wm, width, height });
  return { backend, ...x, env: { ...x.env, GDK_BACKEND: 'x11' }, stop: () => x.stop() };
}

// WebKitWebDriver on a free local port, in the display's environment and the given home.
// Resolves to { url, pid, child, log(), stop() } once it answers its status; stop() resolves once the driver and
// everything it started (the program and its web view's processes) have ended. A browser started in automation
// mode (the automation build, WebKit's MiniBrowser) keeps its website data in memory, so once the driver has
// ended, nothing of its group has a profile to finish writing and what is left is killed at once; `profile`
// says the driver starts one that writes a profile all the same (the shipped program), which gets its grace.
export async function startDriver(display, home, extraEnv = {}, { profile = false } = {}) {
  for (let attempt = 0; ; attempt++) {
    const port = await freePort();
    // In a group of its own, with the program it starts and the program's web view: stop() waits for them all.
    const child = spawnGroup('WebKitWebDriver', [`--port=${port}`], {
      env: { ...display.env, ...home.env, ...extraEnv }, stdio: ['ignore', 'ignore', 'pipe'],
    });
    child.unref();
    let log = '';
    child.stderr.on('data', (chunk) => { log += chunk; });
    const url = `http://127.0.0.1:${port}`;
    const stop = () => stopChild(child, 3000, { writers: profile });
    try {
      await waitFor(async () => {
        if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${child.exitCode}: ${log}`);
        return (await fetch(`${url}/status`)).ok;
      }, { timeout: 20000, interval: 50, what: 'WebKitWebDriver' });
      return { url, pid: child.pid, child, log: () => log, stop };
    } catch (error) {
      await stop();
      // The port may have been taken between finding it free and the driver binding it.
      if (attempt >= 2) throw error;
    }
  }
}

// What the driver needs in its environment to start `program` through program-status.sh, and the files in
// `home` where the program leaves its exit status and error stream.
export function programEnvironment(program, home) {
  const files = {
    status: path.join(home.home, 'program-status'),
    stderr: path.join(home.home, 'program-stderr'),
  };
  return {
    files,
    env: { KELVARA_ENGINE_PROGRAM: program, KELVARA_ENGINE_STATUS: files.status, KELVARA_ENGINE_STDERR: files.stderr },
  };
}

// Asks the driver for a session on the program named in its environment, started with --automation.
// Resolves to the selenium WebDriver once the session exists.
export async function openSession(driverService) {
  const capabilities = new Capabilities({
    'webkitgtk:browserOptions': { binary: PROGRAM_STATUS, args: ['--automation'] },
  });
  const driver = WebDriver.createSession(new Executor(new HttpClient(driverService.url)), capabilities);
  await driver.getSession();
  return driver;
}

// Installed once the page is up: collects the page's uncaught errors and rejections, so a test can assert
// there were none. (WebDriver gives no hook before the page's own script; the load itself is checked by
// the page's state being there at all.)
function watchErrors() {
  if (window.kelvaraEngineErrors) return;
  window.kelvaraEngineErrors = [];
  window.addEventListener('error', (event) => {
    window.kelvaraEngineErrors.push(String(event.error?.stack ?? event.message));
  });
  window.addEventListener('unhandledrejection', (event) => {
    window.kelvaraEngineErrors.push(`unhandled rejection: ${event.reason?.stack ?? event.reason}`);
  });
}

// Starts everything and resolves to the engine object described at the top of this file.
// Options: backend ('x11' | 'wayland'), width, height, wm (X only), program (default the automation build),
// env (more environment for the driver and so the program), sessionTimeout (ms).
export async function startEngine(options = {}) {
  const { backend = 'x11', width = 1280, height = 800, wm = true, program = AUTOMATION, env = {},
    sessionTimeout = 90000 } = options;
  const home = makeHome();
  const { files, env: programEnv } = programEnvironment(program, home);
  const cleanups = [];
  const engine = { backend, width, height, home, program };

  engine.stop = async () => {
    try {
      if (engine.driver && !engine.closed) {
        await within(engine.driver.quit(), 10000, 'the session to end').catch(() => {});
      }
    } finally {
      // The home goes once the display and the driver, with all they started, have ended; one that may still be
      // written into is left where it is, and said so.
      let ended = true;
      for (const cleanup of cleanups.reverse()) {
        await cleanup().catch((error) => {
          ended = false;
          process.emitWarning(`${error.message}; ${home.home} is left as it is`);
        });
      }
      cleanups.length = 0;
      try {
        if (ended) home.remove();
      } catch (error) {
        process.emitWarning(`could not remove ${home.home}: ${error.message}`);
      }
    }
  };

  try {
    const display = await startDisplay({ backend, width, height, wm, home });
    cleanups.push(() => display.stop());
    engine.display = display;

    // Another build (a benchmark's) may keep a profile: it gets its processes' grace.
    const driverService = await startDriver(display, home, { ...env, ...programEnv },
      { profile: path.resolve(program) !== path.resolve(AUTOMATION) });
    cleanups.push(() => driverService.stop());
    engine.driverService = driverService;
    // The program, not the driver, is stopped first.
    cleanups.push(() => stopPid(engine.pid));

    engine.driver = await within(openSession(driverService), sessionTimeout, 'a WebDriver session');
    const executable = realpathSync(program);
    engine.pid = await waitFor(() => descendants(driverService.pid)
      .find(({ pid }) => executableOf(pid) === executable)?.pid, { timeout: 10000, what: 'the program\'s process' });
  } catch (error) {
    await engine.stop();
    throw error;
  }

  const driver = engine.driver;

  // Runs `fn` in the page with the given arguments (JSON values or elements) and resolves to its result.
  engine.run = (fn, ...args) => driver.executeScript(fn, ...args);

  // Presses each key in turn (down and up); a string of several characters types them one by one.
  engine.press = async (...keys) => {
    for (const key of keys) await driver.actions().sendKeys(key).perform();
  };

  engine.actions = () => driver.actions({ async: true });

  engine.click = (x, y, { button = 0 } = {}) => driver.actions({ async: true })
    .move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT })
    .press(button).release(button).perform();

  // Presses at `from`, moves through each x of `xs` on the same line (or each { x, y }), releases at the last.
  engine.drag = async (from, xs, { button = 0 } = {}) => {
    let chain = driver.actions({ async: true })
      .move({ x: Math.round(from.x), y: Math.round(from.y), origin: Origin.VIEWPORT })
      .press(button);
    for (const point of xs) {
      const to = typeof point === 'number' ? { x: point, y: from.y } : point;
      chain = chain.move({ x: Math.round(to.x), y: Math.round(to.y), origin: Origin.VIEWPORT });
    }
    await chain.release(button).perform();
  };

  // The program and every process below it (web, network, GPU).
  engine.processes = () => (isAlive(engine.pid)
    ? [{ pid: engine.pid, name: path.basename(program) }, ...descendants(engine.pid)] : []);
  engine.memory = () => memoryOf(engine.processes().map(({ pid }) => pid));

  // The program's own error stream so far.
  engine.stderr = () => (existsSync(files.stderr) ? readFileSync(files.stderr, 'utf8') : '');

  // Errors the page raised since it was up.
  engine.pageErrors = () => driver.executeScript(() => window.kelvaraEngineErrors ?? ['error watch missing']);

  // Ends the session the way the driver does: the view is closed and the program ends by itself.
  // Resolves to { code, stderr } once the program has ended.
  engine.close = async () => {
    await within(driver.quit(), PATIENCE, 'the session to end');
    engine.closed = true;
    const ended = await waitFor(() => existsSync(files.status) && { code: Number(readFileSync(files.status, 'utf8')) },
      { timeout: PATIENCE, what: 'the program to end' }).catch(() => ({ code: null }));
    return { code: ended.code, stderr: engine.stderr() };
  };

  // The page is up when its script has run and the document has loaded.
  const pageUp = async () => {
    await waitFor(() => engine.run(() => document.readyState === 'complete' && typeof currentStep === 'number'
      && !window.kelvaraEngineErrors), { timeout: PATIENCE, what: 'the page to load' });
    await engine.run(watchErrors);
  };

  // Loads the page afresh (a new start of the page, in the same program) and waits until it is up.
  engine.reload = async () => {
    await driver.navigate().refresh();
    await pageUp();
  };

  try {
    await pageUp();
  } catch (error) {
    await engine.stop();
    throw error;
  }
  return engine;
}
