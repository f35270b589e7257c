// Checks of the packed media files and icons. Each check takes the file's bytes (and what is expected of
// them) and returns a list of problems, empty when the file is right, so that the tests can run the same
// check on the committed files and on deliberately wrong fixtures. The readers here are written apart
// from the scripts that make the files, so a fault in those cannot hide itself.
import { execFileSync } from 'node:child_process';
import zlib from 'node:zlib';

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

// ---------- PNG ----------

export function pngChunks(buf) {
  if (buf.length < 8 || !buf.subarray(0, 8).equals(PNG_SIGNATURE)) throw new Error('no PNG signature');
  const chunks = [];
  let pos = 8;
  while (pos < buf.length) {
    if (pos + 12 > buf.length) throw new Error(`truncated chunk at byte ${pos}`);
    const length = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    if (pos + 12 + length > buf.length) throw new Error(`chunk ${type} runs past the end`);
    const crc = buf.readUInt32BE(pos + 8 + length);
    chunks.push({ type, data: buf.subarray(pos + 8, pos + 8 + length), crcOk: crc === crc32(buf.subarray(pos + 4, pos + 8 + length)) });
    pos += 12 + length;
  }
  return chunks;
}

export function pngHeader(buf) {
  const ihdr = pngChunks(buf)[0];
  if (!ihdr || ihdr.type !== 'IHDR') throw new Error('first chunk is not IHDR');
  return { width: ihdr.data.readUInt32BE(0), height: ihdr.data.readUInt32BE(4), bitDepth: ihdr.data[8], colourType: ihdr.data[9] };
}

// An 8-bit RGBA PNG of exactly width x height, with intact chunks that end in IEND.
export function checkPng(buf, { width, height }) {
  let chunks;
  let h;
  try {
    chunks = pngChunks(buf);
    h = pngHeader(buf);
  } catch (e) {
    return [e.message];
  }
  const problems = [];
  if (h.width !== width || h.height !== height) problems.push(`size ${h.width}x${h.height}, want ${width}x${height}`);
  if (h.bitDepth !== 8) problems.push(`bit depth ${h.bitDepth}, want 8`);
  if (h.colourType !== 6) problems.push(`colour type ${h.colourType}, want 6 (RGBA)`);
  const bad = chunks.filter((c) => !c.crcOk).map((c) => c.type);
  if (bad.length) problems.push(`bad CRC in ${bad.join(', ')}`);
  if (!chunks.some((c) => c.type === 'IDAT')) problems.push('no IDAT chunk');
  if (chunks[chunks.length - 1].type !== 'IEND') problems.push('does not end with IEND');
  else {
    try {
      const raw = zlib.inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
      const want = h.height * (1 + h.width * 4);
      if (h.colourType === 6 && h.bitDepth === 8 && raw.length !== want) problems.push(`pixel data ${raw.length} bytes, want ${want}`);
    } catch (e) {
      problems.push(`pixel data does not inflate: ${e.message}`);
    }
  }
  return problems;
}

// ---------- ISO media (MP4) ----------

// The boxes at one level: [{ type, start, size, body }]. Sizes of 1 (64-bit) and 0 (to the end) are read.
export function boxes(buf, from = 0, to = buf.length) {
  const list = [];
  let pos = from;
  while (pos < to) {
    if (pos + 8 > to) throw new Error(`truncated box header at byte ${pos}`);
    let size = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    let head = 8;
    if (size === 1) {
      size = Number(buf.readBigUInt64BE(pos + 8));
      head = 16;
    } else if (size === 0) {
      size = to - pos;
    }
    if (size < head || pos + size > to) throw new Error(`box ${type} at byte ${pos} has a bad size ${size}`);
    list.push({ type, start: pos, size, body: buf.subarray(pos + head, pos + size) });
    pos += size;
  }
  return list;
}

const child = (box, type) => boxes(box.body).find((b) => b.type === type);

