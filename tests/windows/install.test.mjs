// The Windows packages under Wine, in the session's prefix (tests/windows/wine-session.sh), without a WebView2
// runtime: the zip's files and the program unpacked from it; then the installer's whole life, one step after the
// other: a silent install, its files, shortcut and Installed apps entry, the installed program, an install over
// the first, install and uninstall refused while a copy of the program runs, and the silent uninstall; last, the
// installer driven by hand, with and without a runtime, and with the program running.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  appendFileSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { promisify } from 'node:util';
import path from 'node:path';
import { waitFor, TITLE } from '../lib/desktop.mjs';
import { x, wine, launch, failureLines, endPrograms, registerRuntime, unregisterRuntime, windowsNamed, xprop }
  from './wine-program.mjs';

const run = promisify(execFile);
const SESSION = process.env.KELVARA_WINE_SESSION;
const ZIP = process.env.KELVARA_WINDOWS_ZIP;
const SETUP = process.env.KELVARA_WINDOWS_SETUP;
// The build's own files, which both packages must carry unchanged.
const BUILT = process.env.KELVARA_SYSTEM_EXE && path.dirname(process.env.KELVARA_SYSTEM_EXE);
// A copy of the program beside the stand-in runtime, which keeps its main window up (runtime.test.mjs).
const STANDIN_DIR = process.env.KELVARA_STANDIN_DIR;
// The whole folder is run by the program's test too, which builds no packages.
const skip = !(ZIP && SETUP) && 'no packages given (the windows-install test gives them)';

const SHIPPED = ['README.txt', 'THIRD-PARTY-NOTICES.txt', 'WebView2Loader.dll', 'kelvara-system.exe'];
const UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall';
const OUR_KEY = `${UNINSTALL_KEY}\\com.orvane.kelvarasystem`;
const NO_RUNTIME = ['Failed to setup app: could not find the WebView2 Runtime'];
// The installer's and the uninstaller's exit status while the program runs.
const RUNNING_STATUS = 2;

// A folder of the prefix by its Windows path.
function unixPath(windowsPath) {
  assert.match(windowsPath, /^C:\\/);
  return path.join(SESSION, 'prefix', 'drive_c', ...windowsPath.slice(3).split('\\'));
}

async function environment(name) {
  const { stdout } = await wine('cmd', '/c', 'echo', `%${name}%`);
  return stdout.trim();
}

// The values of a registry key as { name: value } (numbers for REG_DWORD); null when there is no such key.
async function registryValues(key) {
  const answer = await wine('reg', 'query', key).catch(() => null);
  if (!answer) return null;
  const values = {};
  for (const line of answer.stdout.split(/\r?\n/)) {
    const match = /^ {4}(.+?) {4}(REG_\w+) {4}(.*)$/.exec(line);
    if (match) values[match[1]] = match[2] === 'REG_DWORD' ? Number(match[3]) : match[3];
  }
  return values;
}

// Every key below `key` whose DisplayName is kelvara-system, by `reg query /s` (key lines start with HKEY_).
async function ourEntries(key, ...options) {
  const { stdout } = await wine('reg', 'query', key, '/s', ...options).catch(() => ({ stdout: '' }));
  let current = null;
  const found = [];
  for (const line of stdout.split(/\r?\n/)) {
    if (line.startsWith('HKEY_')) current = line;
    else if (/^ {4}DisplayName {4}REG_SZ {4}kelvara-system$/.test(line)) found.push(current);
  }
  return found;
}

