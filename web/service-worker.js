// The web edition's service worker: it keeps every file of the folder in one cache, so the trainer runs
// offline, and answers the clips' range requests itself, whatever the host does with them.
//
// tools/web/build.mjs replaces the BUILD line with this build's files, each with the SHA-256 of its bytes
// (in the integrity form, sha256-<base64>), and a version made from them; and the line after it with
// web/byte-range.js, the range reading every server of ours shares. A changed file means a new worker and
// a new cache, filled with the changed files from the host and the others from the cache before.
const BUILD = { version: 'unbuilt', files: {} };
// web/byte-range.js

// Caches are shared by everything on an origin, and a host may serve more than one copy of the trainer from
// different folders: each copy touches only caches named for its own folder.
const PREFIX = `kelvara-system ${self.registration.scope} `;
const CACHE = PREFIX + BUILD.version;
const PAGE = 'index.html';

const addressOf = (name) => new URL(name, self.registration.scope).href;

// Kept in the cache of the version that serves: an install tells by it which of the folder's other caches
// is still in use and which are leftovers of installs that failed or were cut short.
const ACTIVE_MARK = addressOf('.active-version');

const ownCaches = async () => (await caches.keys()).filter((name) => name.startsWith(PREFIX));

// Install fills this version's cache: a file already in it (from an earlier try of this same version that
// failed) stays; one the folder's other caches hold with the same hash is copied; only the rest is fetched,
// and checked. Any file that cannot be had fails the install, after the others are kept: the version
// before goes on serving, and the browser tries this one again at a later visit, fetching only what is
// still missing. The new version waits until no page of the old one is open (no skipWaiting): a page keeps
// the version it was opened with, its files and its clips, online and offline, to its end.
self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    const others = (await ownCaches()).filter((name) => name !== CACHE);
    const results = await Promise.allSettled(Object.entries(BUILD.files).map(async ([name, integrity]) => {
      if (await cache.match(addressOf(name))) return;
      await cache.put(addressOf(name), await keptElsewhere(others, name, integrity) ?? await fetchChecked(name, integrity));
    }));
    // What remains: the cache in use, and this one (being filled, or waiting for the old pages to close).
    const serving = await servingCache(others);
    if (serving !== undefined) for (const name of others) if (name !== serving) await caches.delete(name);
    const failed = results.find((result) => result.status === 'rejected');
    if (failed) throw failed.reason;
  })());
});

// The other cache the active version serves from; undefined if there is an active version whose cache
// carries no mark (one from before the mark), so that nothing is deleted under it; null if none serves.
async function servingCache(others) {
  for (const name of others) {
    if (await (await caches.open(name)).match(ACTIVE_MARK)) return name;
  }
  return self.registration.active ? undefined : null;
}

// The file as another version of this folder keeps it, if its bytes are the ones this build lists.
async function keptElsewhere(others, name, integrity) {
  for (const other of others) {
    const kept = await (await caches.open(other)).match(addressOf(name));
    if (kept && await integrityOf(kept.clone()) === integrity) return stored(kept, integrity);
  }
  return null;
}

async function integrityOf(response) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await response.arrayBuffer()));
  return `sha256-${btoa(String.fromCharCode(...digest))}`;
}

// The file from the host, past the HTTP cache (a file kept there from an older version cannot come in),
// and refused by the browser itself unless its bytes hash to what the build wrote down: a host with a
// deploy half done, or a cache at its edge still holding the old page, fails the install, not the copy.
async function fetchChecked(name, integrity) {
  const response = await fetch(addressOf(name), { cache: 'no-store', integrity });
  if (!response.ok) throw new Error(`${name}: ${response.status}`);
  return stored(response, integrity);
}

