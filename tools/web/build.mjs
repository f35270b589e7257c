// The web edition: the page and its media as a folder any static web server can serve, from its root or
// from a sub-folder, offline once visited and installable as an app.
//
//   node tools/web/build.mjs [--out DIR] [--serve [--port N]]     (tools/dev web does this)
//
// DIR (build/web by default) gets the page's bytes with its web additions (icon, touch icon, theme colour and
// manifest links in the head, the service worker's registration at the end), the eight pictures and clips as
// they are, the manifest, its icons (web/icons/, drawn by tools/media/) and the service worker
// (web/service-worker.js with this build's files, their hashes and version, and web/byte-range.js).
// Nothing else of the page changes: the programs pack page/index.html itself.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const PAGE_DIR = path.join(ROOT, 'page');
const WEB = path.join(ROOT, 'web');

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

export function manifest(page) {
  const colours = pageColours(page);
  return {
    // No id: it is then the start_url, the folder's own address, stable across versions, so that two
    // copies in two folders of one origin install as two apps (an id is resolved against the origin).
    name: 'Kelvara System',
    short_name: 'Kelvara',
    description: 'Trains a relaxed way of moving the mouse pointer.',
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

// The eight pictures and clips: every file of the page's folder but the page.
export function mediaFiles(src = PAGE_DIR) {
  return fs.readdirSync(src).filter((name) => name !== 'index.html').sort();
}

// Builds the folder `out` (emptied first) from the page's folder `src` and the web edition's own `web`
// (other ones in tests). Returns { files: { name: bytes }, integrity: { name: 'sha256-...' }, version }.
export function buildWeb(out = path.join(ROOT, 'build/web'), { src = PAGE_DIR, web = WEB } = {}) {
  const page = fs.readFileSync(path.join(src, 'index.html'), 'utf8');
  const files = new Map();
  files.set('index.html', Buffer.from(webPage(page)));
  for (const name of mediaFiles(src)) files.set(name, fs.readFileSync(path.join(src, name)));
  files.set(MANIFEST, Buffer.from(`${JSON.stringify(manifest(page), null, 2)}\n`));
  for (const file of [...ICONS.map(([icon]) => icon), TOUCH_ICON[0]]) {
    files.set(`icons/${file}`, fs.readFileSync(path.join(web, 'icons', file)));
  }

  // Each file the worker keeps, with its hash in the form of subresource integrity, which the worker
  // fetches it with; the version is made of the names and hashes.
  const integrity = Object.fromEntries([...files.keys()].sort()
    .map((name) => [name, `sha256-${createHash('sha256').update(files.get(name)).digest('base64')}`]));
  const hash = createHash('sha256');
  for (const [name, sri] of Object.entries(integrity)) hash.update(`${name}\0${sri}\n`);
  const version = hash.digest('hex').slice(0, 16);
  files.set(WORKER, Buffer.from(workerScript(web, { version, files: integrity })));

  fs.rmSync(out, { recursive: true, force: true });
  for (const [name, bytes] of files) {
    fs.mkdirSync(path.dirname(path.join(out, name)), { recursive: true });
    fs.writeFileSync(path.join(out, name), bytes);
  }
  return { files: Object.fromEntries(files), integrity, version };
}

// web/service-worker.js with its BUILD line filled in and web/byte-range.js in place of the line that names
// it; the worker is a classic script (module workers are not in every engine), so the module's exports
// become plain declarations.
export function workerScript(web, build) {
  const template = fs.readFileSync(path.join(web, WORKER), 'utf8');
  const buildLine = /^const BUILD = .*;$/m;
  const rangeLine = /^\/\/ web\/byte-range\.js$/m;
  if (!buildLine.test(template) || !rangeLine.test(template)) {
    throw new Error(`${WORKER} must hold a BUILD line and a line // web/byte-range.js to fill in`);
  }
  const ranges = fs.readFileSync(path.join(web, 'byte-range.js'), 'utf8').replace(/^export /gm, '');
  return template.replace(buildLine, () => `const BUILD = ${JSON.stringify(build)};`).replace(rangeLine, () => ranges.trimEnd());
}

const USAGE = 'usage: node tools/web/build.mjs [--out DIR] [--serve [--port N]]';

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const options = { out: path.join(ROOT, 'build/web'), serve: false, port: 8080 };
  const args = process.argv.slice(2);
  while (args.length) {
    const arg = args.shift();
    if (arg === '--out' && args.length) options.out = args.shift();
    else if (arg === '--serve') options.serve = true;
    else if (arg === '--port' && /^\d+$/.test(args[0] ?? '')) options.port = Number(args.shift());
    else {
      console.error(USAGE);
      process.exit(2);
    }
  }
  const out = path.resolve(options.out);
  const { files, version } = buildWeb(out);
  const bytes = Object.values(files).reduce((sum, b) => sum + b.length, 0);
  console.log(`${out}: ${Object.keys(files).length} files, ${bytes} bytes, version ${version}`);
  if (options.serve) {
    const { serveFolder } = await import('./serve.mjs');
    const server = await serveFolder(out, { port: options.port }).catch((error) => {
      if (error.code !== 'EADDRINUSE') throw error;
      console.error(`Port ${options.port} is taken; give another with --port N (0: any free one)`);
      process.exit(1);
    });
    console.log(`Serving the web edition at ${server.url} (Ctrl+C stops it)`);
  }
}