// A shell link (.lnk), read as its format lays it out: the target is the LinkInfo's local path, the other
// strings follow in a fixed order, each there only when its flag is set.
function readShortcut(file) {
  const bytes = readFileSync(file);
  const flags = bytes.readUInt32LE(0x14);
  const link = { iconIndex: bytes.readInt32LE(0x38) };
  let at = bytes.readUInt32LE(0);
  if (flags & 0x1) at += 2 + bytes.readUInt16LE(at);  // the target's item id list
  if (flags & 0x2) {
    const cString = (offset) => bytes.toString('latin1', at + offset, bytes.indexOf(0, at + offset));
    link.target = cString(bytes.readUInt32LE(at + 16)) + cString(bytes.readUInt32LE(at + 24));
    at += bytes.readUInt32LE(at);
  }
  const unicode = (flags & 0x80) !== 0;
  for (const [flag, name] of [[0x4, 'name'], [0x8, 'relativePath'], [0x10, 'workingFolder'], [0x20, 'arguments'],
    [0x40, 'iconLocation']]) {
    if (!(flags & flag)) continue;
    const count = bytes.readUInt16LE(at);
    const size = count * (unicode ? 2 : 1);
    link[name] = bytes.toString(unicode ? 'utf16le' : 'latin1', at + 2, at + 2 + size).replace(/\0+$/, '');
    at += 2 + size;
  }
  return link;
}

function assertSameFiles(folder, names) {
  for (const name of names) {
    assert.ok(readFileSync(path.join(folder, name)).equals(readFileSync(path.join(BUILT, name))), name);
  }
}

// The uninstaller runs from a copy of itself in the temp folder, so that it can remove its own file; the
// command that started it returns at once. Its last step removes the Installed apps entry.
async function uninstallerDone() {
  await waitFor(async () => (await registryValues(OUR_KEY)) === null,
    { timeout: 60000, interval: 250, what: 'the uninstaller to remove its entry' });
}

// Starting the program as a user would and seeing it fail for want of the runtime.
async function assertStartsWithoutRuntime(program) {
  const launched = launch(program);
  try {
    assert.deepEqual(await failureLines(launched, { dialog: true }), NO_RUNTIME);
  } finally {
    await endPrograms(launched);
  }
}

// Runs a Windows command and checks its exit status; Wine's and the command's stderr go into the message.
async function assertExitStatus(expected, ...command) {
  const { code, stderr } = await wine(...command).then(({ stderr }) => ({ code: 0, stderr }), (error) => {
    if (typeof error.code !== 'number') throw error;
    return error;
  });
  assert.equal(code, expected, `${command.join(' ')}: exit status ${code}\n${stderr}`);
}

let profileHome, local, temp, startMenu, installed;
before(async () => {
  if (skip) return;
  await unregisterRuntime();
  // Wine's own helper would put the Start menu shortcut into this machine's desktop menus as well.
  await wine('reg', 'add', 'HKCU\\Software\\Wine\\DllOverrides', '/v', 'winemenubuilder.exe', '/t', 'REG_SZ',
    '/d', '', '/f');
  profileHome = await environment('USERPROFILE');
  local = await environment('LOCALAPPDATA');
  temp = await environment('TEMP');
  startMenu = `${await environment('APPDATA')}\\Microsoft\\Windows\\Start Menu\\Programs`;
  installed = `${local}\\Programs\\kelvara-system`;
});

test('the zip holds the program, the loader, the read-me and the notices, and the program unpacked from it starts',
  { skip, timeout: 180000 }, async () => {
    const { stdout } = await run('unzip', ['-Z1', ZIP]);
    assert.deepEqual(stdout.split('\n').filter(Boolean).sort(), SHIPPED);

    const folder = unixPath(`${profileHome}\\Downloads\\${path.basename(ZIP, '.zip')}`);
    mkdirSync(folder, { recursive: true });
    await run('unzip', ['-q', '-o', ZIP, '-d', folder]);
    assertSameFiles(folder, SHIPPED);
    // Notepad's line ends throughout.
    const readme = readFileSync(path.join(folder, 'README.txt'), 'latin1');
    assert.equal(readme.split('\n').length, readme.split('\r\n').length);
    for (const needed of ['https://developer.microsoft.com/microsoft-edge/webview2/',
      '%LOCALAPPDATA%\\com.orvane.kelvarasystem', 'Alt+F4', 'THIRD-PARTY-NOTICES.txt']) {
      assert.ok(readme.includes(needed), needed);
    }

    await assertStartsWithoutRuntime(path.join(folder, 'kelvara-system.exe'));
  });

