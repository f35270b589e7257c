// The web edition's offline copy across versions, against a host of ours that misbehaves on request
// (tests/lib/static-server.mjs): written once, run by each engine's test file through a small side of its own:
//
//   { open(url)              a new page at url (playwright-core's and puppeteer-core's pages answer alike)
//     offline(site, on)      the browser offline (or, where it has no switch, the host unreachable) }
//
// Each case has a host of its own, so an origin of its own, and versions built from copies of the sources,
// each with a change of its own: its page ends with a comment naming it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, buildEdition } from '../../tools/web/build.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import { clipPlays, pageEngine, waitForWorker, waitInPage } from './scenario.mjs';

const temporary = [];
export function removeTemporary() {
  for (const dir of temporary.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
}
const tempDir = (name) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `kelvara-${name}-`));
  temporary.push(dir);
  return dir;
};

// A version named `label`; change(src) alters the copy of the page's sources it is built from, and
// changeWeb(web), when given, a copy of the web edition's own (the worker, the icons).
export function buildVersion(label, change = () => {}, changeWeb = null) {
  const src = tempDir('web-src');
  fs.cpSync(path.join(ROOT, 'page'), src, { recursive: true });
  fs.appendFileSync(path.join(src, 'index.html'), `<!-- ${label} -->\n`);
  change(src);
  let webDir;
  if (changeWeb) {
    webDir = tempDir('web-web');
    fs.cpSync(path.join(ROOT, 'web'), webDir, { recursive: true });
    changeWeb(webDir);
  }
  const dir = tempDir(`web-${label}`);
  return { label, dir, ...buildEdition(dir, { pageDir: src, webDir }) };
}

// Changes for buildVersion: one file's last byte, or one file's bytes replaced by another's.
export const flipLastByte = (name) => (src) => {
  const bytes = fs.readFileSync(path.join(src, name));
  bytes[bytes.length - 1] ^= 1;
  fs.writeFileSync(path.join(src, name), bytes);
};
export const replaceBy = (name, other) => (src) => fs.copyFileSync(path.join(src, other), path.join(src, name));

// The files a version's worker keeps, in its cache's order of names.
export const keptFiles = (version) => Object.keys(version.integrity).sort();

// A host serving `version` from /kelvara/; deploy() puts another version's files in its folder, all but
// `except` (a deploy half done).
async function startSite(version) {
  const dir = tempDir('web-host');
  const deploy = (next, { except = [] } = {}) => {
    for (const name of Object.keys(next.files).filter((file) => !except.includes(file))) {
      fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      fs.copyFileSync(path.join(next.dir, name), path.join(dir, name));
    }
  };
  deploy(version);
  const host = await startStaticServer(dir);
  return { dir, host, url: host.url, deploy };
}

// Runs `use(site)` against a host of its own serving `version`, which closes whatever the outcome.
export async function withSite(version, use) {
  const site = await startSite(version);
  try {
    return await use(site);
  } finally {
    await site.host.close();
  }
}

// In the page: the folder's copy as the versions installed in it list it, { version: [files it holds] }: each
// version whose list is in the folder's cache, with those of its files whose entry is there.
function folderCaches(scope) {
  return caches.open(`kelvara-system ${scope}`).then(async (cache) => {
    const held = {};
    for (const request of await cache.keys()) {
      if (!request.url.startsWith(`${scope}.versions/`)) continue;
      const list = await (await cache.match(request)).json();
      const present = [];
      for (const [name, file] of Object.entries(list.files)) {
        const key = `${scope}${name}?store=${list.store}&sha256=${encodeURIComponent(file.integrity.slice(7))}`;
        if (await cache.match(key)) present.push(name);
      }
      held[list.version] = present.sort();
    }
    return Object.fromEntries(Object.entries(held).sort());
  });
}

// In the page: the files of the folder as the page gets them now, { name: 'sha256-...' or an error's name }.
export function servedHashes(names) {
  return Promise.all(names.map((name) => fetch(name).then(async (response) => {
    if (!response.ok) return [name, `status ${response.status}`];
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await response.arrayBuffer()));
    return [name, `sha256-${btoa(String.fromCharCode(...digest))}`];
  }, (error) => [name, error.name]))).then(Object.fromEntries);
}

// In a page of the origin: replaces the bytes kept for `name` (in whatever entry holds them; with `integrity`,
// only in the one keyed by that hash) with `bytes`, as another script could, or deletes the entry when `bytes`
// is null.
export function damageEntry({ name, bytes, integrity = null }) {
  return caches.keys().then(async (names) => {
    let damaged = 0;
    for (const cacheName of names) {
      const cache = await caches.open(cacheName);
      for (const request of await cache.keys()) {
        if (new URL(request.url).pathname.split('/').pop() !== name) continue;
        if (integrity && !request.url.includes(encodeURIComponent(integrity.slice(7)))) continue;
        if (bytes === null) await cache.delete(request);
        else {
          const headers = new Headers((await cache.match(request)).headers);
          headers.delete('Content-Length');
          await cache.put(request, new Response(new Uint8Array(bytes), { headers }));
        }
        damaged += 1;
      }
    }
    return damaged;
  });
}

