// web/byte-range.js, the range reading of the service worker and of tools/web/serve.mjs, against every row
// of the shared range table; the If-Range rows against its entity tag check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { byteRange, ifRangeHolds } from '../../web/byte-range.js';
import { RANGES, ifRangeOf } from './ranges.mjs';

const ETAG = '"sha256-the-file"';

test('every row of the range table: the status, and the bytes a 206 sends', () => {
  for (const rangeCase of RANGES.cases) {
    const holds = ifRangeHolds(ifRangeOf(rangeCase, ETAG), ETAG);
    const range = holds ? byteRange(rangeCase.range, RANGES.size) : { status: 200 };
    const expected = { status: rangeCase.status };
    if (rangeCase.status === 206) Object.assign(expected, { first: rangeCase.first, last: rangeCase.first + rangeCase.length - 1 });
    assert.deepEqual(range, expected, rangeCase.name);
  }
});

test('If-Range holds only for the exact strong tag; a weak one or a date never lets a range through', () => {
  const cases = [
    [undefined, true], [null, true], [ETAG, true], [` ${ETAG} `, true],
    [`W/${ETAG}`, false], ['"sha256-another"', false], ['Fri, 18 Dec 2026 12:00:00 GMT', false], ['', false],
  ];
  for (const [header, holds] of cases) assert.equal(ifRangeHolds(header, ETAG), holds, String(header));
  assert.equal(ifRangeHolds(ETAG, null), false, 'a file without a tag cannot match one');
});

test('an empty file has no part to send', () => {
  assert.deepEqual(byteRange('bytes=0-', 0), { status: 416 });
  assert.deepEqual(byteRange('bytes=-5', 0), { status: 416 });
});
