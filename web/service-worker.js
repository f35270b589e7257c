// The web edition's service worker: it keeps every file of the folder in one cache, so the trainer runs
// offline, and answers the clips' range requests itself, whatever the host does with them.
//
// tools/web/build.mjs replaces the BUILD line with this build's files (each with the SHA-256 of its bytes in
// the integrity form, sha256-<base64>, its media type and its size), the name of the caches (the program's
// name), a tag of this script's own code (`store`: how it keeps files) and a version made of all of them;
// and the line after it with web/byte-range.js, the range reading every server of ours shares.
const BUILD = { version: 'unbuilt', store: 'unbuilt', prefix: 'unbuilt', files: {} };
// web/byte-range.js

// One cache for the folder (a host may serve more than one copy of the trainer from different folders of one
// origin, and each touches only its own). Its entries are keyed by file, content and the way this script
// stores them, so versions share every file they have in common and nothing is copied to update; beside them,
// each version that was installed here keeps its list: which entries it needs, and whether it has them all.
const SCOPE = self.registration.scope;
const CACHE = `${BUILD.prefix} ${SCOPE}`;
const PAGE = 'index.html';
const LISTS = new URL('.versions/', SCOPE).href;

const addressOf = (name) => new URL(name, SCOPE).href;
const keyOf = (name, file, store) => `${addressOf(name)}?store=${store}&sha256=${encodeURIComponent(file.integrity.slice(7))}`;
const listKey = (version) => `${LISTS}${version}`;
// This version's files as entries: { name, file, key }.
const OWN = Object.entries(BUILD.files).map(([name, file]) => ({ name, file, key: keyOf(name, file, BUILD.store) }));

// A version's list as kept in the cache. `started` orders installs: at an activation, a version whose install
// started later is one still installing, waiting or to be retried, and keeps its entries.
async function readLists(cache) {
  const lists = [];
  for (const request of await cache.keys()) {
    if (!request.url.startsWith(LISTS)) continue;
    const response = await cache.match(request);
    try {
      if (response) lists.push(await response.json());
    } catch {
      // Not one of ours (another script wrote it): it names no entries.
    }
  }
  return lists;
}

function entriesOf(list) {
  return Object.entries(list.files ?? {}).map(([name, file]) => ({ name, file, key: keyOf(name, file, list.store) }));
}

async function writeList(cache, { whole, keepStarted = false }) {
  let started = Date.now();
  if (keepStarted) {
    // Rewritten after another script deleted it, the list of a version that was already installed counts as
    // the oldest: an activation then keeps more than it needs rather than less.
    const kept = await cache.match(listKey(BUILD.version));
    started = (await kept?.json().catch(() => null))?.started ?? 0;
  }
  const list = { version: BUILD.version, store: BUILD.store, started, whole, files: BUILD.files };
  await cache.put(listKey(BUILD.version), new Response(JSON.stringify(list), { headers: { 'Content-Type': 'application/json' } }));
}

async function integrityOf(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return `sha256-${btoa(String.fromCharCode(...digest))}`;
}

// What the cache keeps: the bytes with the type the build gives the file (a host may send the wrong one, and
// a plain response answers a navigation where a redirected one cannot), its hash as its strong entity tag.
const stored = (bytes, file) => new Response(bytes, {
  status: 200,
  headers: { 'Content-Type': file.type, 'Content-Length': String(bytes.byteLength), ETag: `"${file.integrity}"` },
});

// Whether an entry holds the bytes its list names, asked once per visit (the worker's start, or a navigation)
// however many requests and repairs want to know; a damaged one is dropped.
let verified = new Map();
function verify(cache, entry) {
  if (!verified.has(entry.key)) {
    verified.set(entry.key, (async () => {
      const response = await cache.match(entry.key);
      if (!response) return false;
      if (await integrityOf(await response.arrayBuffer()) === entry.file.integrity) return true;
      await cache.delete(entry.key);
      return false;
    })().catch(() => false));
  }
  return verified.get(entry.key);
}

// The entries the cache lacks or holds damaged, checked one after another (a page's own requests check
// theirs meanwhile, and are not kept waiting behind every clip).
async function lackingOf(cache, entries) {
  const lacking = [];
  for (const entry of entries) if (!await verify(cache, entry)) lacking.push(entry);
  return lacking;
}

// Files whose bytes from the host were not the ones listed: the host has moved on (or is half deployed), so
// they are not asked for again in this worker's life. A next version is another worker.
const refused = new Set();

// The addresses a file has on the host: the page also answers at the folder's own address, which some hosts
// serve alone (and which a visit has just loaded, so it is likely in the HTTP cache).
const addressesOf = (name) => (name === PAGE ? [SCOPE, addressOf(PAGE)] : [addressOf(name)]);