test('setup.exe /S installs for the user: the files, the Start menu shortcut, the Installed apps entry',
  { skip, timeout: 180000 }, async () => {
    // Silent: it must end by itself, although no runtime is there to be found.
    await wine(SETUP, '/S');

    const folder = unixPath(installed);
    assert.deepEqual(readdirSync(folder).sort(), [...SHIPPED, 'uninstall.exe'].sort());
    assertSameFiles(folder, SHIPPED);

    const program = `${installed}\\kelvara-system.exe`;
    const link = readShortcut(unixPath(`${startMenu}\\kelvara-system.lnk`));
    assert.equal(link.target, program);
    assert.equal(link.iconLocation, program);
    assert.equal(link.iconIndex, 0);
    assert.equal(link.workingFolder, installed);

    const kilobytes = readdirSync(folder).reduce((sum, name) => sum + statSync(path.join(folder, name)).size, 0) / 1024;
    const values = await registryValues(OUR_KEY);
    assert.ok(Math.abs(values.EstimatedSize - kilobytes) <= 1, `EstimatedSize ${values.EstimatedSize}, ${kilobytes} KB`);
    delete values.EstimatedSize;
    assert.deepEqual(values, {
      DisplayName: 'kelvara-system',
      DisplayVersion: '0.1.0',
      Publisher: 'orvane',
      DisplayIcon: program,
      InstallLocation: installed,
      UninstallString: `"${installed}\\uninstall.exe"`,
      QuietUninstallString: `"${installed}\\uninstall.exe" /S`,
      NoModify: 1,
      NoRepair: 1,
    });
    // Nothing for all users.
    for (const view of [[], ['/reg:32']]) {
      assert.deepEqual(await ourEntries(UNINSTALL_KEY.replace('HKCU', 'HKLM'), ...view), []);
    }
  });

test('the installed program, started from the shortcut\'s target, shows the Error dialog and ends with 101',
  { skip, timeout: 180000 }, async () => {
    await assertStartsWithoutRuntime(readShortcut(unixPath(`${startMenu}\\kelvara-system.lnk`)).target);
  });

test('a second install over the first leaves one entry and the same files', { skip, timeout: 180000 }, async () => {
  await wine(SETUP, '/S');
  assert.deepEqual(await ourEntries(UNINSTALL_KEY), [OUR_KEY.replace('HKCU', 'HKEY_CURRENT_USER')]);
  assert.deepEqual(readdirSync(unixPath(installed)).sort(), [...SHIPPED, 'uninstall.exe'].sort());
});

// The uninstaller as Installed apps starts it hands over to a copy of itself in the temp folder, so that it can
// remove its own file, and returns 0 at once. Started as such a copy, with the folder to remove in _?= (last),
// it does the uninstall itself, and its exit status is the uninstall's.
async function assertSilentUninstallStatus(expected) {
  const copy = `${temp}\\kelvara-uninstall.exe`;
  copyFileSync(unixPath(`${installed}\\uninstall.exe`), unixPath(copy));
  try {
    await assertExitStatus(expected, copy, '/S', `_?=${installed}`);
  } finally {
    rmSync(unixPath(copy), { force: true });
  }
}

// Makes the installed files and entry those of an earlier release, so that whatever an install rewrites shows:
// a line more in the read-me, bytes past the end of the program and of the loader (which Windows' loader does
// not read), an older version in the entry.
async function makeEarlierRelease() {
  const folder = unixPath(installed);
  appendFileSync(path.join(folder, 'README.txt'), 'An earlier release.\r\n');
  for (const name of ['kelvara-system.exe', 'WebView2Loader.dll']) {
    appendFileSync(path.join(folder, name), Buffer.alloc(512, 0xee));
  }
  await wine('reg', 'add', OUR_KEY, '/v', 'DisplayVersion', '/t', 'REG_SZ', '/d', '0.0.9', '/f');
}

