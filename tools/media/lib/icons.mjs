// Icon containers. An .icns file is a big-endian chunk list: 'icns', total length, then entries of
// (type, length including the 8-byte head, data). Modern readers take PNG data in every entry type used here.
export const ICNS_TYPES = [
  ['icp4', 16], ['icp5', 32], ['ic11', 32], ['icp6', 64], ['ic12', 64],
  ['ic07', 128], ['ic08', 256], ['ic13', 256],
];

export function writeIcns(entries) {
  const parts = entries.map(({ type, data }) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, 'latin1');
    head.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([head, data]);
  });
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'latin1');
  head.writeUInt32BE(8 + parts.reduce((n, p) => n + p.length, 0), 4);
  return Buffer.concat([head, ...parts]);
}

// Reads an .icns file into [{ type, data }], checking that the entries tile the file exactly.
export function readIcns(buf) {
  if (buf.length < 8 || buf.toString('latin1', 0, 4) !== 'icns') throw new Error('not an icns file');
  if (buf.readUInt32BE(4) !== buf.length) throw new Error(`icns length ${buf.readUInt32BE(4)} != file size ${buf.length}`);
  const entries = [];
  let pos = 8;
  while (pos < buf.length) {
    if (pos + 8 > buf.length) throw new Error(`truncated icns entry at ${pos}`);
    const type = buf.toString('latin1', pos, pos + 4);
    const length = buf.readUInt32BE(pos + 4);
    if (length < 8 || pos + length > buf.length) throw new Error(`icns entry ${type} has a bad length ${length}`);
    entries.push({ type, data: buf.subarray(pos + 8, pos + length) });
    pos += length;
  }
  return entries;
}

// Reads the directory of an .ico file: [{ width, height, bitCount, data }] in file order.
// A width or height byte of 0 means 256.
export function readIco(buf) {
  if (buf.length < 6 || buf.readUInt16LE(0) !== 0 || buf.readUInt16LE(2) !== 1) throw new Error('not an ico file');
  const count = buf.readUInt16LE(4);
  if (6 + count * 16 > buf.length) throw new Error('ico directory runs past the end');
  const entries = [];
  for (let i = 0; i < count; i++) {
    const d = 6 + i * 16;
    const size = buf.readUInt32LE(d + 8);
    const offset = buf.readUInt32LE(d + 12);
    if (offset + size > buf.length) throw new Error(`ico image ${i} runs past the end`);
    entries.push({
      width: buf[d] || 256,
      height: buf[d + 1] || 256,
      bitCount: buf.readUInt16LE(d + 6),
      data: buf.subarray(offset, offset + size),
    });
  }
  return entries;
}