// The file's listed bytes, at each of its addresses first as the HTTP cache holds them (the page's own
// loads of a first visit are there) without asking the host, then from the host past the HTTP cache, since
// what it holds may be another version's: the host is asked once per address at most. Throws if none has
// them; if the host itself had other bytes, the file is refused from then on.
async function download(entry, signal) {
  let why = 'no answer';
  let otherBytes = false;
  for (const address of addressesOf(entry.name)) {
    for (const cache of ['only-if-cached', 'reload']) {
      try {
        const response = await fetch(address, { cache, mode: 'same-origin', credentials: 'same-origin', signal });
        if (!response.ok) {
          why = `${response.status}`;
          continue;
        }
        const bytes = await response.arrayBuffer();
        if (await integrityOf(bytes) === entry.file.integrity) return bytes;
        why = 'not the listed bytes';
        if (cache === 'reload') otherBytes = true;
      } catch (error) {
        if (signal?.aborted) throw error;
        why = error.message;
      }
    }
  }
  if (otherBytes) refused.add(entry.key);
  throw new Error(`${entry.name}: ${why}`);
}

// The file as this folder keeps it elsewhere: under another way of storing (an older or newer worker's key)
// or in a cache of the form one cache per version; taken only if its bytes are the listed ones.
async function keptElsewhere(cache, entry) {
  const candidates = [];
  const address = addressOf(entry.name);
  for (const request of await cache.keys()) {
    if (request.url !== entry.key && request.url.split('?')[0] === address) candidates.push(cache.match(request));
  }
  for (const name of await caches.keys()) {
    if (name.startsWith(`${CACHE} `)) candidates.push(caches.open(name).then((old) => old.match(address)));
  }
  for (const candidate of candidates) {
    const response = await candidate;
    if (!response) continue;
    const bytes = await response.arrayBuffer();
    if (await integrityOf(bytes) === entry.file.integrity) return bytes;
  }
  return null;
}

// Puts a lacking entry in: from elsewhere in the folder's storage, or from the host; once however many ask
// for it at a time. Resolves to the stored response's copy.
const filling = new Map();
function fill(cache, entry, signal) {
  if (!filling.has(entry.key)) {
    filling.set(entry.key, (async () => {
      if (refused.has(entry.key)) throw new Error(`${entry.name}: the host has other bytes`);
      const bytes = await keptElsewhere(cache, entry) ?? await download(entry, signal);
      await cache.put(entry.key, stored(bytes, entry.file));
      verified.set(entry.key, Promise.resolve(true));
      return stored(bytes, entry.file);
    })().finally(() => filling.delete(entry.key)));
  }
  return filling.get(entry.key).then((response) => response.clone());
}

// Whether this version's lacking entries fit in what the browser gives the origin. An install that cannot
// fit fetches nothing (it would only be thrown away); the version in use keeps serving. The browser's
// estimate is the measure, and so is what the origin held when a write last failed for want of room (kept
// beside the lists), as long as the browser does not report more room than it did then.
const ROOM = new URL('.room', SCOPE).href;

const sizeOf = (entries) => entries.reduce((sum, entry) => sum + entry.file.size, 0);

async function roomFor(cache, lacking) {
  const needed = sizeOf(lacking);
  if (needed === 0 || !navigator.storage?.estimate) return true;
  const { usage = 0, quota = Infinity } = await navigator.storage.estimate();
  let limit = quota;
  const full = await (await cache.match(ROOM))?.json().catch(() => null);
  if (full && quota <= full.quota + 1024 * 1024) limit = Math.min(limit, full.usage);
  if (usage + needed <= limit) return true;
  noRoom(needed, limit - usage);
  return false;
}

let said = false;
function noRoom(needed, free) {
  if (said) return;
  said = true;
  console.warn(`${BUILD.prefix}: not kept for offline use: this version needs ${needed} bytes more, and the `
    + `browser leaves ${Math.max(0, free)} bytes free; the copy in use stays`);
}

// A write refused for want of room: what the origin holds then is its real limit for the next installs.
async function noteFull(cache) {
  const { usage = 0, quota = Infinity } = await navigator.storage?.estimate?.() ?? {};
  await cache.put(ROOM, new Response(JSON.stringify({ usage, quota }))).catch(() => {});
  noRoom(sizeOf(OWN), 0);
}

// Install adds to the folder's cache the entries this version lacks (each one checked) and deletes nothing,
// so no install, failed or not, can take anything from a version that serves or waits. Entries found in the
// cache are checked too. A file that cannot be had fails the install, after the others are kept: the version
// before goes on serving, and the browser tries this one again at a later visit, fetching only what is still
// missing. The new version waits until no page of the old one is open (no skipWaiting): a page keeps the
// version it was opened with, its files and its clips, online and offline, to its end.
self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await writeList(cache, { whole: false });
    const lacking = await lackingOf(cache, OWN);
    if (!await roomFor(cache, lacking)) throw new Error('no room for this version');
    // The first write refused for want of room stops every fetch still running: the rest could not be kept.
    const stop = new AbortController();
    const results = await Promise.allSettled(lacking.map((entry) => fill(cache, entry, stop.signal).catch((error) => {
      if (error?.name === 'QuotaExceededError' && !stop.signal.aborted) {
        stop.abort();
        return noteFull(cache).then(() => { throw error; });
      }
      throw error;
    })));
    const failed = results.find((result) => result.status === 'rejected');
    if (failed) throw failed.reason;
    await writeList(cache, { whole: true, keepStarted: true });
    await cache.delete(ROOM);
  })());
});

