// The web edition: the page and its media as a folder any static web server can serve, from its root or
// from a sub-folder, offline once visited and installable as an app.
//
//   cmake -DKELVARA_WEB_OUT=DIR -P cmake/web-edition.cmake      (tools/dev web does this)
//
// That script lists the page's files by the rule the programs pack them by, takes the names from
// cmake/Identity.cmake, and runs
//
//   node tools/web/build.mjs --inputs FILE --out DIR
//
// with them in FILE. DIR (emptied first) gets the page's bytes with its web additions (icon, touch icon, theme
// colour and manifest links in the head, the service worker's registration at the end), the page folder's
// other files as they are (at their paths below it), the manifest, its icons (web/icons/, drawn by
// tools/media/) and the service worker (web/service-worker.js with this build's files, their hashes, types,
// sizes and version, and web/byte-range.js). Nothing else of the page changes: the programs pack
// page/index.html itself. Without --inputs, `--out DIR` runs the script for DIR.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { TYPES } from './media-types.mjs';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export const MANIFEST = 'manifest.webmanifest';
export const WORKER = 'service-worker.js';

// What the page gets, and where: the manifest in its head, the registration after its own script. The
// registration waits for the page's load, so the worker's copying of every file does not compete with the
// first visit's own requests; a browser without service workers (or one refusing them on plain http away
// from localhost) just shows the page.
export const MANIFEST_LINK = `<link rel="manifest" href="${MANIFEST}">\n`;

// The head's other additions: the tab's icon (without one every visit asks the origin's root for
// favicon.ico), the icon Safari's "Add to Dock" and iOS's home screen take, and the colour browsers tint
// their bars with (the page's own theme colour).
export function headAdditions(page) {
  return `<link rel="icon" type="image/png" sizes="192x192" href="icons/${ICONS[0][0]}">
<link rel="apple-touch-icon" href="icons/${TOUCH_ICON[0]}">
<meta name="theme-color" content="${pageColours(page).theme}">
${MANIFEST_LINK}`;
}
export const REGISTRATION = `<script>
// Web edition: keeps this folder for offline use (${WORKER}).
if ('serviceWorker' in navigator) {
  window.addEventListener('load', () => {
    navigator.serviceWorker.register('${WORKER}')
      .catch((error) => console.log('Offline copy unavailable:', error.message));
  });
}
</script>\n`;

// The manifest's icons: [file under icons/, sizes, purpose]; tools/media/make-web-icons.mjs draws them.
export const ICONS = [
  ['icon-192.png', '192x192', 'any'],
  ['icon-512.png', '512x512', 'any'],
  ['icon-maskable-512.png', '512x512', 'maskable'],
];
// Apple's touch icon: [file under icons/, sizes]. Opaque to its edges, like the maskable one, since those
// systems round its corners themselves and would fill transparency with black.
export const TOUCH_ICON = ['apple-touch-icon.png', '180x180'];

// Inserts `text` once, before the only occurrence of `marker`.
function insertBefore(html, marker, text) {
  const at = html.indexOf(marker);
  if (at < 0 || html.indexOf(marker, at + 1) >= 0) throw new Error(`the page must hold exactly one ${marker}`);
  return html.slice(0, at) + text + html.slice(at);
}

export function webPage(page) {
  return insertBefore(insertBefore(page, '</head>', headAdditions(page)), '</body>', REGISTRATION);
}

// The page's own colours, from its theme variables: what it shows behind its screens (the background of
// html and body) and its theme colour (the bar along every screen's foot).
export function pageColours(page) {
  const variable = (name) => {
    const match = new RegExp(`${name}:\\s*(#[0-9a-fA-F]{3,8})\\s*;`).exec(page);
    if (!match) throw new Error(`the page declares no colour ${name}`);
    return match[1].toLowerCase();
  };
  const background = /html, body \{[^}]*\bbackground: var\((--[\w-]+)\)/.exec(page);
  if (!background) throw new Error('the page gives html and body no background variable');
  return { background: variable(background[1]), theme: variable('--primary-theme') };
}

// The summary as a sentence: "learn a way" gives "Learn a way.".
const sentence = (summary) => `${summary.charAt(0).toUpperCase()}${summary.slice(1)}${/[.!?]$/.test(summary) ? '' : '.'}`;

export function manifest(page, identity) {
  const colours = pageColours(page);
  return {
    // No id: it is then the start_url, the folder's own address, stable across versions, so that two
    // copies in two folders of one origin install as two apps (an id is resolved against the origin).
    name: identity.name,
    short_name: identity.shortName,
    description: sentence(identity.summary),
    lang: 'en',
    // Relative to the manifest, so the folder can be served from any path.
    start_url: './',
    scope: './',
    display: 'fullscreen',
    background_color: colours.background,
    theme_color: colours.theme,
    icons: ICONS.map(([file, sizes, purpose]) => ({ src: `icons/${file}`, sizes, type: 'image/png', purpose })),
  };
}

// The type a file is kept and answered with, by its extension: the table serve.mjs answers by too.
function typeOf(name) {
  return TYPES[path.extname(name).toLowerCase()] ?? 'application/octet-stream';
}