// What the cache keeps: the bytes with the host's type, as a plain response (a redirected one, as some
// hosts give for index.html, cannot answer a navigation), under the file's hash as its strong entity tag.
async function stored(response, integrity) {
  const headers = new Headers({ ETag: `"${integrity}"` });
  if (response.headers.has('Content-Type')) headers.set('Content-Type', response.headers.get('Content-Type'));
  return new Response(await response.blob(), { status: 200, headers });
}

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await ownCaches()) if (name !== CACHE) await caches.delete(name);
    await markServing(await caches.open(CACHE));
    // The page of a first visit was loaded before this worker existed; from now on its requests (the clips)
    // come here too.
    await self.clients.claim();
  })());
});

const markServing = (cache) => cache.put(ACTIVE_MARK, new Response(BUILD.version));

// At the worker's first request after it starts and at every visit (a navigation), and for any file found
// missing when asked for: the cache is made whole again from the host, every file checked. The browser may
// clear it under storage pressure, and another app at the origin may delete every cache that is not its own.
let started = false;
let repair = null;
const refilling = new Map();

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const name = nameOf(request.url);
  if (name === null) return;
  if (!started || request.mode === 'navigate') {
    started = true;
    repair ??= refill().catch(() => {}).finally(() => { repair = null; });
    event.waitUntil(repair);
  }
  event.respondWith(answer(request, name));
});

async function refill() {
  const cache = await caches.open(CACHE);
  const held = new Set((await cache.keys()).map((request) => request.url));
  if (!held.has(ACTIVE_MARK)) await markServing(cache);
  const missing = Object.keys(BUILD.files).filter((name) => !held.has(addressOf(name)));
  const results = await Promise.allSettled(missing.map((name) => putBack(cache, name)));
  if (results.some((result) => result.status === 'rejected')) throw new Error('the cache is not whole yet');
}

// Fetches a missing file once however many ask for it at a time, puts it back, and resolves to a copy.
function putBack(cache, name) {
  if (!refilling.has(name)) {
    refilling.set(name, (async () => {
      const response = await fetchChecked(name, BUILD.files[name]);
      await cache.put(addressOf(name), response.clone());
      return response;
    })().finally(() => refilling.delete(name)));
  }
  return refilling.get(name).then((response) => response.clone());
}

// The file a request asks for, or null for anything not in this build (left to the network).
function nameOf(url) {
  const address = new URL(url);
  address.search = '';
  address.hash = '';
  const scope = self.registration.scope;
  if (!address.href.startsWith(scope)) return null;
  const name = address.href.slice(scope.length) || PAGE;
  return Object.hasOwn(BUILD.files, name) ? name : null;
}

async function answer(request, name) {
  const cache = await caches.open(CACHE);
  let whole = await cache.match(addressOf(name));
  if (!whole) {
    try {
      whole = await putBack(cache, name);
    } catch {
      // Offline, or the host has moved on to another version: the network, as without us.
      return fetch(request);
    }
  }
  const range = request.headers.get('Range');
  if (range === null || !ifRangeHolds(request.headers.get('If-Range'), whole.headers.get('ETag'))) return whole;
  return partOf(whole, range);
}

// A media element asks for its clip in parts (`bytes=N-`, from wherever it seeks to), and some engines stop
// playing on a whole-file answer; so each part is cut from the cached file: 206 with its Content-Range, 416
// for a range past the end, the whole file for a header that is no single valid range, as HTTP allows.
async function partOf(whole, header) {
  const body = await whole.blob();
  const range = byteRange(header, body.size);
  const headers = new Headers(whole.headers);
  headers.set('Accept-Ranges', 'bytes');
  if (range.status === 200) return new Response(body, { status: 200, headers });
  if (range.status === 416) {
    headers.set('Content-Range', `bytes */${body.size}`);
    return new Response(null, { status: 416, headers });
  }
  headers.set('Content-Range', `bytes ${range.first}-${range.last}/${body.size}`);
  headers.set('Content-Length', String(range.last - range.first + 1));
  return new Response(body.slice(range.first, range.last + 1), { status: 206, statusText: 'Partial Content', headers });
}
