// The packed pictures, clips and icons have the properties the page and the host rely on; the same
// checks reject deliberately wrong files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import {
  boxes, checkIcns, checkIco, checkMp4Layout, checkMp4Stream, checkPng, icoEntries,
} from './checks.mjs';
import { CLIP_BYTES_LIMIT } from '../../tools/media/make-clips.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const read = (rel) => fs.readFileSync(path.join(ROOT, rel));

const PICTURES = [
  ['page/mac-settings.png', 725, 592],
  ['page/windows-settings.png', 725, 592],
  ['page/intel-mac-settings.png', 725, 594],
  ['page/fulcrum.png', 1150, 593],
  ['host/icons/32x32.png', 32, 32],
  ['host/icons/128x128.png', 128, 128],
  ['host/icons/128x128@2x.png', 256, 256],
  ['web/icons/icon-192.png', 192, 192],
  ['web/icons/icon-512.png', 512, 512],
  ['web/icons/icon-maskable-512.png', 512, 512],
  ['web/icons/apple-touch-icon.png', 180, 180],
];

const CLIPS = [
  { file: 'page/exist.mp4', duration: 22.356, timecode: true, bytes: 1275786 },
  { file: 'page/auto-exist.mp4', duration: 20.438, timecode: true, bytes: 1594686 },
  { file: 'page/game-play.mp4', duration: 35.186, timecode: true, bytes: 2196304 },
  { file: 'page/desktop-smooth.mp4', duration: 14.3, timecode: false, bytes: 1120755 },
];

const ICO_ORDER = [32, 16, 24, 48, 64, 256];

