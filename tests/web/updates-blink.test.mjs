// The web edition's offline copy across versions in Blink (Debian's Chromium through playwright-core, one
// browser for the file, a fresh context for each case), against a host that misbehaves on request: a mixed
// deploy refused, an update fetching only what changed, a failed install's retry (and a first visit's) fetching
// only what is missing and leaving no other cache, a deleted cache repaired by one visit, an old page still open across
// an update, two folders as two apps, and no request answered 404; then what a host or another script can do
// to the copy: a failed install while a version waits, caches deleted while it waits, damaged entries, a full
// disk, a host that has moved on, a wrong media type, a page only at the folder's address, and a first visit
// that downloads each file once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS } from '../lib/chromium.mjs';
import { skipped } from '../lib/skips.mjs';
import { clipPlays, goToScreen, waitInPage } from './scenario.mjs';
import {
  buildVersion, cachesOf, damageEntry, engineOf, firstVisit, flipLastByte, hostAsked, keptFiles, nextVisit,
  reloadedVersion, removeTemporary, replaceBy, servesWhole, sharedCases, updateWorker, waitForCaches, withSite,
} from './updates.mjs';

const skip = fs.existsSync(CHROMIUM) ? false
  : skipped('web edition\'s updates in Blink', `no ${CHROMIUM} (Debian's chromium package)`);

let browser;
const contexts = [];

// Each case's side: pages in a context of its own, offline by the browser's own switch.
async function blinkSide() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  contexts.push(context);
  return {
    context,
    open: async (url) => {
      const page = await context.newPage();
      engineOf(page);
      await page.goto(url);
      return page;
    },
    offline: (_, on) => context.setOffline(on),
  };
}

before(async () => {
  if (skip) return;
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
});

after(async () => {
  await browser?.close().catch(() => {});
  removeTemporary();
});

for (const [name, run] of sharedCases) test(name, { skip }, async () => run(await blinkSide()));

test('an update of the page alone fetches the page alone', { skip }, async (t) => {
  const one = buildVersion('one');
  const two = buildVersion('two');
  await withSite(one, async (site) => {
    const page = await firstVisit(await blinkSide(), site, one);
    const since = site.host.requests.length;
    site.deploy(two);
    assert.equal(await updateWorker(page), 'installed');
    assert.deepEqual(hostAsked(site, since), ['./ 200', 'service-worker.js 200']);
    const bytes = site.host.requests.slice(since).reduce((sum, request) => sum + request.bytes, 0);
    t.diagnostic(`one-file update: ${bytes} bytes from the host (the worker and the page)`);
  });
});

test('a failed install\'s retry fetches only what it still lacks, and no other version\'s entries are left', { skip }, async () => {
  const one = buildVersion('one');
  // Two changes the next versions share, and one the third has alone.
  const shared = (src) => { flipLastByte('desktop-smooth.mp4')(src); flipLastByte('fulcrum.png')(src); };
  const two = buildVersion('two', shared);
  const three = buildVersion('three', (src) => { shared(src); flipLastByte('mac-settings.png')(src); });
  await withSite(one, async (site) => {
    const side = await blinkSide();
    const page = await firstVisit(side, site, one);
    const without = (version, ...missing) => keptFiles(version).filter((name) => !missing.includes(name));

    site.deploy(two);
    site.host.fault('/kelvara/desktop-smooth.mp4', 'missing');
    let since = site.host.requests.length;
    assert.equal(await updateWorker(page), 'redundant');
    assert.deepEqual(hostAsked(site, since),
      ['./ 200', 'desktop-smooth.mp4 404', 'fulcrum.png 200', 'service-worker.js 200']);
    assert.deepEqual(await cachesOf(page, site), { [one.version]: keptFiles(one), [two.version]: without(two, 'desktop-smooth.mp4') });

    // The third version takes the second's checked picture from its cache, and its own change is cut off.
    site.deploy(three);
    site.host.fault('/kelvara/mac-settings.png', 'drop');
    since = site.host.requests.length;
    assert.equal(await updateWorker(page), 'redundant');
    assert.deepEqual(hostAsked(site, since),
      ['./ 200', 'desktop-smooth.mp4 404', 'mac-settings.png dropped', 'service-worker.js 200']);
    // Nothing is deleted by an install: the second version's list and checked files stay until an activation.
    assert.deepEqual(await cachesOf(page, site), {
      [one.version]: keptFiles(one),
      [two.version]: without(two, 'desktop-smooth.mp4'),
      [three.version]: without(three, 'desktop-smooth.mp4', 'mac-settings.png'),
    });

    site.host.fault('/kelvara/desktop-smooth.mp4', null);
    site.host.fault('/kelvara/mac-settings.png', null);
    since = site.host.requests.length;
    assert.equal(await updateWorker(page), 'installed');
    assert.deepEqual(hostAsked(site, since), ['desktop-smooth.mp4 200', 'mac-settings.png 200', 'service-worker.js 200']);
    const next = await nextVisit(side, site, page);
    assert.deepEqual(await cachesOf(next, site), { [three.version]: keptFiles(three) });
  });
});