export const cachesOf = (page, site) => page.evaluate(folderCaches, site.url);

export async function waitForCaches(page, site, expected, what) {
  const canonical = (held) => JSON.stringify(Object.entries(held).sort());
  return waitInPage(engineOf(page), folderCaches, (held) => canonical(held) === canonical(expected),
    { arg: site.url, what });
}

// In the page: what a visit's update check does, now; resolves to the new worker's state once its install
// has ended ('redundant': refused; 'installed': waiting for the old pages to close; 'activating' or
// 'activated': no page was in its way), or 'none' when the host's worker is the one that serves.
function updateNow() {
  return navigator.serviceWorker.getRegistration().then(async (registration) => {
    await registration.update();
    const worker = registration.installing;
    if (!worker) return registration.waiting ? registration.waiting.state : 'none';
    return new Promise((resolve) => {
      const ended = () => { if (worker.state !== 'installing') resolve(worker.state); };
      worker.addEventListener('statechange', ended);
      ended();
    });
  });
}
export const updateWorker = (page) => page.evaluate(updateNow);

// A first visit: the page comes up, the worker takes it over and keeps the whole version.
export async function firstVisit(side, site, version) {
  const page = await side.open(site.url);
  await waitForWorker(engineOf(page));
  await waitForCaches(page, site, { [version.version]: keptFiles(version) }, 'the first version kept whole');
  return page;
}

// The next visit, once every page of the folder is closed: from a page of another app at the origin's
// root, the folder's registration is watched until any version that waited has taken over; then the folder
// is opened again.
export async function nextVisit(side, site, page) {
  const lobby = await side.open(`${site.host.origin}/`);
  await page.close();
  await waitInPage(engineOf(lobby), (scope) => navigator.serviceWorker.getRegistration(scope).then((registration) =>
    Boolean(registration && !registration.installing && !registration.waiting
      && registration.active && registration.active.state === 'activated')),
  Boolean, { arg: site.url, what: 'the folder\'s newest version to take over' });
  await lobby.goto(site.url);
  await waitForWorker(engineOf(lobby));
  return lobby;
}

// The page's driver, made once per page (it keeps the page's errors).
export const engineOf = (page) => (page.kelvaraEngine ??= pageEngine(page));

// Reloads the page and gives the version it came up as: the comment that ends its page.
export async function reloadedVersion(page) {
  await page.reload();
  return page.evaluate(() => (document.lastChild.nodeType === Node.COMMENT_NODE ? document.lastChild.data.trim() : null));
}

// The files of the folder the host was asked for since request `since`, with their answers, each once (a
// browser asks again for a request whose connection was cut); ./ is the folder's own address.
export function hostAsked(site, since) {
  return [...new Set(site.host.requests.slice(since).filter((request) => request.path.startsWith('/kelvara/'))
    .map((request) => `${request.path.slice('/kelvara/'.length) || './'} ${request.status}`))].sort();
}

// --- The cases ---

// A new worker on the host with the old page (an upload in progress, or an edge that refreshed the worker
// first): its install is refused, the version before serves online and offline, and once the host is whole
// the new version is installed, fetching only the page, and taken at the visit after.
async function mixedDeploy(side) {
  const one = buildVersion('one');
  const two = buildVersion('two');
  return withSite(one, async (site) => {
    let page = await firstVisit(side, site, one);
    site.deploy(two, { except: ['index.html'] });
    assert.equal(await updateWorker(page), 'redundant', 'the install of a worker whose page does not match');
    assert.equal(await reloadedVersion(page), 'one');
    await side.offline(site, true);
    assert.equal(await reloadedVersion(page), 'one', 'offline');
    await side.offline(site, false);
    // Left of the refused install: the old version's cache, and the new one's, without the page.
    assert.deepEqual(await cachesOf(page, site), {
      [one.version]: keptFiles(one),
      [two.version]: keptFiles(two).filter((name) => name !== 'index.html'),
    });

    site.deploy(two);
    const since = site.host.requests.length;
    assert.equal(await updateWorker(page), 'installed');
    assert.deepEqual(hostAsked(site, since), ['./ 200', 'service-worker.js 200']);
    page = await nextVisit(side, site, page);
    assert.equal(await reloadedVersion(page), 'two');
    assert.deepEqual(await cachesOf(page, site), { [two.version]: keptFiles(two) });
    return page;
  });
}

