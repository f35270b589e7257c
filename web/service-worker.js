// The web edition's service worker: it keeps every file of the folder in one cache, so the trainer runs
// offline, and answers the clips' range requests itself, whatever the host does with them.
//
// tools/web/build.mjs replaces the BUILD line with the files of this build and a name for them made from
// their contents, so a changed file means a new worker, a new cache, and the old one deleted.
const BUILD = { version: 'unbuilt', files: [] };

// Caches are shared by everything on an origin, and a host may serve more than one copy of the trainer from
// different folders: each copy touches only caches named for its own folder.
const PREFIX = `kelvara-system ${self.registration.scope} `;
const CACHE = PREFIX + BUILD.version;
const PAGE = 'index.html';

const addressOf = (name) => new URL(name, self.registration.scope).href;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await Promise.all(BUILD.files.map(async (name) => {
      // Past the HTTP cache, so that a file kept there from an older version cannot enter this one's cache.
      const response = await fetch(new Request(addressOf(name), { cache: 'reload' }));
      if (!response.ok) throw new Error(`${name}: ${response.status}`);
      // Some hosts redirect index.html to the folder; a redirected response cannot answer a navigation.
      await cache.put(addressOf(name), response.redirected ? new Response(await response.blob(), response) : response);
    }));
    // A new version takes over at once: the files are static, so a page already open loses nothing by it.
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
    }
    // The page of a first visit was loaded before this worker existed; from now on its requests (the clips)
    // come here too.
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const name = nameOf(request.url);
  if (name === null) return;
  event.respondWith(answer(request, name));
});

// The file a request asks for, or null for anything not in this build (left to the network).
function nameOf(url) {
  const address = new URL(url);
  address.search = '';
  address.hash = '';
  const scope = self.registration.scope;
  if (!address.href.startsWith(scope)) return null;
  const name = address.href.slice(scope.length) || PAGE;
  return BUILD.files.includes(name) ? name : null;
}

async function answer(request, name) {
  const cache = await caches.open(CACHE);
  const whole = await cache.match(addressOf(name));
  // Not there (the cache is still being filled, or the browser cleared it): the network, as without us.
  if (!whole) return fetch(request);
  const range = request.headers.get('Range');
  return range ? partOf(whole, range) : whole;
}

// A media element asks for its clip in parts (`bytes=N-`, from wherever it seeks to), and some engines stop
// playing on a whole-file answer; so each part is cut from the cached file: 206 with its Content-Range, or
// 416 for a range past the end. A header that is no single valid range (several ranges, an end before its
// start) is ignored, as HTTP allows: the whole file.
async function partOf(whole, range) {
  const match = /^bytes=(\d*)-(\d*)$/.exec(range.trim());
  if (!match || (match[1] === '' && match[2] === '')) return whole;
  if (match[1] !== '' && match[2] !== '' && Number(match[2]) < Number(match[1])) return whole;
  const body = await whole.blob();
  const size = body.size;
  let start;
  let end;
  if (match[1] === '') {
    // bytes=-N: the last N bytes.
    start = Math.max(0, size - Number(match[2]));
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
  }
  if (start >= size) {
    return new Response(null, { status: 416, headers: { 'Content-Range': `bytes */${size}` } });
  }
  // Only the type is taken over: the host's length and encoding were those of the whole file as sent.
  return new Response(body.slice(start, end + 1), {
    status: 206,
    statusText: 'Partial Content',
    headers: {
      'Content-Type': whole.headers.get('Content-Type') ?? body.type,
      'Content-Range': `bytes ${start}-${end}/${size}`,
      'Content-Length': String(end - start + 1),
      'Accept-Ranges': 'bytes',
    },
  });
}