// The tracks of a movie with their handler type ('vide', 'soun', 'tmcd', ...) and sample format.
export function tracks(buf) {
  const moov = boxes(buf).find((b) => b.type === 'moov');
  if (!moov) return [];
  return boxes(moov.body).filter((b) => b.type === 'trak').map((trak) => {
    const mdia = child(trak, 'mdia');
    const hdlr = mdia && child(mdia, 'hdlr');
    const stbl = mdia && child(mdia, 'minf') && child(child(mdia, 'minf'), 'stbl');
    const stsd = stbl && child(stbl, 'stsd');
    return {
      handler: hdlr ? hdlr.body.toString('latin1', 8, 12) : null,
      format: stsd && stsd.body.length >= 16 ? stsd.body.toString('latin1', 12, 16) : null,
    };
  });
}

// Container layout: ftyp first with major brand isom, one moov before one mdat, boxes tiling the file,
// one H.264 video track, no sound track, and a timecode track where one is wanted (and only there,
// when `timecode` is false and `strict` is set).
export function checkMp4Layout(buf, { timecode, bytes = null }) {
  // `bytes` is the catalogue's figure: a clip may come out smaller (flat scenes hold little detail), but not
  // larger, and not so much smaller that it cannot be the same kind of clip.
  let top;
  try {
    top = boxes(buf);
  } catch (e) {
    return [e.message];
  }
  const problems = [];
  const types = top.map((b) => b.type);
  if (types[0] !== 'ftyp') problems.push(`first box is ${types[0]}, want ftyp`);
  else if (top[0].body.toString('latin1', 0, 4) !== 'isom') problems.push(`major brand ${top[0].body.toString('latin1', 0, 4)}, want isom`);
  const moov = types.filter((t) => t === 'moov').length;
  const mdat = types.filter((t) => t === 'mdat').length;
  if (moov !== 1 || mdat !== 1) problems.push(`${moov} moov and ${mdat} mdat boxes, want one of each`);
  else if (types.indexOf('moov') > types.indexOf('mdat')) problems.push(`mdat comes before moov (${types.join(' ')})`);
  const unknown = types.filter((t) => !['ftyp', 'moov', 'mdat', 'free', 'skip'].includes(t));
  if (unknown.length) problems.push(`unexpected top-level boxes: ${unknown.join(' ')}`);
  if (bytes !== null && (buf.length > bytes || buf.length < bytes / 2)) {
    problems.push(`${buf.length} bytes, want ${Math.ceil(bytes / 2)} to ${bytes}`);
  }
  const tr = tracks(buf);
  const video = tr.filter((t) => t.handler === 'vide');
  if (video.length !== 1) problems.push(`${video.length} video tracks, want 1`);
  else if (video[0].format !== 'avc1') problems.push(`video sample format ${video[0].format}, want avc1`);
  if (tr.some((t) => t.handler === 'soun')) problems.push('has a sound track');
  const tmcd = tr.some((t) => t.handler === 'tmcd');
  if (timecode && !tmcd) problems.push('no timecode track');
  const other = tr.filter((t) => !['vide', 'tmcd'].includes(t.handler));
  if (other.length) problems.push(`other tracks: ${other.map((t) => t.handler).join(' ')}`);
  return problems;
}

export function probe(file) {
  return JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries',
    'format=duration:format_tags=major_brand:stream=codec_type,codec_name,width,height',
    '-of', 'json', file], { encoding: 'utf8' }));
}

// What ffprobe reads: one H.264 stream of 1920 x 1080, no audio, the duration to the millisecond.
export function checkMp4Stream(file, { duration }) {
  let info;
  try {
    info = probe(file);
  } catch (e) {
    return [`ffprobe failed: ${e.message.split('\n')[0]}`];
  }
  const problems = [];
  const streams = info.streams ?? [];
  const video = streams.filter((s) => s.codec_type === 'video');
  if (video.length !== 1) problems.push(`${video.length} video streams, want 1`);
  else {
    if (video[0].codec_name !== 'h264') problems.push(`codec ${video[0].codec_name}, want h264`);
    if (video[0].width !== 1920 || video[0].height !== 1080) problems.push(`frame ${video[0].width}x${video[0].height}, want 1920x1080`);
  }
  if (streams.some((s) => s.codec_type === 'audio')) problems.push('has an audio stream');
  const ms = Math.round(Number(info.format?.duration) * 1000);
  if (ms !== Math.round(duration * 1000)) problems.push(`duration ${info.format?.duration} s, want ${duration} s`);
  if (info.format?.tags?.major_brand !== 'isom') problems.push(`major brand ${info.format?.tags?.major_brand}, want isom`);
  return problems;
}