// Another app at the origin's root deletes every cache that is not its own: one online visit fills the
// trainer's again, and offline it then comes up and plays a clip.
async function deletedCacheRepaired(side) {
  const one = buildVersion('one');
  return withSite(one, async (site) => {
    const page = await firstVisit(side, site, one);
    const other = await side.open(`${site.host.origin}/`);
    await other.evaluate(async () => { for (const name of await caches.keys()) await caches.delete(name); });
    await other.close();
    assert.deepEqual(await cachesOf(page, site), {});
    await page.reload();
    await waitForCaches(page, site, { [one.version]: keptFiles(one) }, 'the cache refilled by an online visit');
    await side.offline(site, true);
    assert.equal(await reloadedVersion(page), 'one');
    await clipPlays(engineOf(page), { screen: 5, clip: 'exist.mp4' });
    assert.deepEqual(page.errors ?? [], []);
    return page;
  });
}

// Every file of `version` as the page gets it now equals the version's own.
export async function servesWhole(page, version, what) {
  assert.deepEqual(await page.evaluate(servedHashes, keptFiles(version)), version.integrity, what);
}

// Offline, a reload shows `version` and every file of it is its own; then online again.
async function servesWholeOffline(side, site, page, version, what) {
  await side.offline(site, true);
  assert.equal(await reloadedVersion(page), version.label);
  await servesWhole(page, version, what);
  await side.offline(site, false);
}

// An install that fails while a version waits takes nothing from it: with the second version installed and
// waiting behind an open page of the first, a third one fails (one of its files cannot be had); once the
// page closes, the second takes over whole and serves offline.
async function failedInstallKeepsWaiting(side) {
  const one = buildVersion('one');
  const two = buildVersion('two', flipLastByte('fulcrum.png'));
  const three = buildVersion('three', flipLastByte('mac-settings.png'));
  return withSite(one, async (site) => {
    let page = await firstVisit(side, site, one);
    site.deploy(two);
    assert.equal(await updateWorker(page), 'installed');
    site.deploy(three);
    site.host.fault('/kelvara/mac-settings.png', 'missing');
    assert.equal(await updateWorker(page), 'redundant');
    site.host.fault('/kelvara/mac-settings.png', null);
    site.deploy(two);
    assert.deepEqual((await cachesOf(page, site))[two.version], keptFiles(two), 'the waiting version is whole');
    page = await nextVisit(side, site, page);
    await servesWholeOffline(side, site, page, two, 'offline, every file of the second version');
    return page;
  });
}

// Another script deletes the folder's caches while a version waits, and a visit follows: the waiting version
// makes itself whole as it takes over, so it serves offline.
async function waitingVersionRepaired(side) {
  const one = buildVersion('one');
  const two = buildVersion('two', flipLastByte('game-play.mp4'));
  return withSite(one, async (site) => {
    let page = await firstVisit(side, site, one);
    site.deploy(two);
    assert.equal(await updateWorker(page), 'installed');
    await page.evaluate(async () => { for (const name of await caches.keys()) await caches.delete(name); });
    await page.reload();
    page = await nextVisit(side, site, page);
    await waitForCaches(page, site, { [two.version]: keptFiles(two) }, 'the waiting version whole once it serves');
    await servesWholeOffline(side, site, page, two, 'offline, every file of the second version');
    return page;
  });
}

// Another script overwrites two kept files (a picture with 7 bytes, a clip with its first third): the next
// visit finds them damaged, fetches them again, checked, and the page shows the picture; offline every file
// is the version's own again.
async function damagedEntriesRepaired(side) {
  const one = buildVersion('one');
  return withSite(one, async (site) => {
    const page = await firstVisit(side, site, one);
    const clip = fs.readFileSync(path.join(one.dir, 'game-play.mp4'));
    for (const [name, bytes] of [['fulcrum.png', Buffer.from('damaged')], ['game-play.mp4', clip.subarray(0, clip.length / 3)]]) {
      assert.equal(await page.evaluate(damageEntry, { name, bytes: [...bytes] }), 1, name);
    }
    await page.reload();
    await waitInPage(engineOf(page), () => document.readyState === 'complete' && Array.from(document.images)
      .every((image) => image.complete && image.naturalWidth > 0), Boolean, { what: 'the page\'s pictures' });
    await servesWhole(page, one, 'online, every file whole');
    await servesWholeOffline(side, site, page, one, 'offline, every file whole');
    return page;
  });
}

