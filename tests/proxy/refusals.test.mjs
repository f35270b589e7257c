// The origin server as the web view's proxy, without a window: kelvara-serve runs the program's own server
// on the packed table, and curl asks it what a web view, or anything else on the machine, could ask.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startServer, ORIGIN } from '../lib/chromium.mjs';

const run = promisify(execFile);
let server;
before(async () => { server = await startServer(); });
after(() => server?.stop());

// One request through the server as a proxy: { status, connect, type, size }.
async function viaProxy(url, extra = []) {
  // curl fails on a refused tunnel but still writes what it got.
  const { stdout } = await run('curl', ['-s', '-o', '/dev/null', '-w',
    '%{http_code} %{http_connect} %{content_type} %{size_download}', '--max-time', '10',
    '-x', `http://127.0.0.1:${server.port}`, ...extra, url]).catch((error) => error);
  const [status, connect, type, size] = stdout.split(' ');
  return { status: Number(status), connect: Number(connect), type, size: Number(size) };
}

test('answers the application origin and refuses every other address, forwarding nothing', async () => {
  const page = await viaProxy(`${ORIGIN}/`);
  assert.equal(page.status, 200);
  assert.equal(page.type, 'text/html');
  for (const url of ['http://example.com/', 'http://127.0.0.1/', 'http://kelvara.localhost:8080/',
    'http://kelvara.localhost.example.com/', 'http://localhost/']) {
    assert.equal((await viaProxy(url)).status, 403, url);
  }
});

test('opens no tunnel, which would carry anything anywhere', async () => {
  assert.equal((await viaProxy(`${ORIGIN}/`, ['-p'])).connect, 403);
});

test('sends ranges as the content server answers them, never sliced again on the way out', async () => {
  const { size } = await viaProxy(`${ORIGIN}/`);
  const ranges = [
    { range: 'bytes=100-999999999', status: 206, size: size - 100 },
    { range: 'bytes=-10', status: 206, size: 10 },
    { range: 'bytes=0-1,5-6', status: 200, size },
    { range: `bytes=${size}-`, status: 416, size: 0 },
  ];
  for (const { range, status, size: expected } of ranges) {
    const answer = await viaProxy(`${ORIGIN}/`, ['-H', `Range: ${range}`]);
    assert.deepEqual({ status: answer.status, size: answer.size }, { status, size: expected }, range);
  }
});