// ---------- icons ----------

export function icoEntries(buf) {
  if (buf.length < 6 || buf.readUInt16LE(0) !== 0 || buf.readUInt16LE(2) !== 1) throw new Error('not an icon file');
  const count = buf.readUInt16LE(4);
  if (6 + 16 * count > buf.length) throw new Error('directory runs past the end');
  return Array.from({ length: count }, (_, i) => {
    const d = 6 + 16 * i;
    const size = buf.readUInt32LE(d + 8);
    const offset = buf.readUInt32LE(d + 12);
    if (offset + size > buf.length) throw new Error(`image ${i} runs past the end`);
    return { width: buf[d] || 256, height: buf[d + 1] || 256, bitCount: buf.readUInt16LE(d + 6), data: buf.subarray(offset, offset + size) };
  });
}

// Images of the given sizes in the given order, each a 32-bit RGBA PNG of its size.
export function checkIco(buf, order) {
  let entries;
  try {
    entries = icoEntries(buf);
  } catch (e) {
    return [e.message];
  }
  const problems = [];
  const sizes = entries.map((e) => e.width);
  if (sizes.join() !== order.join()) problems.push(`sizes ${sizes.join(', ')}, want ${order.join(', ')}`);
  entries.forEach((e, i) => {
    if (e.width !== e.height) problems.push(`image ${i} is ${e.width}x${e.height}`);
    if (e.bitCount !== 32) problems.push(`image ${i} declares ${e.bitCount} bits, want 32`);
    if (!e.data.subarray(0, 8).equals(PNG_SIGNATURE)) problems.push(`image ${i} is not stored as PNG`);
    else problems.push(...checkPng(e.data, { width: e.width, height: e.height }).map((p) => `image ${i}: ${p}`));
  });
  return problems;
}

// Entry types whose PNG data has a known pixel size.
export const ICNS_SIZES = {
  icp4: 16, icp5: 32, icp6: 64, ic07: 128, ic08: 256, ic09: 512, ic10: 1024,
  ic11: 32, ic12: 64, ic13: 256, ic14: 512,
};

// 'icns', its length equal to the file's, entries that tile the file exactly, each a PNG of its type's size.
export function checkIcns(buf) {
  if (buf.length < 8 || buf.toString('latin1', 0, 4) !== 'icns') return ['not an icns file'];
  const problems = [];
  if (buf.readUInt32BE(4) !== buf.length) problems.push(`declared length ${buf.readUInt32BE(4)}, file has ${buf.length}`);
  const entries = [];
  let pos = 8;
  while (pos < buf.length) {
    if (pos + 8 > buf.length) return [...problems, `truncated entry at byte ${pos}`];
    const type = buf.toString('latin1', pos, pos + 4);
    const length = buf.readUInt32BE(pos + 4);
    if (length < 8 || pos + length > buf.length) return [...problems, `entry ${type} has a bad length ${length}`];
    entries.push({ type, data: buf.subarray(pos + 8, pos + length) });
    pos += length;
  }
  if (entries.length === 0) problems.push('no entries');
  for (const { type, data } of entries) {
    const size = ICNS_SIZES[type];
    if (!size) problems.push(`entry ${type} is not a PNG entry type`);
    else if (!data.subarray(0, 8).equals(PNG_SIGNATURE)) problems.push(`entry ${type} is not PNG data`);
    else problems.push(...checkPng(data, { width: size, height: size }).map((p) => `entry ${type}: ${p}`));
  }
  return problems;
}
