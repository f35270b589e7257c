// The plainest static host there is, for the web edition's tests: folders under sub-folder paths (/kelvara/
// by default; mount() adds more), every file whole with a 200, Range headers ignored, no validators. What
// the page needs beyond that (the clips' ranges, working offline) its service worker must do itself.
//
// It misbehaves on request, as real hosts do: fault(path, 'missing') answers 404 for one file,
// fault(path, 'drop') cuts the connection without an answer, fault(path, 'mistyped') serves it as text/plain,
// fault(path, 'uncached') forbids caches to keep it (Cache-Control: no-store), fault(path, null) ends any, down(true) cuts
// every connection (the host gone, or the network) until down(false); files swapped
// in the folders mid-run are served as they are at each request (a deploy in progress). Every request is
// logged ({ method, path, range, dest, status, bytes }, dest being what the browser says the request is for:
// 'document', 'image', 'empty' for a script's fetch), so a test can tell what reached the host. The origin's
// root (/) is a page of another app, an empty one: a place on the origin outside every folder, as a test
// needs for reaching the origin's storage while no page of a folder is open.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { TYPES } from '../../tools/web/media-types.mjs';

export function startStaticServer(folder, { prefix = '/kelvara/' } = {}) {
  const mounts = new Map([[prefix, path.resolve(folder)]]);
  const faults = new Map();
  let isDown = false;
  const requests = [];

  function fileOf(pathname) {
    for (const [at, root] of mounts) {
      if (!pathname.startsWith(at)) continue;
      const name = decodeURIComponent(pathname.slice(at.length)) || 'index.html';
      const candidate = path.resolve(root, name);
      if (candidate.startsWith(root + path.sep) && fs.statSync(candidate, { throwIfNoEntry: false })?.isFile()) {
        return candidate;
      }
    }
    return null;
  }

  const server = http.createServer((request, response) => {
    const { pathname } = new URL(request.url, 'http://localhost');
    const logged = {
      method: request.method,
      path: pathname,
      range: request.headers.range ?? null,
      dest: request.headers['sec-fetch-dest'] ?? null,
      status: null,
      bytes: 0,
    };
    requests.push(logged);
    if (isDown || faults.get(pathname) === 'drop') {
      logged.status = 'dropped';
      request.socket.destroy();
      return;
    }
    if (pathname === '/' && request.method === 'GET') {
      logged.status = 200;
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end('<!doctype html><title>Another app</title><link rel="icon" href="data:,">\n');
      return;
    }
    const file = faults.get(pathname) === 'missing' ? null : fileOf(pathname);
    if (!file || !['GET', 'HEAD'].includes(request.method)) {
      logged.status = 404;
      response.writeHead(404).end();
      return;
    }
    const bytes = fs.readFileSync(file);
    logged.status = 200;
    logged.bytes = request.method === 'HEAD' ? 0 : bytes.length;
    response.writeHead(200, {
      'Content-Type': faults.get(pathname) === 'mistyped' ? 'text/plain'
        : TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Content-Length': bytes.length,
      ...(faults.get(pathname) === 'uncached' ? { 'Cache-Control': 'no-store' } : {}),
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
        // Another folder at `at` (a path ending in /); resolves to its address.
        mount: (at, dir) => {
          mounts.set(at, path.resolve(dir));
          return `${origin}${at}`;
        },
        fault: (at, kind) => (kind ? faults.set(at, kind) : faults.delete(at)),
        down: (on) => { isDown = on; },
        close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
      });
    });
  });
}
