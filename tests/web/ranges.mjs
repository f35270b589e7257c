// The range table every server of ours answers (tests/data/range-cases.json, read by the C++ tests too),
// for the web edition's: web/byte-range.js itself, tools/web/serve.mjs and the service worker.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const RANGES = JSON.parse(fs.readFileSync(path.join(ROOT, 'tests/data/range-cases.json'), 'utf8'));

// A file of the table's size whose every byte differs from its neighbours', so a part cut in the wrong place
// shows.
export function rangeFixture() {
  return Buffer.from(Array.from({ length: RANGES.size }, (_, i) => (i * 7 + (i >> 8)) & 0xff));
}

// The If-Range header a case sends, given the entity tag the server gives the file; null for none.
export function ifRangeOf(rangeCase, etag) {
  if (rangeCase.ifRange === 'matches') return etag;
  if (rangeCase.ifRange === 'differs') return '"another-version-of-the-file"';
  return null;
}

// What an answer to a case must be, cut from `file`: its status, Content-Range and body.
export function expectedAnswer(rangeCase, file) {
  const { status, first, length } = rangeCase;
  return {
    status,
    contentRange: status === 206 ? `bytes ${first}-${first + length - 1}/${file.length}`
      : status === 416 ? `bytes */${file.length}` : null,
    body: status === 416 ? Buffer.alloc(0) : file.subarray(first, first + length),
  };
}
