// A small static server for trying the web edition on this machine: the folder at http://localhost:PORT/,
// with range requests answered (as any real host does), and nothing kept in the HTTP cache, so a rebuild
// shows at the next reload. Service workers run on localhost without HTTPS. Ranges are read by
// web/byte-range.js, as the service worker reads them, and an If-Range is held against the file's entity
// tag, its SHA-256 in the form the worker's tags have.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { byteRange, ifRangeHolds } from '../../web/byte-range.js';
import { TYPES } from './media-types.mjs';

export { TYPES };

// The file under `root` that a request path names, or null for one outside it or missing.
function fileOf(root, urlPath) {
  let name;
  try {
    name = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (name.endsWith('/')) name += 'index.html';
  const file = path.resolve(root, `.${name}`);
  if (!file.startsWith(root + path.sep)) return null;
  return fs.statSync(file, { throwIfNoEntry: false })?.isFile() ? file : null;
}

export function serveFolder(folder, { port = 8080, host = '127.0.0.1' } = {}) {
  const root = path.resolve(folder);
  const server = http.createServer((request, response) => {
    const { pathname } = new URL(request.url, 'http://localhost');
    const file = ['GET', 'HEAD'].includes(request.method) ? fileOf(root, pathname) : null;
    if (!file) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('Not found\n');
      return;
    }
    const bytes = fs.readFileSync(file);
    const size = bytes.length;
    const etag = `"sha256-${createHash('sha256').update(bytes).digest('base64')}"`;
    const headers = {
      'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-cache',
      'Accept-Ranges': 'bytes',
      ETag: etag,
    };
    const asked = request.headers.range;
    const range = asked !== undefined && ifRangeHolds(request.headers['if-range'], etag)
      ? byteRange(asked, size) : { status: 200 };
    if (range.status === 416) {
      response.writeHead(416, { ...headers, 'Content-Range': `bytes */${size}` }).end();
      return;
    }
    const [start, end] = range.status === 206 ? [range.first, range.last] : [0, size - 1];
    response.writeHead(range.status, {
      ...headers,
      'Content-Length': String(end - start + 1),
      ...(range.status === 206 ? { 'Content-Range': `bytes ${start}-${end}/${size}` } : {}),
    });
    response.end(request.method === 'HEAD' ? undefined : bytes.subarray(start, end + 1));
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      const url = `http://localhost:${server.address().port}/`;
      resolve({ url, server, close: () => new Promise((done) => server.close(done)) });
    });
  });
}
