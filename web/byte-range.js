// A request's Range header read against a file of `size` bytes, by RFC 9110, for every JavaScript server of
// the web edition: tools/web/serve.mjs imports it, and tools/web/build.mjs copies it into the service worker
// (which, a classic script in every engine, cannot import), so both answer tests/data/range-cases.json alike.
//
// Gives { status: 206, first, last } for one satisfiable range (last clamped to the file), { status: 416 }
// for one that starts past the end, and { status: 200 } for anything else: no header, another unit, several
// ranges, or a header that does not parse, all of which a server may answer with the whole file. The unit
// is case-insensitive and empty list elements are allowed, as the grammar says.
export function byteRange(header, size) {
  const text = (header ?? '').trim();
  const equals = text.indexOf('=');
  if (equals < 0 || text.slice(0, equals).toLowerCase() !== 'bytes') return { status: 200 };
  const specs = text.slice(equals + 1).split(',').map((element) => element.trim()).filter(Boolean);
  if (specs.length !== 1) return { status: 200 };
  const match = /^(\d*)-(\d*)$/.exec(specs[0]);
  if (!match || (match[1] === '' && match[2] === '')) return { status: 200 };
  // Numbers past 2^53 lose digits but still compare correctly against any real file's size.
  const [from, to] = [match[1], match[2]].map((digits) => (digits === '' ? null : Number(digits)));
  if (from === null) {
    // bytes=-N: the last N bytes.
    if (to === 0 || size === 0) return { status: 416 };
    return { status: 206, first: Math.max(0, size - to), last: size - 1 };
  }
  if (to !== null && to < from) return { status: 200 };
  if (from >= size) return { status: 416 };
  return { status: 206, first: from, last: to === null ? size - 1 : Math.min(to, size - 1) };
}

// Whether an If-Range header lets the range through: only an exact (strong) match of the file's entity tag
// does. A date, a weak tag or another tag means the client holds some other version of the file, so it gets
// the whole file instead of a part it would splice into the wrong bytes. No header: nothing to check.
export function ifRangeHolds(ifRange, etag) {
  if (ifRange === null || ifRange === undefined) return true;
  return !ifRange.trim().startsWith('W/') && ifRange.trim() === etag;
}