test('a first visit cut short leaves its checked files for the next, which fetches only the rest', { skip }, async () => {
  const one = buildVersion('one');
  await withSite(one, async (site) => {
    site.host.fault('/kelvara/game-play.mp4', 'drop');
    const page = await (await blinkSide()).open(site.url);
    // The install fails and, with no version before it, its registration goes; its files stay.
    await waitInPage(engineOf(page), async (scope) => {
      const kept = await caches.has(`kelvara-system ${scope}`);
      return { registered: Boolean(await navigator.serviceWorker.getRegistration()), kept };
    }, (state) => !state.registered && state.kept, { arg: site.url, what: 'the first install to fail' });
    assert.deepEqual(await cachesOf(page, site),
      { [one.version]: keptFiles(one).filter((name) => name !== 'game-play.mp4') });

    site.host.fault('/kelvara/game-play.mp4', null);
    const since = site.host.requests.length;
    await page.reload();
    await waitForCaches(page, site, { [one.version]: keptFiles(one) }, 'the first version kept whole');
    // What the worker itself fetched (a script's fetch: no destination), not the page's own loads.
    const fetchedByWorker = site.host.requests.slice(since).filter((request) => request.dest === 'empty')
      .map((request) => `${request.path} ${request.status}`);
    assert.deepEqual(fetchedByWorker, ['/kelvara/game-play.mp4 200']);
  });
});

test('a page open across an update keeps its version: a clip it opens after plays offline, its own bytes', { skip }, async () => {
  const one = buildVersion('one');
  // The next version's clip of the same name is another clip.
  const two = buildVersion('two', replaceBy('exist.mp4', 'auto-exist.mp4'));
  await withSite(one, async (site) => {
    const side = await blinkSide();
    const page = await firstVisit(side, site, one);
    await goToScreen(engineOf(page), 5);
    site.deploy(two);
    await updateWorker(page);
    await side.offline(site, true);
    const clipHash = () => fetch('exist.mp4').then((response) => response.arrayBuffer())
      .then((bytes) => crypto.subtle.digest('SHA-256', bytes))
      .then((digest) => `sha256-${btoa(String.fromCharCode(...new Uint8Array(digest)))}`);
    assert.equal(await page.evaluate(clipHash), one.integrity['exist.mp4'], 'the old page\'s clip is its own version\'s');
    await clipPlays(engineOf(page), { screen: 5, clip: 'exist.mp4' });
    await side.offline(site, false);
    const next = await nextVisit(side, site, page);
    assert.equal(await reloadedVersion(next), 'two');
    assert.equal(await next.evaluate(clipHash), two.integrity['exist.mp4'], 'the next visit\'s clip is the new version\'s');
  });
});

