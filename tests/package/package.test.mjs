// The Debian package: what it holds, whether Debian's own checkers accept it, and, as root, the installed
// program started from its launcher the way a desktop starts it, then the package removed without a trace.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { gunzipSync } from 'node:zlib';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  ROOT, TITLE, startX, makeHome, launchProgram, findWindow, windowGeometry, windowTitle, waitForPaint, xdotool,
  command,
} from '../lib/desktop.mjs';
import { linkedFiles, readTable, uncovered } from '../lib/notices.mjs';
import { skipped } from '../lib/skips.mjs';

const execFileAsync = promisify(execFile);
// The package CTest names, else the one the linux preset's build made (its cache holds the file name).
const DEB = process.env.KELVARA_DEB ?? path.join(ROOT, 'build',
  /^KELVARA_DEB_NAME:INTERNAL=(.*)$/m.exec(readFileSync(path.join(ROOT, 'build/CMakeCache.txt'), 'utf8'))[1]);
const LINK_MAP = process.env.KELVARA_LINK_MAP ?? path.join(ROOT, 'build/kelvara-system.map');
const PACKAGE = 'kelvara-system';
const APP_ID = 'com.orvane.kelvarasystem';
const DESKTOP_ENTRY = `usr/share/applications/${APP_ID}.desktop`;

// Runs a command and gives its standard output; a failure carries everything the command said.
async function sh(program, args, options = {}) {
  try {
    return (await execFileAsync(program, args, { maxBuffer: 256 * 1024 * 1024, ...options })).stdout;
  } catch (error) {
    error.message += `\n${error.stdout ?? ''}${error.stderr ?? ''}`;
    throw error;
  }
}

// The fields of a control paragraph (dpkg-deb -f), continuation lines joined.
function controlFields(text) {
  const fields = {};
  let last;
  for (const line of text.split('\n')) {
    if (/^\s/.test(line) && last) fields[last] += `\n${line.trim()}`;
    else if (line.includes(':')) {
      last = line.slice(0, line.indexOf(':'));
      fields[last] = line.slice(line.indexOf(':') + 1).trim();
    }
  }
  return fields;
}

// The Debian release of this machine, the one the package was built on (os-release's VERSION_ID), '' elsewhere.
function debianRelease() {
  const osRelease = readFileSync('/etc/os-release', 'utf8');
  const field = (name) => new RegExp(`^${name}="?([^"\\n]*)"?$`, 'm').exec(osRelease)?.[1] ?? '';
  return field('ID') === 'debian' ? field('VERSION_ID') : '';
}

