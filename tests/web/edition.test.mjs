// The web edition's folder without a browser: what it holds, that its page is the packed page with only the
// web edition's additions, that the programs still pack page/index.html itself, the manifest, the worker's version, the
// server of `tools/dev web --serve`, the page folder's sub-folders, and the names from cmake/Identity.cmake.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { REGISTRATION, ROOT, buildEdition as buildFolder, headAdditions, pageColours } from '../../tools/web/build.mjs';
import { startServer } from '../lib/chromium.mjs';
import { skipped } from '../lib/skips.mjs';
import { buildEdition } from './scenario.mjs';
import { RANGES, expectedAnswer, ifRangeOf, rangeFixture } from './ranges.mjs';

const PAGE = fs.readFileSync(path.join(ROOT, 'page/index.html'));
const MEDIA = ['auto-exist.mp4', 'desktop-smooth.mp4', 'exist.mp4', 'fulcrum.png', 'game-play.mp4',
  'intel-mac-settings.png', 'mac-settings.png', 'windows-settings.png'];
const ICONS = ['icons/apple-touch-icon.png', 'icons/icon-192.png', 'icons/icon-512.png', 'icons/icon-maskable-512.png'];

let edition;
const temporary = [];
function tempDir(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `kelvara-${name}-`));
  temporary.push(dir);
  return dir;
}
before(() => { edition = buildEdition(); });
after(() => {
  edition?.remove();
  for (const dir of temporary) fs.rmSync(dir, { recursive: true, force: true });
});

const built = (name) => fs.readFileSync(path.join(edition.dir, name));

test('the folder holds the page, the eight pictures and clips as they are, the manifest, its icons and the worker', () => {
  const listing = fs.readdirSync(edition.dir, { recursive: true })
    .filter((name) => fs.statSync(path.join(edition.dir, name)).isFile()).sort();
  assert.deepEqual(listing, [...MEDIA, ...ICONS, 'index.html', 'manifest.webmanifest', 'service-worker.js'].sort());
  for (const name of MEDIA) assert.ok(built(name).equals(fs.readFileSync(path.join(ROOT, 'page', name))), name);
  for (const name of ICONS) assert.ok(built(name).equals(fs.readFileSync(path.join(ROOT, 'web', name))), name);
});

test('its page is the packed page\'s bytes with only the head\'s additions and the registration at the end', () => {
  const page = built('index.html').toString('latin1');
  const head = `${headAdditions(PAGE.toString('latin1'))}</head>`;
  const registration = `${REGISTRATION}</body>`;
  assert.equal(page.split(head).length, 2, 'one set of head additions, just before </head>');
  assert.equal(page.split(registration).length, 2, 'one registration, just before </body>');
  const without = page.replace(head, '</head>').replace(registration, '</body>');
  assert.ok(Buffer.from(without, 'latin1').equals(PAGE));
  // The head names the icons the folder holds and the page's own theme colour.
  const links = [...head.matchAll(/<link rel="([\w-]+)"[^>]* href="([^"]+)">/g)].map(([, rel, href]) => `${rel} ${href}`);
  assert.deepEqual(links, ['icon icons/icon-192.png', 'apple-touch-icon icons/apple-touch-icon.png', 'manifest manifest.webmanifest']);
  assert.ok(head.includes(`<meta name="theme-color" content="${pageColours(PAGE.toString('latin1')).theme}">`));
  const touch = built('icons/apple-touch-icon.png');
  assert.equal(`${touch.readUInt32BE(16)}x${touch.readUInt32BE(20)}`, '180x180');
});

// The program's own origin server, asked through it as a proxy the way the web view asks.
function fromProgram(port, address) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: address }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

const serve = process.env.KELVARA_SERVE ?? path.join(ROOT, 'build/kelvara-serve');
const noServe = fs.existsSync(serve) ? false
  : skipped('the packed page against the web edition', `no ${serve} (a Linux build with tests)`);
test('the programs still pack page/index.html itself, byte for byte', { skip: noServe }, async () => {
  const server = await startServer();
  try {
    for (const address of ['http://kelvara.localhost/', 'http://kelvara.localhost/index.html']) {
      const { status, body } = await fromProgram(server.port, address);
      assert.equal(status, 200, address);
      assert.ok(body.equals(PAGE), `${address}: ${body.length} bytes, page/index.html has ${PAGE.length}`);
    }
  } finally {
    server.stop();
  }
});