// A host that serves the page only at the folder's own address (index.html answers 404): the copy is made,
// and offline both addresses answer with the page.
async function pageAtFolderAddressOnly(side) {
  const one = buildVersion('one');
  return withSite(one, async (site) => {
    site.host.fault('/kelvara/index.html', 'missing');
    const page = await firstVisit(side, site, one);
    await side.offline(site, true);
    for (const address of [site.url, `${site.url}index.html`]) {
      await page.goto(address);
      assert.equal(await page.evaluate(() => document.lastChild.data.trim()), 'one', address);
    }
    await side.offline(site, false);
    return page;
  });
}

// The host has moved on from a file this version's copy lost (another script deleted its entry), and the
// HTTP cache was not let keep it: the worker asks for it at most once in its life, however many visits
// follow, and the old page never gets the other version's bytes.
async function movedOnHostRefused(side) {
  const one = buildVersion('one');
  const two = buildVersion('two', flipLastByte('game-play.mp4'));
  await withSite(one, async (site) => {
    site.host.fault('/kelvara/game-play.mp4', 'uncached');
    const page = await firstVisit(side, site, one);
    assert.equal(await page.evaluate(damageEntry, { name: 'game-play.mp4', bytes: null }), 1);
    // The host has the next version's clip; its worker is not there yet (an upload in progress).
    site.deploy(two, { except: ['service-worker.js'] });
    const since = site.host.requests.length;
    for (let visit = 0; visit < 3; visit++) assert.equal(await reloadedVersion(page), 'one');
    const clip = await page.evaluate(servedHashes, ['game-play.mp4']);
    assert.equal(clip['game-play.mp4'], 'TypeError', 'the old page gets no bytes of the new version');
    const asked = site.host.requests.slice(since).filter((request) => request.path.endsWith('/game-play.mp4'));
    assert.equal(asked.length, 1, 'the clip is asked for once');
  });
}

// A host that sends the wrong type (the page and a picture as text/plain) when the worker fetches them: the
// copy keeps the build's types, and offline the page is a page.
async function buildsMediaTypes(side) {
  const one = buildVersion('one');
  await withSite(one, async (site) => {
    site.host.fault('/kelvara/fulcrum.png', 'mistyped');
    let page = await firstVisit(side, site, one);
    const two = buildVersion('two');
    site.deploy(two);
    site.host.fault('/kelvara/', 'mistyped');
    site.host.fault('/kelvara/index.html', 'mistyped');
    assert.equal(await updateWorker(page), 'installed');
    for (const at of ['/kelvara/', '/kelvara/index.html', '/kelvara/fulcrum.png']) site.host.fault(at, null);
    page = await nextVisit(side, site, page);
    await side.offline(site, true);
    const response = await page.reload();
    assert.equal(response.headers()['content-type'], 'text/html; charset=utf-8');
    assert.equal(await page.evaluate(() => document.title), 'Kelvara System');
    assert.equal(await page.evaluate(() => fetch('fulcrum.png').then((r) => r.headers.get('Content-Type'))), 'image/png');
  });
}

// A first visit asks the host for each file once: the install takes the page's own loads from the HTTP
// cache, checked.
async function firstVisitOnce(side) {
  const one = buildVersion('one');
  await withSite(one, async (site) => {
    await firstVisit(side, site, one);
    const counts = {};
    for (const request of site.host.requests.filter((r) => r.status === 200 && r.path.startsWith('/kelvara/'))) {
      const name = request.path === '/kelvara/' ? 'index.html' : request.path.slice('/kelvara/'.length);
      counts[name] = (counts[name] ?? 0) + 1;
    }
    assert.deepEqual(Object.entries(counts).filter(([, n]) => n > 1), []);
    assert.deepEqual(Object.keys(counts).sort(), [...keptFiles(one), 'service-worker.js'].sort());
  });
}

// The cases every engine runs, with their tests' names.
export const sharedCases = [
  ['a mixed deploy is refused: the old version serves, online and offline, and the whole one comes next', mixedDeploy],
  ['a cache deleted by another app at the origin is refilled by one online visit and serves offline', deletedCacheRepaired],
  ['a failed install leaves the version waiting whole, and it serves offline once it takes over', failedInstallKeepsWaiting],
  ['caches deleted while a version waits: it is whole when it serves, and serves offline', waitingVersionRepaired],
  ['damaged entries are found at the next visit and fetched again, checked', damagedEntriesRepaired],
  ['a host serving the page only at the folder\'s address: the copy is made and answers both addresses', pageAtFolderAddressOnly],
  ['a file the host has moved on from is refused once per worker, and the old page never gets the new bytes', movedOnHostRefused],
  ['the copy keeps the build\'s media types, whatever the host sent', buildsMediaTypes],
  ['a first visit downloads each file once: the install takes the page\'s own loads from the HTTP cache', firstVisitOnce],
];