// Every package named in a Depends field, alternatives included, without version constraints.
function dependencyNames(depends) {
  return new Set(depends.split(/[,|]/).map((item) => item.trim().split(/[\s(]/)[0]).filter(Boolean));
}

// The keys of the [Desktop Entry] group.
function desktopEntry(text) {
  const entry = {};
  let inGroup = false;
  for (const line of text.split('\n')) {
    if (line.startsWith('[')) inGroup = line.trim() === '[Desktop Entry]';
    else if (inGroup && line.includes('=') && !line.startsWith('#')) {
      entry[line.slice(0, line.indexOf('=')).trim()] = line.slice(line.indexOf('=') + 1).trim();
    }
  }
  return entry;
}

// The command line a launcher runs for an Exec value without field codes or quoting.
function execArguments(exec) {
  assert.doesNotMatch(exec, /["'\\%]/, `Exec is a plain command line: ${exec}`);
  return exec.split(/\s+/);
}

// A machine-readable copyright file as its paragraphs' fields.
function copyrightParagraphs(text) {
  return text.split(/\n[ \t]*\n/).map(controlFields);
}

// A copyright file's Files pattern: * any characters, ? one.
function filesPattern(pattern) {
  return new RegExp(`^${pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replaceAll('*', '.*').replaceAll('?', '.')}$`);
}

function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', 'a PNG file');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// The installed package that owns each file (without its architecture), null where none does; one query for
// all, since each query reads dpkg's whole file list. A library may be known to dpkg under /lib or under
// /usr/lib, whichever its package ships.
async function owners(files) {
  const spellings = (file) => [...new Set([file, file.replace(/^\/usr\/lib\//, '/lib/'),
    file.replace(/^\/lib\//, '/usr/lib/')])];
  const queried = [...new Set(files.flatMap(spellings))];
  let output = '';
  if (queried.length > 0) {
    // dpkg-query fails when any path is unowned but still lists the others.
    output = await sh('dpkg-query', ['-S', ...queried]).catch((error) => error.stdout ?? '');
  }
  const byPath = new Map();
  for (const line of output.split('\n')) {
    const at = line.lastIndexOf(': ');
    if (at > 0 && !line.startsWith('diversion ')) byPath.set(line.slice(at + 2), line.slice(0, at).split(', ')[0].split(':')[0]);
  }
  return new Map(files.map((file) => [file, spellings(file).map((spelling) => byPath.get(spelling)).find(Boolean) ?? null]));
}

describe('the package', { timeout: 300000 }, () => {
  let tree;
  let control;
  let depends;
  let files;
  let copyright;

  before(async () => {
    tree = mkdtempSync(path.join(tmpdir(), 'kelvara-deb-'));
    await sh('dpkg-deb', ['-x', DEB, tree]);
    control = controlFields(await sh('dpkg-deb', ['-f', DEB]));
    depends = dependencyNames(control.Depends ?? '');
    files = (await sh('dpkg-deb', ['-c', DEB])).split('\n').filter((line) => line.startsWith('-'))
      .map((line) => line.slice(line.indexOf('./') + 2)).sort();
    copyright = copyrightParagraphs(readFileSync(path.join(tree, 'usr/share/doc/kelvara-system/copyright'), 'utf8'))
      .filter((paragraph) => paragraph.Files);
  });
  after(() => {
    if (tree) rmSync(tree, { recursive: true, force: true });
  });

  it('holds the program, its launcher, metainfo, icons, manual and Debian documents, and nothing else', () => {
    assert.deepEqual(files, [
      'usr/bin/kelvara-system',
      DESKTOP_ENTRY,
      'usr/share/doc/kelvara-system/changelog.gz',
      'usr/share/doc/kelvara-system/copyright',
      `usr/share/icons/hicolor/128x128/apps/${APP_ID}.png`,
      `usr/share/icons/hicolor/256x256/apps/${APP_ID}.png`,
      `usr/share/icons/hicolor/32x32/apps/${APP_ID}.png`,
      'usr/share/lintian/overrides/kelvara-system',
      'usr/share/man/man1/kelvara-system.1.gz',
      `usr/share/metainfo/${APP_ID}.metainfo.xml`,
    ]);
    assert.equal(control.Package, PACKAGE);
  });

  it('names in its copyright file the terms of every file it ships, and nothing it does not ship', () => {
    const patterns = copyright.flatMap(({ Files }) => Files.split(/\s+/));
    assert.deepEqual(files.filter((file) => !patterns.some((pattern) => filesPattern(pattern).test(file))), [],
      'shipped, under no Files pattern');
    assert.deepEqual(patterns.filter((pattern) => !files.some((file) => filesPattern(pattern).test(file))), [],
      'Files patterns of nothing shipped');
  });

  it('has in its copyright file the notice of every library linked into the program', () => {
    const linked = linkedFiles(readFileSync(LINK_MAP, 'utf8'));
    // The map read at all: the program's own library is always linked in.
    assert.ok(linked.has('libkelvara_content.a'), `libkelvara_content.a among ${[...linked].join(' ')}`);
    const licences = new Set(copyright.map(({ License }) => License.split('\n')[0]));
    const table = readTable(readFileSync(path.join(ROOT, 'host/linux/linked-notices.txt'), 'utf8'));
    assert.deepEqual(uncovered(linked, table, licences), []);
  });

  it('has every icon at the size its folder names, named as the launcher asks', () => {
    const entry = desktopEntry(readFileSync(path.join(tree, DESKTOP_ENTRY), 'utf8'));
    assert.equal(entry.Icon, APP_ID);
    for (const size of [32, 128, 256]) {
      const icon = readFileSync(path.join(tree, `usr/share/icons/hicolor/${size}x${size}/apps/${entry.Icon}.png`));
      assert.deepEqual(pngSize(icon), { width: size, height: size }, `${size}x${size}`);
    }
  });

  it('says in its version and file name which Debian it is for, the changelog and metainfo agreeing', () => {
    const changelog = gunzipSync(readFileSync(path.join(tree, 'usr/share/doc/kelvara-system/changelog.gz'))).toString();
    const metainfo = readFileSync(path.join(tree, `usr/share/metainfo/${APP_ID}.metainfo.xml`), 'utf8');
    // A package for Debian 13 depends on libraries Debian 12 lacks: the two must not pass for one another.
    const release = debianRelease();
    const [, upstream, suffix] = /^(\d+\.\d+\.\d+)(.*)$/.exec(control.Version) ?? [];
    assert.equal(suffix, release ? `+deb${release}` : '', `version ${control.Version} on Debian ${release}`);
    assert.equal(path.basename(DEB), `${PACKAGE}_${control.Version}_${control.Architecture}.deb`);
    assert.equal(/^kelvara-system \(([^)]+)\)/.exec(changelog)?.[1], control.Version, 'newest changelog entry');
    assert.equal(/<release version="([^"]+)"/.exec(metainfo)?.[1], upstream, 'newest metainfo release');
  });

  it('has the program hardened as Debian hardens its own (hardening-check)', async () => {
    const program = path.join(tree, 'usr/bin/kelvara-system');
    // hardening-check exits 1 when a check fails; its lines say which, and are what is checked here.
    const report = await execFileAsync('hardening-check', [program])
      .then(({ stdout }) => stdout, (error) => error.stdout ?? '');
    const verdicts = new Map([...report.matchAll(/^ ([^:\n]+): (.*)$/gm)].map(([, check, verdict]) => [check, verdict]));
    for (const check of ['Position Independent Executable', 'Stack protected', 'Fortify Source functions',
      'Read-only relocations', 'Immediate binding']) {
      assert.match(verdicts.get(check) ?? '(not reported)', /^yes\b/, `${check}\n${report}`);
    }
    // It finds the stack clash probes only in a function whose frame exceeds a page; ours may have none.
    assert.doesNotMatch(verdicts.get('Stack clash protection') ?? '', /^no\b/, report);
    // The linker marks the program for the processor's control-flow checks only when every object is marked, and
    // Debian's C library start files are not (Debian 12 and 13): then our code is checked for the marks instead, an
    // endbr64 at the start of every function that may be reached indirectly (the start files bring two).
    if (!/^yes\b/.test(verdicts.get('Control flow integrity') ?? '')) {
      const startFile = (await sh('gcc', ['-print-file-name=Scrt1.o'])).trim();
      assert.doesNotMatch(await sh('readelf', ['-n', startFile]), /IBT/,
        `${startFile} is marked, so the program should be: ${report}`);
      const landingPads = (await sh('objdump', ['-d', program])).match(/\tendbr64\b/g)?.length ?? 0;
      assert.ok(landingPads > 100, `${landingPads} endbr64 in the program: not built with -fcf-protection`);
    }
  });

  it('has a desktop entry that desktop-file-validate accepts', async () => {
    const output = await sh('desktop-file-validate', [path.join(tree, DESKTOP_ENTRY)]);
    assert.equal(output.trim(), '');
  });

  it('has metainfo that appstreamcli accepts strictly and offline, its launchable included', async () => {
    // validate-tree also checks that the launchable desktop entry is in the tree.
    const output = await sh('appstreamcli', ['validate-tree', '--no-net', '--strict', '--pedantic', tree]);
    assert.match(output, /Validation was successful/);
    assert.doesNotMatch(output, /^[EWIP]: /m);
  });

  it('gives lintian no error and no warning', async () => {
    const output = await sh('lintian', ['--fail-on', 'error,warning', DEB]);
    assert.doesNotMatch(output, /^[EW]: /m, output);
  });

  it('depends on the package of every library the program links', async () => {
    const needed = [...(await sh('readelf', ['-d', path.join(tree, 'usr/bin/kelvara-system')]))
      .matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((match) => match[1]);
    assert.ok(needed.includes('libwebkit2gtk-4.1.so.0'), `links the web view: ${needed}`);
    const cache = await sh('/sbin/ldconfig', ['-p']);
    const files = needed.map((library) => {
      const found = new RegExp(`^\\s*${library.replace(/[.+]/g, '\\$&')} \\([^)]*x86-64[^)]*\\) => (\\S+)$`, 'm')
        .exec(cache);
      assert.ok(found, `${library} is known to the dynamic linker`);
      return found[1];
    });
    const owner = await owners(files);
    needed.forEach((library, i) => {
      const name = owner.get(files[i]);
      assert.ok(name && depends.has(name), `${library} (${name}) is in Depends: ${control.Depends}`);
    });
  });

  it('depends on the packages of the media elements its clips play through', async () => {
    // The elements WebKit's player built for a clip (seen with GST_DEBUG=GST_ELEMENT_FACTORY:4), less the
    // ones of GStreamer's core and of WebKit itself.
    const elements = ['playbin', 'uridecodebin', 'decodebin', 'appsrc', 'appsink', 'videoconvert', 'videoscale',
      'videobalance', 'qtdemux', 'h264parse', 'avdec_h264', 'autoaudiosink', 'deinterlace', 'scaletempo',
      'audioconvert', 'volume'];
    const home = makeHome();
    try {
      const env = { PATH: process.env.PATH, ...home.env };
      const plugins = [];
      for (const element of elements) {
        const plugin = /^\s*Filename\s+(\S+)$/m.exec(await sh('gst-inspect-1.0', [element], { env }))?.[1];
        assert.ok(plugin, `gst-inspect-1.0 names the plugin file of ${element}`);
        plugins.push(plugin);
      }
      const owner = await owners(plugins);
      elements.forEach((element, i) => {
        const name = owner.get(plugins[i]);
        assert.ok(name && depends.has(name), `${element} (${name}) is in Depends: ${control.Depends}`);
      });
    } finally {
      home.remove();
    }
  });
});

// ---- Installed on this machine ----

function installedPackages() {
  const lines = execFileSync('dpkg-query', ['-W', '-f', '${binary:Package} ${db:Status-Abbrev}\\n'], { encoding: 'utf8' });
  return new Set(lines.split('\n').filter((line) => /\s[a-z][^n]/.test(line)).map((line) => line.split(' ')[0]));
}

function isInstalled(name) {
  return [...installedPackages()].some((entry) => entry.split(':')[0] === name);
}

function whyNotInstall() {
  const what = 'the Debian package installed, started and purged';
  if (process.getuid?.() !== 0) return skipped(what, 'installing a package needs root');
  if (isInstalled(PACKAGE)) return skipped(what, `${PACKAGE} was installed before the test: left as it is`);
  return false;
}

// Every path under the folders a package can write to (the web view's own files go to a throwaway home).
async function fileSystemPaths() {
  const output = await sh('find', ['/usr', '/etc', '/opt', '/var/lib/dpkg/info', '-xdev']);
  return new Set(output.split('\n').filter(Boolean));
}

const apt = ['-y', '-q', '-o', 'DPkg::Lock::Timeout=600'];

const aptEnv = { ...process.env, DEBIAN_FRONTEND: 'noninteractive' };

// Installs the package and gives the packages that the install brought (this one and any it pulled in), also
// when the install failed half-way: those, and only those, are for purge().
async function install() {
  const before = installedPackages();
  let failure;
  try {
    await sh('apt-get', ['install', ...apt, '--no-install-recommends', path.resolve(DEB)], { env: aptEnv });
  } catch (error) {
    failure = error;
  }
  const brought = [...installedPackages()].filter((name) => !before.has(name));
  return { brought, failure };
}

// Purges those of `packages` still on the machine. Never throws, so that the next clean-up step runs; gives
// what went wrong.
async function purge(packages) {
  const present = installedPackages();
  const left = packages.filter((name) => present.has(name));
  if (left.length === 0) return '';
  try {
    await sh('apt-get', ['purge', ...apt, ...left], { env: aptEnv });
    return '';
  } catch (error) {
    return error.message;
  }
}

describe('installed from the package', { skip: whyNotInstall(), timeout: 600000 }, () => {
  let brought = [];
  let pathsBefore;
  let entry;
  let x;
  let program;
  let window;

  before(async () => {
    pathsBefore = await fileSystemPaths();
    const installed = await install();
    brought = installed.brought;
    if (installed.failure) throw installed.failure;
    entry = desktopEntry(readFileSync(`/${DESKTOP_ENTRY}`, 'utf8'));
  });
  after(async () => {
    await program?.stop();
    await x?.stop();
    // Whatever failed above, the machine gets its packages back.
    await purge(brought);
  });

  it('starts from its desktop entry, covering the screen, painted, grouped with its launcher', async () => {
    const [executable, ...args] = execArguments(entry.Exec);
    x = await startX({ wm: true });
    program = launchProgram(x, { program: executable, args });
    window = await findWindow(x, program.pid, { timeout: 60000 });
    assert.equal(readlinkSync(`/proc/${program.pid}/exe`), '/usr/bin/kelvara-system', 'the installed program runs');
    await waitForPaint(x);
    assert.deepEqual(await windowGeometry(x, window), { x: 0, y: 0, width: x.width, height: x.height });
    assert.equal(await windowTitle(x, window), TITLE);
    // WM_CLASS(STRING) = "<instance>", "<class>": a dock matches the instance with the entry's StartupWMClass
    // and with the entry's own name.
    const [, instance, windowClass] = /WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"/
      .exec(await command(x, 'xprop', '-id', window, 'WM_CLASS'));
    assert.equal(instance, entry.StartupWMClass);
    assert.equal(instance, APP_ID);
    assert.equal(windowClass.toLowerCase(), APP_ID);
  });

  it('ends with status 0 on Alt+F4', async () => {
    assert.ok(window, 'the window is up');
    await xdotool(x, 'windowactivate', '--sync', window);
    // Pressed again while the program runs: right after the first paint, a press now and then reaches no one
    // (about 1 run in 10 on a busy machine, the same before the package existed).
    const deadline = Date.now() + 20000;
    let ended = 'still running';
    while (ended === 'still running' && Date.now() < deadline) {
      await xdotool(x, 'key', 'alt+F4');
      ended = await Promise.race([program.exited,
        new Promise((resolve) => setTimeout(() => resolve('still running'), 2000).unref())]);
    }
    assert.deepEqual(ended, { code: 0, signal: null });
    assert.equal(program.stderr(), '');
  });

  it('is purged without leaving a file behind or taking one that was there', async () => {
    assert.ok(brought.some((name) => name.split(':')[0] === PACKAGE), `the install brought the package: ${brought}`);
    const failure = await purge(brought);
    assert.equal(failure, '', 'apt-get purge succeeds');
    assert.equal(isInstalled(PACKAGE), false);
    const pathsAfter = await fileSystemPaths();
    // A path that another package owns was put there by that package (another install on this machine).
    const added = [...pathsAfter].filter((file) => !pathsBefore.has(file));
    const owner = await owners(added);
    assert.deepEqual(added.filter((file) => !owner.get(file)), [], 'left behind');
    assert.deepEqual([...pathsBefore].filter((file) => !pathsAfter.has(file)), [], 'taken away');
  });
});

// ---- The Debian 12 package on Debian 13 ----
// Built on Debian 12, the package depends on that release's library names, which Debian 13 keeps as names its
// renamed libraries provide (libgtk-3-0 by libgtk-3-0t64, ...). So one package serves both: in a Debian 13 root
// that tools/fresh-root.sh left in place (tools/fresh-root.sh run 13 --keep), apt installs it with everything it
// depends on from Debian 13, and the program paints its page there. The root gets back the packages it had.
const TRIXIE_ROOT = path.join(ROOT, 'build-fresh-root-13');

function whyNotOnTrixie() {
  const what = 'the Debian 12 package installed and painted in a Debian 13 root';
  if (process.getuid?.() !== 0) return skipped(what, 'a root of its own needs root');
  if (debianRelease() !== '12') return skipped(what, 'the package was not built on Debian 12');
  const version = path.join(TRIXIE_ROOT, 'etc/debian_version');
  if (!existsSync(version) || !readFileSync(version, 'utf8').startsWith('13.')) {
    return skipped(what, `no Debian 13 root at ${TRIXIE_ROOT} (tools/fresh-root.sh run 13 --keep leaves one)`);
  }
  return false;
}

// `command` run inside the root, with /proc, /sys, /dev, the X server's sockets and `home` (a throwaway home of
// this machine's, at the same path) mounted there the way a desktop has them, in a mount namespace of its own: the
// mounts go with its last process and never show outside. Given as [program, args], for spawn and execFile; the
// command is exec'd, so its process id is the one spawned.
function inRoot(command, home = '') {
  const script = `set -e
r=$1; h=$2; shift 2
mount -t proc proc "$r/proc"
mount -t sysfs sysfs "$r/sys"
mount --bind /dev "$r/dev"
mount -t tmpfs -o mode=1777 shm "$r/dev/shm"
mkdir -p "$r/tmp/.X11-unix" && mount --bind /tmp/.X11-unix "$r/tmp/.X11-unix"
if [ -n "$h" ]; then mkdir -p "$r$h" && mount --bind "$h" "$r$h"; fi
exec chroot "$r" "$@"`;
  return ['unshare', ['--mount', '--propagation', 'private', 'sh', '-c', script, 'in-root', TRIXIE_ROOT, home, ...command]];
}

const inRootSh = (...command) => sh(...inRoot(command), { env: aptEnv });

async function rootPackages() {
  const lines = await inRootSh('dpkg-query', '-W', '-f', '${binary:Package} ${db:Status-Abbrev}\\n');
  return new Set(lines.split('\n').filter((line) => /\s[a-z][^n]/.test(line)).map((line) => line.split(' ')[0]));
}

describe('the Debian 12 package in a Debian 13 root', { skip: whyNotOnTrixie(), timeout: 1200000 }, () => {
  const deb = `/tmp/${path.basename(DEB)}`;
  let brought = [];
  let x;
  let program;

  before(async () => {
    copyFileSync(DEB, path.join(TRIXIE_ROOT, deb));
    const before = await rootPackages();
    await inRootSh('apt-get', 'update', '-q');
    try {
      await inRootSh('apt-get', 'install', ...apt, '--no-install-recommends', deb);
    } finally {
      brought = [...await rootPackages()].filter((name) => !before.has(name));
    }
  });
  after(async () => {
    await program?.stop();
    await x?.stop();
    rmSync(path.join(TRIXIE_ROOT, deb), { force: true });
    if (program) rmSync(path.join(TRIXIE_ROOT, program.home.home), { recursive: true, force: true });
    if (brought.length) await inRootSh('apt-get', 'purge', ...apt, ...brought).catch(() => {});
  });

  it('installs with apt, its Debian 12 names met by Debian 13\'s libraries, and paints its page', async () => {
    assert.ok(brought.some((name) => name.split(':')[0] === PACKAGE), `the install brought the package: ${brought}`);
    // The renamed GTK library of Debian 13 stands in for the name the package asks for.
    assert.ok(brought.some((name) => name.split(':')[0] === 'libgtk-3-0t64'), `Debian 13's GTK came in: ${brought}`);

    x = await startX({ wm: true });
    const home = makeHome();
    const [unshare, args] = inRoot(['/usr/bin/kelvara-system'], home.home);
    program = launchProgram(x, { home, program: unshare, args });
    const window = await findWindow(x, program.pid, { timeout: 120000 });
    assert.equal(readlinkSync(`/proc/${program.pid}/exe`), path.join(TRIXIE_ROOT, 'usr/bin/kelvara-system'),
      'the program installed in the root runs');
    await waitForPaint(x, { timeout: 120000 });
    assert.deepEqual(await windowGeometry(x, window), { x: 0, y: 0, width: x.width, height: x.height });
    assert.equal(program.stderr(), '');
  });
});