// No id: it is then the folder's own address (the start_url), so two folders of one origin are two apps.
test('the manifest: no id, the folder as start and scope wherever it is served, full screen, its icons', () => {
  const manifest = JSON.parse(built('manifest.webmanifest'));
  assert.deepEqual({
    id: manifest.id, start_url: manifest.start_url, scope: manifest.scope, display: manifest.display,
    icons: manifest.icons.map(({ src, sizes, type, purpose }) => `${src} ${sizes} ${type} ${purpose}`),
  }, {
    id: undefined, start_url: './', scope: './', display: 'fullscreen',
    icons: ['icons/icon-192.png 192x192 image/png any', 'icons/icon-512.png 512x512 image/png any',
      'icons/icon-maskable-512.png 512x512 image/png maskable'],
  });
  assert.ok(manifest.name && manifest.short_name && manifest.short_name.length <= 12);
  for (const icon of manifest.icons) {
    const png = built(icon.src);
    assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, icon.sizes, icon.src);
  }
});

test('the worker lists every file but itself with its hash, type and size, under a version that changes with any file and with the worker', () => {
  const workerBuild = (dir) => JSON.parse(/^const BUILD = (.*);$/m
    .exec(fs.readFileSync(path.join(dir, 'service-worker.js'), 'utf8'))[1]);
  const names = [...MEDIA, ...ICONS, 'index.html', 'manifest.webmanifest'].sort();
  const typeOf = (name) => ({ '.mp4': 'video/mp4', '.png': 'image/png', '.html': 'text/html; charset=utf-8',
    '.webmanifest': 'application/manifest+json' })[path.extname(name)];
  const build = workerBuild(edition.dir);
  assert.deepEqual(build.files, Object.fromEntries(names.map((name) => [name, {
    integrity: `sha256-${createHash('sha256').update(built(name)).digest('base64')}`,
    type: typeOf(name),
    size: built(name).length,
  }])));
  assert.equal(build.version, edition.version);
  assert.equal(buildFolder(tempDir('web-again')).version, edition.version);

  // [what changes, how]: each in a copy of the sources.
  const changes = [
    ['the page', (src) => fs.appendFileSync(path.join(src, 'index.html'), ' ')],
    ['a clip', (src) => {
      const clip = fs.readFileSync(path.join(src, 'exist.mp4'));
      clip[clip.length - 1] ^= 1;
      fs.writeFileSync(path.join(src, 'exist.mp4'), clip);
    }],
    ['an icon', (_, web) => fs.appendFileSync(path.join(web, 'icons/icon-192.png'), '\0')],
    // A worker that keeps its files another way: its entries' keys change with it.
    ['the worker', (_, web) => fs.appendFileSync(path.join(web, 'service-worker.js'), '// another way\n')],
  ];
  for (const [what, change] of changes) {
    const src = tempDir('web-src');
    const web = tempDir('web-web');
    fs.cpSync(path.join(ROOT, 'page'), src, { recursive: true });
    fs.cpSync(path.join(ROOT, 'web'), web, { recursive: true });
    change(src, web);
    const out = tempDir('web-changed');
    const changed = buildFolder(out, { pageDir: src, webDir: web });
    assert.notEqual(changed.version, edition.version, what);
    assert.equal(workerBuild(out).store === build.store, what !== 'the worker', `${what}: the worker's storing tag`);
  }
});