// Activation first makes this version whole (another script may have deleted entries while it waited), and
// only once it is whole deletes what no version still needs: the lists of versions installed before this one
// and their entries, and the folder's caches of the older form. Lists of later installs (one installing, one
// waiting, one failed to be retried) and their entries stay.
self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    if (await makeWhole(cache, OWN)) await tidy(cache);
    // The page of a first visit was loaded before this worker existed; from now on its requests (the clips)
    // come here too.
    await self.clients.claim();
  })());
});

// Checks the entries, then fetches what is lacking all at once.
async function makeWhole(cache, entries, { own = true } = {}) {
  const lacking = await lackingOf(cache, entries);
  const results = await Promise.allSettled(lacking.map((entry) => fill(cache, entry)));
  const whole = results.every((result) => result.status === 'fulfilled');
  // This version's own list is written again, as another script may have deleted it.
  if (own) await writeList(cache, { whole, keepStarted: true });
  return whole;
}

async function tidy(cache) {
  const lists = await readLists(cache);
  const mine = lists.find((list) => list.version === BUILD.version);
  const kept = lists.filter((list) => list === mine || list.started > mine.started);
  const needed = new Set(kept.flatMap((list) => entriesOf(list).map((entry) => entry.key)));
  for (const request of await cache.keys()) {
    const keep = request.url.startsWith(LISTS) ? kept.some((list) => listKey(list.version) === request.url)
      : request.url === ROOM || needed.has(request.url);
    if (!keep) await cache.delete(request);
  }
  for (const name of await caches.keys()) if (name.startsWith(`${CACHE} `)) await caches.delete(name);
}

// At the worker's first request after it starts and at every visit (a navigation): every entry of this
// version, and of a version installed after it and waiting, is checked again, and what is lacking or damaged
// is put back from the host, checked. The browser may clear the cache under storage pressure, and another
// app at the origin may delete or overwrite every cache that is not its own.
let started = false;
let repair = null;

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const name = nameOf(request.url);
  if (name === null) return;
  const visit = !started || request.mode === 'navigate';
  // What was checked before (at activation, or at the last visit) is checked again.
  if (visit && repair === null) verified = new Map();
  const answered = answer(request, name);
  event.respondWith(answered);
  if (visit) {
    // Once this request has its answer: the smaller files first, which the page is likely asking for too.
    started = true;
    repair ??= answered.catch(() => {}).then(refill).catch(() => {}).finally(() => { repair = null; });
    event.waitUntil(repair);
  }
});

async function refill() {
  const cache = await caches.open(CACHE);
  const lists = await readLists(cache);
  const mine = lists.find((list) => list.version === BUILD.version);
  const waiting = lists.filter((list) => list.whole && list.version !== BUILD.version
    && (mine === undefined || list.started > mine.started));
  const others = waiting.flatMap(entriesOf).filter((entry) => !OWN.some((own) => own.key === entry.key));
  const bySize = [...OWN].sort((a, b) => a.file.size - b.file.size);
  const [whole] = await Promise.all([makeWhole(cache, bySize), makeWhole(cache, others, { own: false })]);
  if (!whole) throw new Error('the cache is not whole yet');
}

// The file a request asks for, or null for anything not in this build (left to the network).
function nameOf(url) {
  const address = new URL(url);
  address.search = '';
  address.hash = '';
  if (!address.href.startsWith(SCOPE)) return null;
  const name = address.href.slice(SCOPE.length) || PAGE;
  return Object.hasOwn(BUILD.files, name) ? name : null;
}

// From the cache once the entry is checked; a lacking or damaged one is fetched from the host, checked, put
// back, and answers the request. Offline, or with the host on another version, the request fails: this
// page never gets another version's bytes.
async function answer(request, name) {
  const cache = await caches.open(CACHE);
  const entry = OWN.find((own) => own.name === name);
  let whole = await verify(cache, entry) ? await cache.match(entry.key) : null;
  if (!whole) {
    try {
      whole = await fill(cache, entry);
    } catch {
      // A navigation gets what the host serves now (its page registers its own worker), as it would without
      // this worker; anything else fails rather than mix another version's bytes into this page.
      return request.mode === 'navigate' ? fetch(request) : Response.error();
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
  headers.delete('Content-Length');
  if (range.status === 200) return new Response(body, { status: 200, headers });
  if (range.status === 416) {
    headers.set('Content-Range', `bytes */${body.size}`);
    return new Response(null, { status: 416, headers });
  }
  headers.set('Content-Range', `bytes ${range.first}-${range.last}/${body.size}`);
  headers.set('Content-Length', String(range.last - range.first + 1));
  return new Response(body.slice(range.first, range.last + 1), { status: 206, statusText: 'Partial Content', headers });
}
