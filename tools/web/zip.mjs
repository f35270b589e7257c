// The web edition as one zip for a release, the same bytes from the same folder anywhere:
//
//   node tools/web/zip.mjs FOLDER ZIP        e.g. build-release/web dist/kelvara-system-0.1.0-web.zip
//   node tools/web/zip.mjs FOLDER DIR/       names it DIR/kelvara-system-<version>-web.zip, the version being
//                                            the project's (the top CMakeLists.txt)
//
// Every entry carries the time SOURCE_DATE_EPOCH gives (the last commit's time when it is not set), entries
// are in byte order of their names under one top folder named like the zip, and nothing is compressed: the
// clips and pictures, nearly all of the bytes, are compressed already, and a deflate stream's bytes depend on
// the zlib build that made them.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// MS-DOS date and time fields, read as UTC; the format starts in 1980 and counts seconds in twos.
export function dosTime(epochSeconds) {
  const t = new Date(Math.max(epochSeconds, 315532800) * 1000);
  return {
    date: ((t.getUTCFullYear() - 1980) << 9) | ((t.getUTCMonth() + 1) << 5) | t.getUTCDate(),
    time: (t.getUTCHours() << 11) | (t.getUTCMinutes() << 5) | Math.floor(t.getUTCSeconds() / 2),
  };
}

// Every file and folder under `folder`, as [name relative to it with '/' separators, bytes or null].
function walk(folder, prefix = '') {
  const entries = [];
  for (const name of fs.readdirSync(path.join(folder, prefix))) {
    const rel = prefix ? `${prefix}/${name}` : name;
    if (fs.statSync(path.join(folder, rel)).isDirectory()) entries.push([`${rel}/`, null], ...walk(folder, rel));
    else entries.push([rel, fs.readFileSync(path.join(folder, rel))]);
  }
  return entries;
}

// The zip of `folder` under the top folder `top`, with every time set to `epochSeconds`, as bytes.
export function zipFolder(folder, top, epochSeconds) {
  const { date, time } = dosTime(epochSeconds);
  const entries = [[`${top}/`, null], ...walk(folder).map(([name, bytes]) => [`${top}/${name}`, bytes])]
    .sort(([a], [b]) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, bytes] of entries) {
    const nameBytes = Buffer.from(name, 'utf8');
    const data = bytes ?? Buffer.alloc(0);
    const crc = crc32(data);
    // Unix permissions in the high half, and the MS-DOS folder bit for folders.
    const attributes = bytes ? (0o100644 << 16) >>> 0 : ((0o40755 << 16) | 0x10) >>> 0;

    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(10, 4); // version needed: 1.0, stored
    local.writeUInt16LE(0x0800, 6); // names are UTF-8
    local.writeUInt16LE(0, 8); // stored
    local.writeUInt16LE(time, 10);
    local.writeUInt16LE(date, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    local.writeUInt16LE(0, 28);
    locals.push(local, nameBytes, data);

    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE((3 << 8) | 20, 4); // made by: Unix, 2.0
    central.writeUInt16LE(10, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(0, 10);
    central.writeUInt16LE(time, 12);
    central.writeUInt16LE(date, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    // extra field, comment, disk, internal attributes: none
    central.writeUInt32LE(attributes, 38);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

export function projectVersion() {
  const cmake = fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8');
  const match = /^project\(\S+ VERSION (\d+(?:\.\d+)*)/m.exec(cmake);
  if (!match) throw new Error('no project(... VERSION ...) in CMakeLists.txt');
  return match[1];
}

function sourceDateEpoch() {
  if (process.env.SOURCE_DATE_EPOCH) return Number(process.env.SOURCE_DATE_EPOCH);
  return Number(execFileSync('git', ['-C', ROOT, 'log', '-1', '--format=%ct'], { encoding: 'utf8' }).trim());
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [folder, target] = process.argv.slice(2);
  if (!folder || !target || !fs.statSync(folder, { throwIfNoEntry: false })?.isDirectory()) {
    console.error('usage: node tools/web/zip.mjs FOLDER ZIP|DIR/');
    process.exit(2);
  }
  const intoFolder = target.endsWith('/') || fs.statSync(target, { throwIfNoEntry: false })?.isDirectory();
  const file = intoFolder ? path.join(target, `kelvara-system-${projectVersion()}-web.zip`) : target;
  const epoch = sourceDateEpoch();
  if (!Number.isInteger(epoch) || epoch < 0) {
    console.error('tools/web/zip.mjs: SOURCE_DATE_EPOCH must be whole seconds');
    process.exit(2);
  }
  fs.mkdirSync(path.dirname(path.resolve(file)), { recursive: true });
  fs.writeFileSync(file, zipFolder(folder, path.basename(file, '.zip'), epoch));
  console.log(file);
}
