// Runs the built program the way a user does: in its own X server (Xvfb), with or without a window
// manager (openbox), with a throwaway home. Every process started here is stopped by its own id.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { constants, tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import path from 'node:path';

const run = promisify(execFile);
export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const PROGRAM = process.env.KELVARA_SYSTEM ?? path.join(ROOT, 'build/kelvara-system');
// The test build: the program with automation allowed, run under WebKitWebDriver or with --automation alone.
export const AUTOMATION = process.env.KELVARA_SYSTEM_AUTOMATION ?? path.join(ROOT, 'build/kelvara-system-automation');
export const TITLE = 'kelvara-system';

// The bound of a wait for the program's own work (a window, a page's step, a clip's frames, a click handled,
// an exit): each such wait ends on its event, and this bound only names the failure when the event never
// comes. It lies far beyond what the work takes with every core of the machine busy, where a step can take
// many times its usual time.
export const PATIENCE = 120000;

// Polls `probe` until it returns something truthy; waiting on a real process, not timing it.
export async function waitFor(probe, { timeout = 30000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

function exitOf(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve({ code: child.exitCode, signal: child.signalCode });
    else child.once('exit', (code, signal) => resolve({ code, signal }));
  });
}

// The process groups started here that may still run, and the throwaway homes not yet removed: what a test
// interrupted by a signal still has to end and remove (below).
const liveGroups = new Set();
const liveHomes = new Set();
const liveServers = new Set();  // X servers: they write into no home, and SIGTERM lets them take their sockets

// Interrupted (Ctrl+C, or ended by whatever runs the tests), a test runs none of its clean-up steps, and the
// groups it started, each in a session of its own, would run on and keep writing into its homes. Each group
// takes SIGKILL, and once they have all ended the homes go; then the process ends as the signal would have it.
function interrupted(signal) {
  for (const server of liveServers) server.kill('SIGTERM');
  for (const group of liveGroups) {
    try { process.kill(-group, 'SIGKILL'); } catch { /* ended meanwhile */ }
  }
  const pause = new Int32Array(new SharedArrayBuffer(4));
  const deadline = Date.now() + 10000;
  while ([...liveGroups].some((group) => groupMembers(group).length) && Date.now() < deadline) {
    Atomics.wait(pause, 0, 0, 50);
  }
  if (![...liveGroups].some((group) => groupMembers(group).length)) {
    for (const home of liveHomes) rmSync(home, { recursive: true, force: true });
  }
  process.exit(128 + constants.signals[signal]);
}
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.once(signal, interrupted);

// Starts a command as the leader of a process group of its own. Whatever it starts (the web view's network and
// web processes, a driver's browser) stays in that group, also once its parent has ended and it has been
// handed to init, so stopChild can wait for all of it by the group's id.
export function spawnGroup(command, args, options) {
  const child = spawn(command, args, { ...options, detached: true });
  child.group = child.pid;
  if (child.group) liveGroups.add(child.group);
  return child;
}

// The processes of a group that still run: a zombie has ended and writes nothing more.
export function groupMembers(group) {
  const members = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const { fields } = readStat(`/proc/${entry}/stat`);
      if (Number(fields[2]) === group && fields[0] !== 'Z') members.push(Number(entry));
    } catch {
      // the process ended while we looked
    }
  }
  return members;
}

// Stops a child process of ours: SIGTERM, then SIGKILL if it has not ended after `grace` ms. For the leader of
// a group (spawnGroup), resolves only once every process of the group has ended as well. By default what is
// left of the group gets the same grace to end by itself: the shipped program's web view processes outlive it
// for a moment, writing its profile into its home, and only then take SIGKILL. With `{ writers: false }` (a
// group in which nothing writes a profile: the automation build keeps its website data in memory) they take
// SIGKILL as soon as the leader has ended, with nothing to wait for.
export async function stopChild(child, grace = 3000, { writers = true } = {}) {
  if (child.exitCode === null && child.signalCode === null) {
    const exited = exitOf(child);
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), grace);
    await exited;
    clearTimeout(timer);
  }
  if (!child.group) return;
  const what = `the processes of group ${child.group} (${path.basename(child.spawnfile)}) to end`;
  const ended = () => groupMembers(child.group).length === 0;
  if (writers) {
    try {
      await waitFor(ended, { timeout: grace, interval: 50, what });
      liveGroups.delete(child.group);
      return;
    } catch {
      // still writing after the grace: stopped below
    }
  }
  if (!ended()) {
    try { process.kill(-child.group, 'SIGKILL'); } catch { /* ended meanwhile */ }
    // SIGKILL cannot be refused: this waits only for the kernel to take the processes.
    await waitFor(ended, { timeout: 60000, interval: 50, what });
  }
  liveGroups.delete(child.group);
}

