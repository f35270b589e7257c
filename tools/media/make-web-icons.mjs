// Renders the icons of the web edition into web/icons/: the manifest's icon at 192 and 512 pixels and a
// maskable one at 512 for systems that cut their own shape out of an app's icon, and the page's Apple touch
// icon at 180, drawn like the maskable one (opaque to its edges: those systems round its corners).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { iconSvg, maskableIconSvg } from './art/icon.mjs';
import { launch, renderHtml } from './lib/browser.mjs';
import { ICONS, TOUCH_ICON } from '../web/build.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const OUT = path.join(ROOT, 'web/icons');

function page(svg) {
  return `<!doctype html><html><head><style>html,body{margin:0;background:transparent}svg{display:block}</style></head>
<body>${svg}</body></html>`;
}

export async function makeWebIcons(browser) {
  fs.mkdirSync(OUT, { recursive: true });
  // The manifest's own list says which icons there are.
  for (const [file, sizes, purpose] of [...ICONS, [...TOUCH_ICON, 'maskable']]) {
    const size = Number(sizes.split('x')[0]);
    const art = purpose === 'maskable' ? maskableIconSvg : iconSvg;
    fs.writeFileSync(path.join(OUT, file), await renderHtml(browser, page(art(size)), size, size, { transparent: true }));
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const browser = await launch();
  try {
    await makeWebIcons(browser);
  } finally {
    await browser.close();
  }
}