// What an install or an uninstall changes: the installed files and the shortcut (each one's bytes and time; the
// uninstaller, written anew by every install, has a new time) and the Installed apps entry.
async function installedState() {
  const folder = unixPath(installed);
  const files = {};
  for (const file of [...readdirSync(folder).map((name) => path.join(folder, name)),
    unixPath(`${startMenu}\\kelvara-system.lnk`)]) {
    files[path.basename(file)] = {
      sha256: createHash('sha256').update(readFileSync(file)).digest('hex'), modified: statSync(file).mtimeMs };
  }
  return { files, entry: await registryValues(OUR_KEY) };
}

// A running copy holds the installed program open or shows its window, and either is enough for the installer
// to stop: the installed program with the missing runtime's Error dialog over its window; the same with its
// window out of the installer's sight, on a desktop of its own (as a copy that is still starting has none yet),
// which only its open file gives away; and a copy from elsewhere, its main window up, the installed files free.
const RUNNING_COPIES = [
  { name: 'the installed program, its Error dialog up', dialog: 'Error',
    start: () => launch(`${installed}\\kelvara-system.exe`) },
  { name: 'the installed program on another desktop', dialog: 'Error',
    start: () => launch('explorer', {}, ['/desktop=kelvara-other,640x480', `${installed}\\kelvara-system.exe`]) },
  { name: 'another copy with its main window up', dialog: TITLE, skip: !STANDIN_DIR && 'no stand-in runtime built',
    start: () => launch(path.join(STANDIN_DIR, 'kelvara-system.exe'), { KELVARA_STANDIN_SCENARIO: 'stay' }) },
];

for (const { name, dialog, start, skip: skipCase } of RUNNING_COPIES) {
  test(`with ${name}: a silent install and a silent uninstall end with ${RUNNING_STATUS} and change nothing, and `
    + 'once it has ended both go through', { skip: skip || skipCase, timeout: 180000 }, async () => {
    await makeEarlierRelease();
    const before = await installedState();
    const running = start();
    try {
      await waitFor(() => windowsNamed(dialog), { timeout: 60000, what: `the ${dialog} window` });
      await assertExitStatus(RUNNING_STATUS, SETUP, '/S');
      assert.deepEqual(await installedState(), before);
      await assertSilentUninstallStatus(RUNNING_STATUS);
      assert.deepEqual(await installedState(), before);
    } finally {
      await endPrograms(running);
    }

    await assertSilentUninstallStatus(0);
    assert.equal(existsSync(unixPath(installed)), false);
    assert.equal(await registryValues(OUR_KEY), null);
    await assertExitStatus(0, SETUP, '/S');
    assertSameFiles(unixPath(installed), SHIPPED);
    assert.equal((await registryValues(OUR_KEY)).DisplayVersion, '0.1.0');
  });
}

test('the silent uninstall leaves no file, shortcut or entry behind, and the web view\'s profile alone',
  { skip, timeout: 180000 }, async () => {
    // What the web view would have kept there.
    const profile = unixPath(`${local}\\com.orvane.kelvarasystem`);
    mkdirSync(path.join(profile, 'EBWebView'), { recursive: true });
    writeFileSync(path.join(profile, 'EBWebView', 'Local State'), '{}');

    const { QuietUninstallString: command } = await registryValues(OUR_KEY);
    const [, uninstaller, options] = /^"([^"]+)" (.*)$/.exec(command);
    await wine(uninstaller, ...options.split(' '));
    await uninstallerDone();

    assert.equal(existsSync(unixPath(installed)), false);
    assert.equal(existsSync(unixPath(`${startMenu}\\kelvara-system.lnk`)), false);
    assert.deepEqual(await ourEntries(UNINSTALL_KEY), []);
    assert.equal(readFileSync(path.join(profile, 'EBWebView', 'Local State'), 'utf8'), '{}');
  });

