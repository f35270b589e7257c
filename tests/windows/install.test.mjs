// The Windows packages under Wine, in the session's prefix (tests/windows/wine-session.sh), without a WebView2
// runtime: the zip's files and the program unpacked from it; then the installer's whole life, one step after the
// other: a silent install, its files, shortcut and Installed apps entry, the installed program, an install over
// the first, and the silent uninstall; last, the installer driven by hand, with and without a runtime.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { promisify } from 'node:util';
import path from 'node:path';
import { waitFor } from '../lib/desktop.mjs';
import { x, wine, launch, failureLines, endPrograms, registerRuntime, unregisterRuntime, windowsNamed, xprop }
  from './wine-program.mjs';

const run = promisify(execFile);
const SESSION = process.env.KELVARA_WINE_SESSION;
const ZIP = process.env.KELVARA_WINDOWS_ZIP;
const SETUP = process.env.KELVARA_WINDOWS_SETUP;
// The build's own files, which both packages must carry unchanged.
const BUILT = process.env.KELVARA_SYSTEM_EXE && path.dirname(process.env.KELVARA_SYSTEM_EXE);
// The whole folder is run by the program's test too, which builds no packages.
const skip = !(ZIP && SETUP) && 'no packages given (the windows-packages test gives them)';

const SHIPPED = ['README.txt', 'THIRD-PARTY-NOTICES.txt', 'WebView2Loader.dll', 'kelvara-system.exe'];
const UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall';
const OUR_KEY = `${UNINSTALL_KEY}\\com.orvane.kelvarasystem`;
const NO_RUNTIME = ['Failed to setup app: could not find the WebView2 Runtime'];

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

let profileHome, local, startMenu, installed;
before(async () => {
  if (skip) return;
  await unregisterRuntime();
  // Wine's own helper would put the Start menu shortcut into this machine's desktop menus as well.
  await wine('reg', 'add', 'HKCU\\Software\\Wine\\DllOverrides', '/v', 'winemenubuilder.exe', '/t', 'REG_SZ',
    '/d', '', '/f');
  profileHome = await environment('USERPROFILE');
  local = await environment('LOCALAPPDATA');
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

// Goes through the installer's pages by their buttons' access keys (Alt+I Install, Alt+F Finish), answers No to
// a message box, and tells whether one was shown. The box only ever gets N: its Yes would open a browser.
async function installByHand() {
  const launched = launch(SETUP);
  const press = (id, key) => run('xdotool', ['key', '--window', id, key], { env: x.env }).catch(() => {});
  let notice = false;
  try {
    await waitFor(async () => {
      if (launched.ended) return true;
      // The caption changes with the page ("kelvara-system Setup: Completed" and the like).
      const windows = (await windowsNamed('kelvara-system Setup.*')) ?? [];
      for (const id of windows) {
        if (/window id/.test(await xprop(id, 'WM_TRANSIENT_FOR').catch(() => ''))) {
          notice = true;
          await press(id, 'n');
          return false;
        }
      }
      for (const id of windows) {
        await press(id, 'alt+i');
        await press(id, 'alt+f');
      }
      return false;
    }, { timeout: 90000, interval: 500, what: 'the installer to finish' });
    return { code: (await launched.exited).code, notice };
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
        assert.deepEqual(await installByHand(), { code: 0, notice });
        assert.ok(existsSync(unixPath(`${installed}\\kelvara-system.exe`)));
      } finally {
        await unregisterRuntime();
      }
    });
}