let tmp;
before(() => { tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-media-test-')); });
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// A PNG built by hand, for fixtures the real files cannot give.
function png({ width, height, bitDepth = 8, colourType = 6 }) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, 'latin1');
    let c = 0xffffffff;
    for (const b of Buffer.concat([head.subarray(4), data])) {
      c ^= b;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE((c ^ 0xffffffff) >>> 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = bitDepth;
  ihdr[9] = colourType;
  const channels = { 2: 3, 6: 4 }[colourType];
  const row = 1 + width * channels * (bitDepth / 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(Buffer.alloc(row * height))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// An icon file from (size, data) pairs, in the order given.
function ico(images) {
  const head = Buffer.alloc(6 + 16 * images.length);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(images.length, 4);
  let offset = head.length;
  images.forEach(({ size, data }, i) => {
    const d = 6 + 16 * i;
    head[d] = size === 256 ? 0 : size;
    head[d + 1] = size === 256 ? 0 : size;
    head.writeUInt16LE(1, d + 4);
    head.writeUInt16LE(32, d + 6);
    head.writeUInt32LE(data.length, d + 8);
    head.writeUInt32LE(offset, d + 12);
    offset += data.length;
  });
  return Buffer.concat([head, ...images.map((i) => i.data)]);
}

describe('pictures and icon images', () => {
  for (const [file, width, height] of PICTURES) {
    test(`${file} is an 8-bit RGBA PNG of ${width}x${height}`, () => {
      assert.deepEqual(checkPng(read(file), { width, height }), []);
    });
  }

  test('the PNG check rejects wrong pictures', () => {
    const real = read('host/icons/32x32.png');
    const damaged = Buffer.from(real);
    damaged[damaged.length - 20] ^= 0xff; // inside the last IDAT: its CRC no longer matches
    const cases = [
      ['an RGB picture', png({ width: 32, height: 32, colourType: 2 }), /colour type 2/],
      ['a 16-bit picture', png({ width: 32, height: 32, bitDepth: 16 }), /bit depth 16/],
      ['the wrong size', png({ width: 33, height: 32 }), /size 33x32/],
      ['a damaged chunk', damaged, /bad CRC/],
      ['not a PNG at all', Buffer.from('GIF89a...'), /no PNG signature/],
    ];
    for (const [name, buf, problem] of cases) {
      const problems = checkPng(buf, { width: 32, height: 32 });
      assert.ok(problems.some((p) => problem.test(p)), `${name}: ${JSON.stringify(problems)}`);
    }
  });
});

describe('clips', () => {
  // WebKitGTK's player deadlocks when a clip of more than 2 MiB is paused or unloaded while the program's
  // whole-file answer still waits on it (the page freezes at the click that closes the overlay); the clip
  // tool aims below this limit, whatever the catalogue's figure.
  test(`every clip stays under ${CLIP_BYTES_LIMIT} bytes`, () => {
    assert.ok(CLIP_BYTES_LIMIT < 2 * 1024 * 1024);
    for (const clip of CLIPS) {
      const size = fs.statSync(path.join(ROOT, clip.file)).size;
      assert.ok(size <= CLIP_BYTES_LIMIT, `${clip.file}: ${size} bytes`);
    }
  });

  for (const clip of CLIPS) {
    test(`${clip.file}: isom, moov before mdat, one H.264 track${clip.timecode ? ' and a timecode track' : ''}, no sound, at most ${clip.bytes} bytes`, () => {
      const buf = read(clip.file);
      assert.deepEqual(checkMp4Layout(buf, clip), []);
      const order = boxes(buf).map((b) => b.type);
      assert.equal(order[0], 'ftyp');
      assert.ok(order.indexOf('moov') < order.indexOf('mdat'), order.join(' '));
    });

    test(`${clip.file}: ffprobe reads h264 1920x1080, ${clip.duration} s, no audio`, () => {
      assert.deepEqual(checkMp4Stream(path.join(ROOT, clip.file), clip), []);
    });
  }

  test('the layout check rejects a clip with its media data first, another brand, no timecode or a cut end', () => {
    const real = read('page/exist.mp4');
    const top = boxes(real);
    const part = (type) => real.subarray(top.find((b) => b.type === type).start, top.find((b) => b.type === type).start + top.find((b) => b.type === type).size);
    const mdatFirst = Buffer.concat([part('ftyp'), part('mdat'), part('moov')]);
    const otherBrand = Buffer.from(real);
    otherBrand.write('mp42', 8, 'latin1');
    const cases = [
      ['mdat before moov', mdatFirst, { timecode: true }, /mdat comes before moov/],
      ['brand mp42', otherBrand, { timecode: true }, /major brand mp42/],
      ['no timecode track', read('page/desktop-smooth.mp4'), { timecode: true }, /no timecode track/],
      ['cut short', real.subarray(0, real.length - 1000), { timecode: true }, /bad size/],
      ['a byte too many', Buffer.concat([real, Buffer.alloc(1)]), { timecode: true }, /truncated box header/],
      ['larger than its figure', real, { timecode: true, bytes: real.length - 1 }, /bytes, want/],
      ['under half its figure', real, { timecode: true, bytes: real.length * 2 + 2 }, /bytes, want/],
    ];
    for (const [name, buf, want, problem] of cases) {
      const problems = checkMp4Layout(buf, want);
      assert.ok(problems.some((p) => problem.test(p)), `${name}: ${JSON.stringify(problems)}`);
    }
  });

  test('both clip checks reject a small clip with sound, the wrong frame size and duration', () => {
    const file = path.join(tmp, 'with-sound.mp4');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=white:s=320x240:r=30:d=1',
      '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', '-c:v', 'libx264', '-preset', 'ultrafast',
      '-c:a', 'aac', '-shortest', '-threads', '1', file]);
    const layout = checkMp4Layout(fs.readFileSync(file), { timecode: false });
    assert.ok(layout.some((p) => /sound track/.test(p)), JSON.stringify(layout));
    assert.ok(layout.some((p) => /mdat comes before moov/.test(p)), JSON.stringify(layout));
    const stream = checkMp4Stream(file, { duration: 22.356 });
    for (const problem of [/audio stream/, /frame 320x240/, /duration 1\.\d+ s, want 22\.356 s/]) {
      assert.ok(stream.some((p) => problem.test(p)), `${problem}: ${JSON.stringify(stream)}`);
    }
  });
});

describe('application icon', () => {
  test('icon.ico holds six 32-bit PNG images in the order 32, 16, 24, 48, 64, 256', () => {
    assert.deepEqual(checkIco(read('host/icons/icon.ico'), ICO_ORDER), []);
  });

  test('the window icon is the first image of icon.ico', () => {
    assert.ok(icoEntries(read('host/icons/icon.ico'))[0].data.equals(read('host/icons/32x32.png')));
  });

  test('icon.icns is a well-formed container of PNG entries', () => {
    assert.deepEqual(checkIcns(read('host/icons/icon.icns')), []);
  });

  test('the icon checks reject a wrong order, a BMP image and a damaged icns', () => {
    const images = icoEntries(read('host/icons/icon.ico')).map((e) => ({ size: e.width, data: e.data }));
    const reversed = ico([...images].reverse());
    const bmp = ico(images.map((img, i) => (i === 1 ? { size: img.size, data: Buffer.alloc(1128) } : img)));
    const icns = read('host/icons/icon.icns');
    const badLength = Buffer.from(icns);
    badLength.writeUInt32BE(icns.length + 1, 4);
    const notPng = Buffer.from(icns);
    notPng.write('JPEG', 16, 'latin1'); // the first entry's PNG signature
    const cases = [
      ['reversed order', checkIco(reversed, ICO_ORDER), /sizes 256, 64, 48, 24, 16, 32/],
      ['a BMP image', checkIco(bmp, ICO_ORDER), /image 1 is not stored as PNG/],
      ['five images', checkIco(ico(images.slice(0, 5)), ICO_ORDER), /sizes 32, 16, 24, 48, 64, want/],
      ['icns length', checkIcns(badLength), /declared length/],
      ['icns entry not PNG', checkIcns(notPng), /is not PNG data/],
      ['icns cut short', checkIcns(icns.subarray(0, icns.length - 10)), /declared length|bad length/],
    ];
    for (const [name, problems, problem] of cases) {
      assert.ok(problems.some((p) => problem.test(p)), `${name}: ${JSON.stringify(problems)}`);
    }
  });
});