test('two folders of one origin are two apps, each with its own id and its own cache', { skip }, async () => {
  const one = buildVersion('one');
  await withSite(one, async (site) => {
    const side = await blinkSide();
    const second = site.host.mount('/elsewhere/', site.dir);
    const ids = [];
    let page;
    for (const url of [site.url, second]) {
      page = await firstVisit(side, { ...site, url }, one);
      const cdp = await side.context.newCDPSession(page);
      ids.push((await cdp.send('Page.getAppId')).appId);
      await cdp.detach();
    }
    assert.deepEqual(ids, [site.url, second]);
    assert.deepEqual(await page.evaluate(() => caches.keys().then((names) => names.sort())),
      [`kelvara-system ${second}`, `kelvara-system ${site.url}`]);
  });
});

test('a visit and a reload ask the host for nothing it does not have', { skip }, async () => {
  const one = buildVersion('one');
  await withSite(one, async (site) => {
    const page = await firstVisit(await blinkSide(), site, one);
    assert.equal(await reloadedVersion(page), 'one');
    await page.waitForLoadState('networkidle');
    const refused = site.host.requests.filter((request) => request.status !== 200);
    assert.deepEqual(refused, []);
    assert.deepEqual(page.errors, []);
  });
});

// The origin's quota, as the browser sets it for a full disk; it holds while the session stays attached.
async function setQuota(side, site, page, bytes) {
  const cdp = await side.context.newCDPSession(page);
  await cdp.send('Storage.overrideQuotaForOrigin', { origin: site.host.origin, quotaSize: bytes });
  return cdp;
}
const workerFetched = (site, since) => site.host.requests.slice(since).filter((request) => request.dest === 'empty')
  .map((request) => `${request.path} ${request.status}`);

test('with no room for the copy, a visit after the first fetches nothing for it; with room for one version, an update of the page fits', { skip }, async () => {
  const one = buildVersion('one');
  await withSite(one, async (site) => {
    const side = await blinkSide();
    const lobby = await side.open(`${site.host.origin}/`);
    await setQuota(side, site, lobby, 3_000_000);
    let since = site.host.requests.length;
    const page = await side.open(site.url);
    // The browser here reports the disk's room, not the quota set: the first visit finds the limit by its
    // first write refused, and stops there; the ones after fetch nothing.
    for (let visit = 0; visit < 3; visit++) {
      if (visit > 0) {
        since = site.host.requests.length;
        await page.reload();
      }
      // Each visit's install ends, refused, and the registration goes with it.
      await waitInPage(engineOf(page), () => navigator.serviceWorker.getRegistration().then((registration) =>
        (registration ? `registered ${registration.installing?.state} ${registration.active?.state}` : 'gone')), (state) => state === 'gone' && site.host.requests
        .slice(since).some((request) => request.path.endsWith('/service-worker.js')), { what: `visit ${visit + 1}'s install to end` });
      const fetched = workerFetched(site, since);
      if (visit === 0) assert.ok(fetched.length < keptFiles(one).length, `the first visit fetched ${fetched.join(', ')}`);
      else assert.deepEqual(fetched, [], `visit ${visit + 1}: the worker fetched nothing`);
    }
    await page.close();
    await lobby.close();
  });
  await withSite(one, async (roomy) => {
    const side = await blinkSide();
    const lobby = await side.open(`${roomy.host.origin}/`);
    await setQuota(side, roomy, lobby, 8_000_000);
    const page = await firstVisit(side, roomy, one);
    const two = buildVersion('two');
    roomy.deploy(two);
    const since = roomy.host.requests.length;
    assert.equal(await updateWorker(page), 'installed');
    assert.deepEqual(hostAsked(roomy, since), ['./ 200', 'service-worker.js 200']);
  });
});