test('tools/web/serve.mjs serves the folder on localhost, prints its address and answers ranges', async () => {
  const out = tempDir('web-serve');
  buildFolder(out);
  const child = spawn(process.execPath, [path.join(ROOT, 'tools/web/serve.mjs'), out, '--port', '0'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const url = await new Promise((resolve, reject) => {
      child.once('exit', (code) => reject(new Error(`the server ended with ${code}`)));
      createInterface({ input: child.stdout }).on('line', (line) => {
        const match = /^Serving the web edition at (http:\/\/localhost:\d+\/) /.exec(line);
        if (match) resolve(match[1]);
      });
    });
    const page = await fetch(url);
    assert.equal(page.status, 200);
    assert.equal(page.headers.get('content-type'), 'text/html; charset=utf-8');
    assert.ok(Buffer.from(await page.arrayBuffer()).equals(fs.readFileSync(path.join(out, 'index.html'))));
    assert.equal((await fetch(new URL('manifest.webmanifest', url))).headers.get('content-type'), 'application/manifest+json');
    assert.equal((await fetch(new URL('service-worker.js', url))).headers.get('content-type'), 'text/javascript; charset=utf-8');
    assert.equal((await fetch(new URL('missing.png', url))).status, 404);

    // The range table, on a file of its size, with If-Range held against the tag the server gives.
    const file = rangeFixture();
    fs.writeFileSync(path.join(out, 'ranges.bin'), file);
    const etag = (await fetch(new URL('ranges.bin', url))).headers.get('etag');
    assert.match(etag, /^"sha256-/);
    for (const rangeCase of RANGES.cases) {
      const ifRange = ifRangeOf(rangeCase, etag);
      const response = await fetch(new URL('ranges.bin', url),
        { headers: { Range: rangeCase.range, ...(ifRange ? { 'If-Range': ifRange } : {}) } });
      const body = Buffer.from(await response.arrayBuffer());
      const expected = expectedAnswer(rangeCase, file);
      assert.deepEqual([response.status, response.headers.get('content-range')], [expected.status, expected.contentRange],
        rangeCase.name);
      assert.ok(body.equals(expected.body), rangeCase.name);
    }
  } finally {
    child.kill('SIGTERM');
  }
});

test('the server gives nothing outside the folder', async () => {
  const { serveFolder } = await import('../../tools/web/serve.mjs');
  const server = await serveFolder(edition.dir, { port: 0 });
  try {
    const { port } = new URL(server.url);
    for (const address of ['/../package.json', '/%2e%2e/package.json', '/icons/../../package.json']) {
      // Sent as written: fetch would tidy the dots away before they reached the server.
      const status = await new Promise((resolve, reject) => {
        http.get({ host: '127.0.0.1', port, path: address }, (response) => {
          response.resume();
          resolve(response.statusCode);
        }).on('error', reject);
      });
      assert.equal(status, 404, address);
    }
  } finally {
    await server.close();
  }
});

// The page's files as cmake/PageFiles.cmake lists them (for the programs too): a file in a sub-folder of the
// page's folder is in the web edition at its path, kept by the worker with its type.
test('a page folder with sub-folders: each file at its own path, listed by the worker', () => {
  const src = tempDir('web-src');
  fs.cpSync(path.join(ROOT, 'page'), src, { recursive: true });
  fs.mkdirSync(path.join(src, 'notes/deeper'), { recursive: true });
  fs.writeFileSync(path.join(src, 'notes/read-me.txt'), 'a note\n');
  fs.copyFileSync(path.join(src, 'fulcrum.png'), path.join(src, 'notes/deeper/fulcrum.png'));
  const out = tempDir('web-sub');
  const build = buildFolder(out, { pageDir: src });
  assert.ok(fs.readFileSync(path.join(out, 'notes/read-me.txt')).equals(Buffer.from('a note\n')));
  assert.ok(fs.readFileSync(path.join(out, 'notes/deeper/fulcrum.png')).equals(fs.readFileSync(path.join(src, 'fulcrum.png'))));
  const worker = JSON.parse(/^const BUILD = (.*);$/m.exec(fs.readFileSync(path.join(out, 'service-worker.js'), 'utf8'))[1]);
  assert.equal(worker.files['notes/read-me.txt'].type, 'text/plain; charset=utf-8');
  assert.equal(worker.files['notes/deeper/fulcrum.png'].integrity, build.integrity['fulcrum.png']);
  assert.deepEqual(Object.keys(build.integrity).filter((name) => name.startsWith('notes/')),
    ['notes/deeper/fulcrum.png', 'notes/read-me.txt']);
});

// Who the program is, written once in cmake/Identity.cmake: the manifest's names and description and the
// prefix of the worker's caches come from there.
test('the manifest\'s names and description and the worker\'s cache prefix are cmake/Identity.cmake\'s', () => {
  const identity = fs.readFileSync(path.join(ROOT, 'cmake/Identity.cmake'), 'utf8');
  const value = (name) => {
    const match = new RegExp(`^set\\(${name} (?:"([^"]*)"|(\\S+))\\)$`, 'm').exec(identity);
    assert.ok(match, name);
    return match[1] ?? match[2];
  };
  const manifest = JSON.parse(built('manifest.webmanifest'));
  const summary = value('KELVARA_SUMMARY');
  assert.deepEqual([manifest.name, manifest.short_name, manifest.description],
    [value('KELVARA_DISPLAY_NAME'), value('KELVARA_SHORT_NAME'), `${summary[0].toUpperCase()}${summary.slice(1)}.`]);
  const worker = JSON.parse(/^const BUILD = (.*);$/m.exec(built('service-worker.js').toString())[1]);
  assert.equal(worker.prefix, value('KELVARA_PROGRAM_NAME'));
});