// Starts Xvfb (its display number comes back through -displayfd) and, when `wm` is set, openbox.
// Resolves to { display, env, width, height, stop() }.
export async function startX({ wm = true, width = 1280, height = 800 } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp',
    '-noreset'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  xvfb.unref();
  liveServers.add(xvfb);
  xvfb.once('exit', () => liveServers.delete(xvfb));
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb exited with ${code} before it was ready`)));
    xvfb.once('error', reject);
  });
  xvfb.stdio[3].destroy();
  const display = `:${number}`;
  const env = { PATH: process.env.PATH, DISPLAY: display };
  const x = { display, env, width, height, children: [xvfb], cleanups: [] };
  x.stop = async () => {
    // The window manager's home goes once the window manager and all it started have ended.
    for (const child of [...x.children].reverse()) await stopChild(child);
    for (const cleanup of x.cleanups) cleanup();
  };
  if (wm) {
    try {
      const wmHome = makeHome();
      x.cleanups.push(wmHome.remove);
      const openbox = spawnGroup('openbox', ['--sm-disable'], { env: { ...env, ...wmHome.env }, stdio: 'ignore' });
      openbox.unref();
      x.children.push(openbox);
      await waitFor(async () => (await run('xprop', ['-root', '-display', display, '_NET_SUPPORTING_WM_CHECK']))
        .stdout.includes('window id'), { what: 'openbox' });
    } catch (error) {
      await x.stop();
      throw error;
    }
  }
  return x;
}

// A throwaway home with its XDG folders; remove() deletes it, and is called only once every process that could
// write there has ended (stopChild of the group that had the home): a removal that meets a writer fails.
export function makeHome() {
  const home = mkdtempSync(path.join(tmpdir(), 'kelvara-e2e-home-'));
  const dirs = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  liveHomes.add(home);
  const remove = () => {
    rmSync(home, { recursive: true, force: true });
    liveHomes.delete(home);
  };
  return { home, env: dirs, remove };
}

// Starts the program on the X server with the given home (a fresh one when none is given) and `env` added, in a
// process group of its own; with `stdout`, its standard output is child.stdout to read. Resolves at once to
// { pid, child, exited (promise of { code, signal }), stderr(), stop() }; stop() ends the program and its web
// view's processes, then removes the home if it made it: a home given to it may be another running program's
// too, and is its caller's to remove.
export function launchProgram(x, { home, program = PROGRAM, args = [], env = {}, stdout = false } = {}) {
  const ownsHome = !home;
  home ??= makeHome();
  const child = spawnGroup(program, args, { env: { ...x.env, ...home.env, ...env },
    stdio: ['ignore', stdout ? 'pipe' : 'ignore', 'pipe'] });
  child.unref();
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = exitOf(child);
  return {
    pid: child.pid,
    child,
    home,
    exited,
    stderr: () => stderr,
    // Never throws, so that a caller's next clean-up step (stopping the X server) always runs. A home that
    // something may still write into is left where it is, and said so.
    async stop() {
      try {
        await stopChild(child);
      } catch (error) {
        process.emitWarning(`${error.message}; ${home.home} is left as it is`);
        return;
      }
      if (!ownsHome) return;
      try {
        home.remove();
      } catch (error) {
        process.emitWarning(`could not remove ${home.home}: ${error.message}`);
      }
    },
  };
}

export async function command(x, program, ...args) {
  return (await run(program, args, { env: x.env })).stdout.trim();
}

export async function xdotool(x, ...args) {
  return (await run('xdotool', args, { env: x.env })).stdout.trim();
}

// The program's top-level window: found by its process id and its title.
export async function findWindow(x, pid, { timeout = 30000 } = {}) {
  return waitFor(async () => {
    const ids = (await xdotool(x, 'search', '--all', '--onlyvisible', '--pid', String(pid), '--name', `^${TITLE}$`))
      .split('\n').filter(Boolean);
    return ids[0];
  }, { timeout, what: `the window of process ${pid}` });
}

// Position on the screen and size of a window, from xwininfo.
export async function windowGeometry(x, id) {
  const { stdout } = await run('xwininfo', ['-id', id], { env: x.env });
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(stdout)[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'),
    height: field('Height') };
}

export async function windowTitle(x, id) {
  return xdotool(x, 'getwindowname', id);
}

// The whole screen as raw RGB bytes: { width, height, data, at(x, y) -> [r, g, b] }.
export async function screenshot(x) {
  const { stdout } = await run('import', ['-display', x.display, '-window', 'root', '-depth', '8', 'rgb:-'],
    { env: x.env, encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 });
  return {
    width: x.width,
    height: x.height,
    data: stdout,
    at(px, py) {
      const i = (py * x.width + px) * 3;
      return [stdout[i], stdout[i + 1], stdout[i + 2]];
    },
  };
}

// How many distinct colours a picture has: a blank or single-colour screen has one or two.
export function colourCount(shot) {
  const seen = new Set();
  for (let i = 0; i < shot.data.length; i += 3) {
    seen.add((shot.data[i] << 16) | (shot.data[i + 1] << 8) | shot.data[i + 2]);
  }
  return seen.size;
}

// Share of pixels (0..1) that differ between two pictures of the same size, over the whole picture or
// over the rectangle `region` ({ x, y, width, height }).
export function difference(a, b, region = { x: 0, y: 0, width: a.width, height: a.height }) {
  let differing = 0;
  for (let py = region.y; py < region.y + region.height; py++) {
    for (let px = region.x; px < region.x + region.width; px++) {
      const i = (py * a.width + px) * 3;
      if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) differing++;
    }
  }
  return differing / (region.width * region.height);
}

// Waits until the screen shows a painted page rather than an empty window, and returns that picture.
export async function waitForPaint(x, { timeout = 60000, minColours = 16 } = {}) {
  return waitFor(async () => {
    const shot = await screenshot(x);
    return colourCount(shot) >= minColours ? shot : null;
  }, { timeout, interval: 200, what: 'a painted page' });
}

// Presses a key until the screen (or the rectangle `region` of it) changes from `before`, and returns the new
// picture: a first press can come before the page's script has run, since the page may paint before its
// script is parsed. With `once`, for a page that is up and where a second press would go a screen further,
// the key is pressed once and its effect waited for. No click ever.
export async function pressUntilChanged(x, key, before, { region, once = false } = {}) {
  let pressed = 0;
  return waitFor(async () => {
    const shot = await screenshot(x);
    if (difference(before, shot, region) > 0.01) return shot;
    if (!pressed || (!once && Date.now() - pressed > 3000)) {
      await xdotool(x, 'key', key);
      pressed = Date.now();
    }
    return null;
  }, { timeout: once ? PATIENCE : 20000, what: `a new screen after key ${key}` });
}

// The process's TCP sockets (IPv4) in one state ('0A' listening, '01' established; null for any), from /proc:
// its descriptors matched against the kernel's table, as [{ address, port, remotePort, state }].
export function tcpSockets(pid, state) {
  const inodes = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const match = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (match) inodes.add(match[1]);
    } catch {
      // the descriptor closed while we looked
    }
  }
  const sockets = [];
  for (const line of readFileSync(`/proc/${pid}/net/tcp`, 'utf8').split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields.length < 10 || (state && fields[3] !== state) || !inodes.has(fields[9])) continue;
    const [address, port] = fields[1].split(':');
    sockets.push({ address, port: parseInt(port, 16), remotePort: parseInt(fields[2].split(':')[1], 16),
      state: fields[3] });
  }
  return sockets;
}

// TCP ports on which the process listens.
export function listeningPorts(pid) {
  return tcpSockets(pid, '0A').map(({ address, port }) => ({ address, port }));
}

// How many file descriptors the process holds.
export function descriptors(pid) {
  return readdirSync(`/proc/${pid}/fd`).length;
}

// How many descriptors the process holds of its own: all but the /proc and /sys files (/proc/meminfo, the
// cgroup's memory files) that WebKit's memory monitor opens at its first look, a few seconds after start-up or
// later on a busy machine, and keeps.
export function ownDescriptors(pid) {
  let count = 0;
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      if (!target.startsWith('/proc/') && !target.startsWith('/sys/')) count++;
    } catch {
      // the descriptor closed while we looked
    }
  }
  return count;
}

// The ports the process's origin server listens on: all it listens on but the inspector socket that a
// process WebKitWebDriver started opens for the driver (WEBKIT_INSPECTOR_SERVER in its environment), whose
// connections stay open for the whole session.
export function originPorts(pid) {
  const environment = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
  const inspector = environment.find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='));
  const inspectorPort = inspector ? Number(inspector.split(':').pop()) : null;
  return listeningPorts(pid).map(({ port }) => port).filter((port) => port !== inspectorPort);
}

// The process's own descriptors (above) once its origin server holds no connection: the server closes each
// one after its answer, and those the web view opened ahead of need after its few seconds of idle time. That
// moment is waited for however long a busy machine takes; a connection never closed fails the wait.
export async function settledDescriptors(pid, { timeout = PATIENCE } = {}) {
  return waitFor(() => {
    const listening = new Set(originPorts(pid));
    const open = tcpSockets(pid, null).filter(({ port, state }) => listening.has(port) && state !== '0A');
    return open.length === 0 && ownDescriptors(pid);
  }, { timeout, interval: 100, what: 'the origin server to hold no connection' });
}

// A process's (or thread's) stat file from /proc: its command name, and the fields after it counted from 0
// (0 state, 1 parent, 7 minor faults, 11 and 12 user and system time in clock ticks). The name may hold spaces
// and parentheses of its own, so the fields start after the last ')'. Throws once the process has ended.
export function readStat(file) {
  const stat = readFileSync(file, 'utf8');
  const close = stat.lastIndexOf(')');
  return { name: stat.slice(stat.indexOf('(') + 1, close), fields: stat.slice(close + 2).split(' ') };
}

// Every process on the machine with its parent: Map of pid -> { parent, name }.
export function processTable() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const { name, fields } = readStat(`/proc/${entry}/stat`);
      table.set(Number(entry), { parent: Number(fields[1]), name });
    } catch {
      // the process ended while we looked
    }
  }
  return table;
}

// Direct children of a process as [{ pid, name }] (the web view's network and web processes).
export function childProcesses(pid) {
  return [...processTable()].filter(([, { parent }]) => parent === pid).map(([child, { name }]) => ({ pid: child, name }));
}
