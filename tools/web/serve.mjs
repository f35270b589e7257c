// A small static server for trying the web edition on this machine: the folder at http://localhost:PORT/,
// with range requests answered (as any real host does), and nothing kept in the HTTP cache, so a rebuild
// shows at the next reload. Service workers run on localhost without HTTPS. Ranges are read by
// web/byte-range.js, as the service worker reads them, and an If-Range is held against the file's entity
// tag, its SHA-256 in the form the worker's tags have.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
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

// node tools/web/serve.mjs DIR [--port N]: serves DIR (tools/dev web --serve does this once it has built it).
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  let folder = null;
  let port = 8080;
  while (args.length) {
    const arg = args.shift();
    if (arg === '--port' && /^\d+$/.test(args[0] ?? '')) port = Number(args.shift());
    else if (folder === null && !arg.startsWith('-')) folder = arg;
    else folder = undefined;
  }
  if (!folder) {
    console.error('usage: node tools/web/serve.mjs DIR [--port N]');
    process.exit(2);
  }
  const server = await serveFolder(folder, { port }).catch((error) => {
    if (error.code !== 'EADDRINUSE') throw error;
    console.error(`Port ${port} is taken; give another with --port N (0: any free one)`);
    process.exit(1);
  });
  console.log(`Serving the web edition at ${server.url} (Ctrl+C stops it)`);
}
