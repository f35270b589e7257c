// Running a Windows program in the tests' Wine session (tests/windows/wine-session.sh) and watching its
// windows in the session's X server.
import { spawn, execFile } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { promisify } from 'node:util';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { waitFor } from '../lib/desktop.mjs';

const run = promisify(execFile);
const SESSION = process.env.KELVARA_WINE_SESSION;
const SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), 'wine-session.sh');
export const SCREEN = { x: 0, y: 0, width: 1280, height: 800 };
export const x = { env: { PATH: process.env.PATH, DISPLAY: `:${readFileSync(path.join(SESSION, 'display'), 'utf8').trim()}` } };

const RUNTIME_KEY = 'Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';
// Where the runtime's installers register it: for the user, and for the machine in the 32-bit view.
const REGISTRATIONS = {
  user: { key: `HKCU\\Software\\${RUNTIME_KEY}`, view: [] },
  machine: { key: `HKLM\\SOFTWARE\\${RUNTIME_KEY}`, view: ['/reg:32'] },
};

export function wine(...args) {
  return run(SCRIPT, ['run', SESSION, ...args], { env: process.env });
}

export async function unregisterRuntime() {
  for (const { key, view } of Object.values(REGISTRATIONS)) {
    await wine('reg', 'delete', key, '/f', ...view).catch(() => {});
  }
}

export async function registerRuntime(where, version) {
  const { key, view } = REGISTRATIONS[where];
  await wine('reg', 'add', key, '/v', 'pv', '/t', 'REG_SZ', '/d', version, '/f', ...view);
}

// A start that Wine itself failed: its launcher ends with status 1, saying why in a line of its own
// ("wine: ...", "wine client error: ..."), before any of the program has run. Neither this program nor the
// installer ends with 1 on their own with such a line.
const WINE_START_FAILURE = /^(?:wine(?: client error)?|wineserver|preloader)\b.*$/m;

// Starts the program in the session, with `env` added to its environment and `args` after it; `exited`
// resolves to { code, stderr }, and `ended` is true from then on. A start that Wine failed is made once
// more, and said on stderr.
export function launch(program, env = {}, args = []) {
  const launched = { ended: false };
  const once = () => new Promise((resolve) => {
    const child = spawn(SCRIPT, ['run', SESSION, program, ...args], { stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, ...env } });
    launched.child = child;
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.once('exit', (code) => resolve({ code, stderr }));
  });
  launched.exited = once().then(async (first) => {
    const failure = first.code === 1 && first.stderr.match(WINE_START_FAILURE);
    if (!failure) return first;
    process.stderr.write(`Wine did not start ${program} (${failure[0]}); starting it again\n`);
    return once();
  }).then((result) => {
    launched.ended = true;
    return result;
  });
  return launched;
}

// A Linux path as a Windows program sees it (Wine's drive Z: is the root).
export const windowsPath = (file) => `Z:${file.replaceAll('/', '\\')}`;

// Starts the copy of the program beside the stand-in runtime (tests/windows/standin/, in
// KELVARA_STANDIN_DIR) with a scenario, the stand-in logging its calls to a file in `dir`; `log()` reads
// the calls so far.
export function startStandin(dir, scenario, env = {}) {
  const logFile = path.join(dir, 'calls.jsonl');
  writeFileSync(logFile, '');
  const launched = launch(path.join(process.env.KELVARA_STANDIN_DIR, 'kelvara-system.exe'), {
    KELVARA_STANDIN_LOG: windowsPath(logFile), KELVARA_STANDIN_SCENARIO: scenario, ...env });
  launched.dir = dir;
  launched.log = () => readFileSync(logFile, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  return launched;
}

// Runs a scenario that ends by itself: { code, lines (the program's stderr), calls, dir }.
export async function runStandinToEnd(dir, scenario, env = {}) {
  const launched = startStandin(dir, scenario, env);
  try {
    const { code, stderr } = await waitFor(() => launched.ended && launched.exited,
      { timeout: 90000, what: `the ${scenario || 'default'} scenario to end` });
    return { code, lines: programLines(stderr), calls: launched.log(), dir };
  } finally {
    await endPrograms(launched);
  }
}

// The program's own lines (a Windows program ends its lines with CRLF): Wine's X11 driver adds lines
// about the input focus of an X server without a window manager.
export function programLines(stderr) {
  return stderr.split(/\r?\n/).filter((line) => line && !line.startsWith('XGetInputFocus returned'));
}

// Presses Return on the dialog until it is gone: a key that arrives before the dialog takes input is lost.
export async function pressOk(launched, dialog) {
  await waitFor(async () => {
    if (launched.ended || !(await windowsNamed('Error') ?? []).includes(dialog)) return true;
    await run('xdotool', ['key', '--window', dialog, 'Return'], { env: x.env }).catch(() => {});
    return false;
  }, { timeout: 30000, interval: 500, what: 'the dialog to close' });
}

// The visible windows of that exact name; null when there is none (so waitFor goes on waiting).
export async function windowsNamed(name) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${name}$`], { env: x.env })
    .catch(() => ({ stdout: '' }));
  const ids = stdout.split('\n').filter(Boolean);
  return ids.length ? ids : null;
}

// A test that failed half-way leaves no program behind for the next one: the session's wineserver ends
// every Windows process of the prefix.
export async function endPrograms(launched) {
  if (!launched.ended) await run(SCRIPT, ['end-programs', SESSION]);
}

export async function xprop(id, property) {
  return (await run('xprop', ['-id', id, property], { env: x.env })).stdout.trim();
}

// Waits for the process to end on its own, and watches meanwhile for a window of that name.
export async function exitWatching(launched, name, timeout = 60000) {
  let seen = false;
  await waitFor(async () => {
    if (await windowsNamed(name)) seen = true;
    return launched.ended;
  }, { timeout, what: 'the program to end' });
  return { ...(await launched.exited), seen };
}


// A start that must fail: presses OK on the Error dialog when one is expected (and checks that none shows
// otherwise), waits for exit code 101 and returns the program's lines on stderr.
export async function failureLines(launched, { dialog }) {
  if (dialog) {
    const [id] = await waitFor(() => windowsNamed('Error'), { timeout: 60000, what: 'the Error dialog' });
    await pressOk(launched, id);
  }
  const { code, stderr, seen } = await exitWatching(launched, 'Error');
  assert.equal(code, 101, `exit status ${code}; its stderr:\n${stderr}`);
  if (!dialog) assert.equal(seen, false, 'no dialog is shown');
  return programLines(stderr);
}
