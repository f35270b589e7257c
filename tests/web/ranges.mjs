// Range requests for a file of `size` bytes and their right answers, for the service worker (which must cut
// the clips itself) and for tools/web/serve.mjs: [Range header, status, [from, to) of the bytes sent or null].
export function rangeCases(size) {
  return [
    ['bytes=0-', 206, [0, size]],
    ['bytes=100-199', 206, [100, 200]],
    ['bytes=-500', 206, [size - 500, size]],
    [`bytes=${size - 10}-${size + 1000}`, 206, [size - 10, size]],
    [`bytes=${size}-`, 416, null],
    ['bytes=-0', 416, null],
    // More than one range, or none that is valid: the whole file, as HTTP allows.
    ['bytes=0-1,5-6', 200, [0, size]],
    ['bytes=5-4', 200, [0, size]],
    ['bytes=x-', 200, [0, size]],
  ];
}

// The Content-Range an answer must carry.
export function contentRange(status, bytes, size) {
  if (status === 206) return `bytes ${bytes[0]}-${bytes[1] - 1}/${size}`;
  if (status === 416) return `bytes */${size}`;
  return null;
}