// Builds the folder `out` (emptied first) from what cmake/web-edition.cmake hands over: { pageDir, webDir,
// pageFiles: [paths below pageDir], identity: { name, shortName, summary, program } }.
// Returns { files: { name: bytes }, integrity: { name: 'sha256-...' }, version }.
export function buildWeb(out, inputs) {
  const { pageDir, webDir, pageFiles, identity } = inputs;
  if (!pageFiles.includes('index.html')) throw new Error(`${pageDir} holds no index.html`);
  const page = fs.readFileSync(path.join(pageDir, 'index.html'), 'utf8');
  const files = new Map();
  files.set('index.html', Buffer.from(webPage(page)));
  for (const name of pageFiles.filter((file) => file !== 'index.html')) {
    // A file's name is its address below the folder: one that a URL would read otherwise cannot be kept.
    if (/[?#%\\]/.test(name) || name.split('/').some((part) => part === '' || part === '.' || part === '..')) {
      throw new Error(`${name}: a page file's name must be a plain path`);
    }
    files.set(name, fs.readFileSync(path.join(pageDir, name)));
  }
  files.set(MANIFEST, Buffer.from(`${JSON.stringify(manifest(page, identity), null, 2)}\n`));
  for (const file of [...ICONS.map(([icon]) => icon), TOUCH_ICON[0]]) {
    files.set(`icons/${file}`, fs.readFileSync(path.join(webDir, 'icons', file)));
  }

  // Each file the worker keeps, with its hash in the form of subresource integrity, its type and its size;
  // the worker's own code is tagged by its hash (`store`: how it keeps files), and the version is made of
  // all of it, so a worker that keeps files differently is a new version, re-keying what the old one kept.
  const integrity = {};
  const listed = {};
  for (const name of [...files.keys()].sort()) {
    integrity[name] = `sha256-${createHash('sha256').update(files.get(name)).digest('base64')}`;
    listed[name] = { integrity: integrity[name], type: typeOf(name), size: files.get(name).length };
  }
  const template = workerScript(webDir, null);
  const store = createHash('sha256').update(`${identity.program}\0${template}`).digest('hex').slice(0, 16);
  const hash = createHash('sha256').update(`${store}\n`);
  for (const [name, file] of Object.entries(listed)) hash.update(`${name}\0${file.integrity}\0${file.type}\n`);
  const version = hash.digest('hex').slice(0, 16);
  files.set(WORKER, Buffer.from(workerScript(webDir, { version, store, prefix: identity.program, files: listed })));

  fs.rmSync(out, { recursive: true, force: true });
  for (const [name, bytes] of files) {
    fs.mkdirSync(path.dirname(path.join(out, name)), { recursive: true });
    fs.writeFileSync(path.join(out, name), bytes);
  }
  return { files: Object.fromEntries(files), integrity, version };
}

// The folder made the way every build makes it, through cmake/web-edition.cmake (`pageDir` and `webDir`
// default to the source tree's); returns what buildWeb does, read back from the folder.
export function buildEdition(out, { pageDir, webDir, cmake = process.env.KELVARA_CMAKE ?? 'cmake' } = {}) {
  execFileSync(cmake, [`-DKELVARA_WEB_OUT=${out}`, ...(pageDir ? [`-DKELVARA_PAGE_DIR=${pageDir}`] : []),
    ...(webDir ? [`-DKELVARA_WEB_DIR=${webDir}`] : []), `-DNODE_EXECUTABLE=${process.execPath}`,
    '-P', path.join(ROOT, 'cmake/web-edition.cmake')], { stdio: ['ignore', 'ignore', 'inherit'] });
  const names = fs.readdirSync(out, { recursive: true }).map((name) => name.split(path.sep).join('/'))
    .filter((name) => fs.statSync(path.join(out, name)).isFile());
  const files = Object.fromEntries(names.sort().map((name) => [name, fs.readFileSync(path.join(out, name))]));
  const build = JSON.parse(/^const BUILD = (.*);$/m.exec(files[WORKER].toString('utf8'))[1]);
  const integrity = Object.fromEntries(Object.entries(build.files).map(([name, file]) => [name, file.integrity]));
  return { files, integrity, version: build.version };
}

// web/service-worker.js with its BUILD line filled in (left as it is for a null build) and web/byte-range.js
// in place of the line that names it; the worker is a classic script (module workers are not in every
// engine), so the module's exports become plain declarations.
export function workerScript(web, build) {
  const template = fs.readFileSync(path.join(web, WORKER), 'utf8');
  const buildLine = /^const BUILD = .*;$/m;
  const rangeLine = /^\/\/ web\/byte-range\.js$/m;
  if (!buildLine.test(template) || !rangeLine.test(template)) {
    throw new Error(`${WORKER} must hold a BUILD line and a line // web/byte-range.js to fill in`);
  }
  const ranges = fs.readFileSync(path.join(web, 'byte-range.js'), 'utf8').replace(/^export /gm, '');
  const filled = build === null ? template : template.replace(buildLine, () => `const BUILD = ${JSON.stringify(build)};`);
  return filled.replace(rangeLine, () => ranges.trimEnd());
}

const USAGE = 'usage: node tools/web/build.mjs [--inputs FILE] --out DIR';

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const options = { out: null, inputs: null };
  const args = process.argv.slice(2);
  while (args.length) {
    const arg = args.shift();
    if (arg === '--out' && args.length) options.out = args.shift();
    else if (arg === '--inputs' && args.length) options.inputs = args.shift();
    else {
      console.error(USAGE);
      process.exit(2);
    }
  }
  if (options.out === null) {
    console.error(USAGE);
    process.exit(2);
  }
  const out = path.resolve(options.out);
  const { files, version } = options.inputs === null ? buildEdition(out)
    : buildWeb(out, JSON.parse(fs.readFileSync(options.inputs, 'utf8')));
  if (options.inputs !== null) {
    const bytes = Object.values(files).reduce((sum, b) => sum + b.length, 0);
    console.log(`${out}: ${Object.keys(files).length} files, ${bytes} bytes, version ${version}`);
  }
}
