// Renders the icon artwork at every size the program and its packages use, and writes host/icons/.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { iconSvg } from './art/icon.mjs';
import { launch, renderHtml } from './lib/browser.mjs';
import { ICNS_TYPES, writeIcns } from './lib/icons.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const OUT = path.join(ROOT, 'host/icons');
const ICO_ORDER = [32, 16, 24, 48, 64, 256];

async function renderIcon(browser, size) {
  const html = `<!doctype html><html><head><style>html,body{margin:0;background:transparent}svg{display:block}</style></head>
<body>${iconSvg(size)}</body></html>`;
  return renderHtml(browser, html, size, size, { transparent: true });
}

export async function makeIcons(browser) {
  const sizes = [...new Set([...ICO_ORDER, 128, 512, ...ICNS_TYPES.map(([, s]) => s)])];
  const png = {};
  for (const size of sizes) png[size] = await renderIcon(browser, size);

  fs.mkdirSync(OUT, { recursive: true });
  fs.writeFileSync(path.join(OUT, '32x32.png'), png[32]);
  fs.writeFileSync(path.join(OUT, '128x128.png'), png[128]);
  fs.writeFileSync(path.join(OUT, '128x128@2x.png'), png[256]);
  fs.writeFileSync(path.join(OUT, 'icon.icns'), writeIcns(ICNS_TYPES.map(([type, size]) => ({ type, data: png[size] }))));

  // icotool keeps the order of its inputs and, with --raw, stores each image as the PNG it was given.
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-ico-'));
  try {
    const args = ['-c', '-o', path.join(OUT, 'icon.ico')];
    for (const size of ICO_ORDER) {
      const file = path.join(tmp, `${size}.png`);
      fs.writeFileSync(file, png[size]);
      args.push(`--raw=${file}`);
    }
    execFileSync('icotool', args);
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  // The artwork itself, as drawn at full detail, for anyone who needs a vector form.
  fs.writeFileSync(path.join(ROOT, 'tools/media/art/icon.svg'), iconSvg(256));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const browser = await launch();
  try {
    await makeIcons(browser);
  } finally {
    await browser.close();
  }
}