// Goes through the installer's pages by their buttons' access keys (Alt+I Install, Alt+F Finish) and answers each
// message box with the key `answer` gives for it (its number, from 1, among the boxes so far); tells the exit
// status and how many boxes were shown. The runtime's notice only ever gets N: its Yes would open a browser.
async function installByHand(answer = async () => 'n') {
  const launched = launch(SETUP);
  const press = (id, key) => run('xdotool', ['key', '--window', id, key], { env: x.env }).catch(() => {});
  // Each box is a window of its own. Its key goes once: the box stays a moment after it, and Wine gives a key to
  // whichever window is in front, so a second one would answer the next box. Only a box still there long after
  // (its key came before it took input) gets it again.
  const boxes = new Map();
  try {
    await waitFor(async () => {
      if (launched.ended) return true;
      // The caption changes with the page ("kelvara-system Setup: Completed" and the like).
      const windows = (await windowsNamed('kelvara-system Setup.*')) ?? [];
      for (const id of windows) {
        if (/window id/.test(await xprop(id, 'WM_TRANSIENT_FOR').catch(() => ''))) {
          if (!boxes.has(id)) boxes.set(id, { number: boxes.size + 1, pressed: 0 });
          const box = boxes.get(id);
          if (Date.now() - box.pressed > 5000) {
            box.pressed = Date.now();
            await press(id, await answer(box.number));
          }
          return false;
        }
      }
      for (const id of windows) {
        await press(id, 'alt+i');
        await press(id, 'alt+f');
      }
      return false;
    }, { timeout: 90000, interval: 500, what: 'the installer to finish' });
    return { code: (await launched.exited).code, boxes: boxes.size };
  } finally {
    await endPrograms(launched);
  }
}

for (const { name, where, version, notice } of [
  { name: 'no runtime', notice: true },
  { name: 'a runtime registered for the user', where: 'user', version: '120.0.2210.91', notice: false },
  { name: 'a runtime registered for the machine', where: 'machine', version: '120.0.2210.91', notice: false },
  { name: 'a runtime registered as uninstalled (0.0.0.0)', where: 'user', version: '0.0.0.0', notice: true },
]) {
  test(`by hand, with ${name}: the installer ${notice ? 'says so in a message box and' : 'asks nothing and'} installs`,
    { skip, timeout: 180000 }, async () => {
      await unregisterRuntime();
      if (where) await registerRuntime(where, version);
      try {
        assert.deepEqual(await installByHand(), { code: 0, boxes: notice ? 1 : 0 });
        assert.ok(existsSync(unixPath(`${installed}\\kelvara-system.exe`)));
      } finally {
        await unregisterRuntime();
      }
    });
}

// By hand, with the installed program running (its Error dialog up): the installer asks to close it before it has
// changed anything. R (Retry) while it still runs asks again; Escape, which a message box takes only when it has
// a Cancel button, ends the installer with nothing changed. Or the program ends, and then Retry installs, the
// runtime's notice (the second box) answered No. Wine gives keys to the window in front, the installer's box, so
// the program is ended through its process, the one launch started.
for (const { name, answers, expected, installs } of [
  { name: 'Retry asks again while it runs, Cancel stops with nothing changed', answers: ['r', 'Escape'],
    expected: { code: RUNNING_STATUS, boxes: 2 }, installs: false },
  { name: 'once it has ended, Retry installs', answers: ['end the program, then r', 'n'],
    expected: { code: 0, boxes: 2 }, installs: true },
]) {
  test(`by hand, with the program running, the installer asks to close it first: ${name}`, { skip, timeout: 180000 },
    async () => {
      await makeEarlierRelease();
      const before = await installedState();
      const running = launch(`${installed}\\kelvara-system.exe`);
      try {
        await waitFor(() => windowsNamed('Error'), { timeout: 60000, what: 'the Error dialog' });
        let asked;
        const result = await installByHand(async (box) => {
          if (box === 1) asked ??= await installedState();
          const answer = answers[box - 1];
          if (answer === 'end the program, then r') {
            running.child.kill('SIGTERM');
            await running.exited;
            return 'r';
          }
          return answer;
        });
        assert.deepEqual(result, expected);
        assert.deepEqual(asked, before);
        if (installs) {
          assertSameFiles(unixPath(installed), SHIPPED);
          assert.equal((await registryValues(OUR_KEY)).DisplayVersion, '0.1.0');
        } else {
          assert.deepEqual(await installedState(), before);
        }
      } finally {
        await endPrograms(running);
      }
    });
}
