// The plainest static host there is, for the web edition's tests: one folder under a sub-folder path
// (/kelvara/ by default), every file whole with a 200, Range headers ignored. What the page needs beyond
// that (the clips' ranges, working offline) its service worker must do itself. Every request is logged,
// so a test can tell what reached the host.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { TYPES } from '../../tools/web/media-types.mjs';

export function startStaticServer(folder, { prefix = '/kelvara/' } = {}) {
  const root = path.resolve(folder);
  const requests = [];
  const server = http.createServer((request, response) => {
    const { pathname } = new URL(request.url, 'http://localhost');
    requests.push({ method: request.method, path: pathname, range: request.headers.range ?? null });
    let file = null;
    if (pathname.startsWith(prefix)) {
      const name = decodeURIComponent(pathname.slice(prefix.length)) || 'index.html';
      const candidate = path.resolve(root, name);
      if (candidate.startsWith(root + path.sep) && fs.statSync(candidate, { throwIfNoEntry: false })?.isFile()) {
        file = candidate;
      }
    }
    if (!file || !['GET', 'HEAD'].includes(request.method)) {
      response.writeHead(404).end();
      return;
    }
    const bytes = fs.readFileSync(file);
    response.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Content-Length': bytes.length,
    });
    response.end(request.method === 'HEAD' ? undefined : bytes);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://localhost:${server.address().port}`;
      resolve({
        origin,
        url: `${origin}${prefix}`,
        requests,
        close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
      });
    });
  });
}
