// The release's own CMake scripts, on small folders of their own: cmake/release-sums.cmake writes SHA256SUMS for
// exactly the files the build folders name and refuses a folder that holds more or less, and
// cmake/zip-folder.cmake makes the same bytes from the same files whatever their times and the order they were
// written in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const CMAKE = process.env.KELVARA_CMAKE ?? 'cmake';

function cmakeScript(script, definitions, env = {}) {
  const args = Object.entries(definitions).map(([name, value]) => `-D${name}=${value}`);
  return spawnSync(CMAKE, [...args, '-P', path.join(ROOT, 'cmake', script)],
    { encoding: 'utf8', env: { ...process.env, ...env } });
}

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-release-files-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A release folder with FILES in it, and build folders each naming the files of LISTS in its dist-files.txt.
function layout(t, files, lists) {
  const dir = tempDir(t);
  const dist = path.join(dir, 'dist');
  fs.mkdirSync(dist);
  for (const name of files) fs.writeFileSync(path.join(dist, name), `the bytes of ${name}\n`);
  const builds = lists.map((names, index) => {
    const build = path.join(dir, `build-${index}`);
    fs.mkdirSync(build);
    if (names !== null) fs.writeFileSync(path.join(build, 'dist-files.txt'), names.map((name) => `${name}\n`).join(''));
    return build;
  });
  return { dist, builds: builds.join(';') };
}

const sha256 = (file) => createHash('sha256').update(fs.readFileSync(file)).digest('hex');

test('SHA256SUMS holds every named file, in byte order of the names, as sha256sum writes it', (t) => {
  const names = ['kelvara-system_0.1.0+deb12_amd64.deb', 'kelvara-system-0.1.0-web.zip',
    'kelvara-system-0.1.0-setup.exe', 'kelvara-system-0.1.0-win64.zip'];
  const { dist, builds } = layout(t, names, [[names[0], names[1]], [names[3], names[2]]]);
  // A SHA256SUMS of an earlier run is written anew, not taken for a file no build made.
  fs.writeFileSync(path.join(dist, 'SHA256SUMS'), 'stale\n');
  const run = cmakeScript('release-sums.cmake', { KELVARA_DIST_DIR: dist, KELVARA_RELEASE_BUILDS: builds });
  assert.equal(run.status, 0, run.stderr);
  const ordered = [...names].sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : 1));
  assert.equal(fs.readFileSync(path.join(dist, 'SHA256SUMS'), 'utf8'),
    ordered.map((name) => `${sha256(path.join(dist, name))}  ${name}\n`).join(''));
  const check = spawnSync('sha256sum', ['--check', '--strict', 'SHA256SUMS'], { cwd: dist, encoding: 'utf8' });
  assert.equal(check.status, 0, check.stdout + check.stderr);
});

test('a folder that is not exactly the release gets no SHA256SUMS, and the message names why', async (t) => {
  const cases = [
    { what: 'a named file is missing', files: ['a.deb'], lists: [['a.deb', 'b.zip']], says: /missing: b\.zip/ },
    { what: 'a file no build made', files: ['a.deb', 'old.zip'], lists: [['a.deb']], says: /not made by a dist target: old\.zip/ },
    { what: 'two builds name one file', files: ['a.deb'], lists: [['a.deb'], ['a.deb']], says: /two build folders name the same file/ },
    { what: 'a build folder without its list', files: ['a.deb'], lists: [['a.deb'], null], says: /has no dist-files\.txt/ },
  ];
  for (const { what, files, lists, says } of cases) {
    await t.test(what, (t) => {
      const { dist, builds } = layout(t, files, lists);
      const run = cmakeScript('release-sums.cmake', { KELVARA_DIST_DIR: dist, KELVARA_RELEASE_BUILDS: builds });
      assert.notEqual(run.status, 0);
      assert.match(run.stderr.replace(/\s+/g, ' '), says);
      assert.equal(fs.existsSync(path.join(dist, 'SHA256SUMS')), false);
    });
  }
});

// The central directory of a zip: each entry's name and its DOS time and date.
function zipEntries(file) {
  const bytes = fs.readFileSync(file);
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(end >= 0, 'no end of central directory');
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const entries = [];
  for (let i = 0; i < count; i++) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50);
    const nameLength = bytes.readUInt16LE(at + 28);
    entries.push({ name: bytes.subarray(at + 46, at + 46 + nameLength).toString(), time: bytes.readUInt16LE(at + 12),
      date: bytes.readUInt16LE(at + 14) });
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return entries;
}

test('the zip of a folder: its files under its name in byte order, dated SOURCE_DATE_EPOCH, the same bytes twice', (t) => {
  const dir = tempDir(t);
  const folder = path.join(dir, 'kelvara-system-0.1.0-web');
  // Written out of order, in folders at two depths, with a name that sorts differently by locale.
  const files = ['z.js', 'icons/b.png', 'Index.html', 'icons/a.png', 'media/clips/one.mp4', '_underscore.txt'];
  for (const name of files) {
    fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
    fs.writeFileSync(path.join(folder, name), `bytes of ${name}\n`);
  }
  // 2026-12-31 13:14:16 UTC: even seconds, which DOS times can hold.
  const env = { SOURCE_DATE_EPOCH: '1798722856', TZ: 'UTC' };
  const first = path.join(dir, 'first.zip');
  let run = cmakeScript('zip-folder.cmake', { FOLDER: folder, ZIP: first }, env);
  assert.equal(run.status, 0, run.stderr);
  const expected = files.map((name) => `kelvara-system-0.1.0-web/${name}`)
    .sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : 1));
  const entries = zipEntries(first);
  assert.deepEqual(entries.map((entry) => entry.name), expected);
  for (const entry of entries) {
    assert.deepEqual({ time: entry.time, date: entry.date },
      { time: (13 << 11) | (14 << 5) | (16 / 2), date: ((2026 - 1980) << 9) | (12 << 5) | 31 }, entry.name);
  }
  // The same files, written again later: the same bytes.
  const later = new Date('2027-02-03T04:05:06Z');
  for (const name of files) fs.utimesSync(path.join(folder, name), later, later);
  const second = path.join(dir, 'second.zip');
  run = cmakeScript('zip-folder.cmake', { FOLDER: folder, ZIP: second }, env);
  assert.equal(run.status, 0, run.stderr);
  assert.ok(fs.readFileSync(first).equals(fs.readFileSync(second)), 'the two zips differ');
});