test('an entry a failed install kept is checked at its retry: damaged, it is fetched again', { skip }, async () => {
  const one = buildVersion('one');
  const three = buildVersion('three', flipLastByte('mac-settings.png'));
  await withSite(one, async (site) => {
    const side = await blinkSide();
    const page = await firstVisit(side, site, one);
    site.deploy(three);
    site.host.fault('/kelvara/mac-settings.png', 'missing');
    assert.equal(await updateWorker(page), 'redundant');
    assert.equal(await page.evaluate(damageEntry,
      { name: 'index.html', bytes: [...Buffer.from('damaged')], integrity: three.integrity['index.html'] }), 1);
    site.host.fault('/kelvara/mac-settings.png', null);
    const since = site.host.requests.length;
    assert.equal(await updateWorker(page), 'installed');
    // The page's bytes came back from the HTTP cache (checked); the host was asked for the missing picture.
    assert.deepEqual(hostAsked(site, since), ['mac-settings.png 200', 'service-worker.js 200']);
    // Before the version takes over, its kept page is whole again.
    const keptPage = await page.evaluate(async ({ name, hash }) => {
      const cache = await caches.open(name);
      const key = (await cache.keys()).find((request) => request.url.includes(encodeURIComponent(hash)));
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await (await cache.match(key)).arrayBuffer()));
      return `sha256-${btoa(String.fromCharCode(...digest))}`;
    }, { name: `kelvara-system ${site.url}`, hash: three.integrity['index.html'].slice(7) });
    assert.equal(keptPage, three.integrity['index.html']);
    const next = await nextVisit(side, site, page);
    await side.offline(site, true);
    assert.equal(await reloadedVersion(next), 'three');
    await servesWhole(next, three, 'offline, every file of the retried version');
  });
});

test('a worker that stores differently is a new version: it re-keys the entries without fetching them', { skip }, async () => {
  const one = buildVersion('one');
  // The same files, with a worker whose code differs.
  const again = buildVersion('one', () => {}, (web) => fs.appendFileSync(path.join(web, 'service-worker.js'), '// stored anew\n'));
  assert.notEqual(again.version, one.version);
  await withSite(one, async (site) => {
    const side = await blinkSide();
    const page = await firstVisit(side, site, one);
    site.deploy(again);
    const since = site.host.requests.length;
    assert.equal(await updateWorker(page), 'installed');
    assert.deepEqual(hostAsked(site, since), ['service-worker.js 200']);
    const next = await nextVisit(side, site, page);
    await waitForCaches(next, site, { [again.version]: keptFiles(again) }, 'the entries under the new worker\'s keys');
    const keys = await next.evaluate(async (name) => (await (await caches.open(name)).keys()).length, `kelvara-system ${site.url}`);
    assert.equal(keys, keptFiles(again).length + 1, 'no entry under the old worker\'s keys is left');
    await side.offline(site, true);
    await servesWhole(next, again, 'offline, every file');
  });
});

test('a copy kept by the older worker (one cache per version) is taken over without fetching it again', { skip }, async () => {
  const one = buildVersion('one');
  await withSite(one, async (site) => {
    const side = await blinkSide();
    // The older worker's cache of this very build, written from a page elsewhere on the origin.
    const older = `kelvara-system ${site.url} 0123456789abcdef`;
    const lobby = await side.open(`${site.host.origin}/`);
    const files = Object.fromEntries(keptFiles(one).map((name) => [name, one.files[name].toString('base64')]));
    await lobby.evaluate(async ({ name, scope, files: kept }) => {
      const cache = await caches.open(name);
      for (const [file, base64] of Object.entries(kept)) {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        await cache.put(new URL(file, scope).href, new Response(bytes));
      }
    }, { name: older, scope: site.url, files });
    const since = site.host.requests.length;
    const page = await firstVisit(side, site, one);
    // What the worker itself fetched (a script's fetch: no destination), not the page's own loads.
    assert.deepEqual(site.host.requests.slice(since).filter((request) => request.dest === 'empty'), []);
    await waitInPage(engineOf(page), () => caches.keys(), (names) => !names.includes(older) && names.length === 1,
      { what: 'the older worker\'s cache to go' });
    await side.offline(site, true);
    await servesWhole(page, one, 'offline, every file');
  });
});
