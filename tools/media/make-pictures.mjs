// Renders the four pictures of the page from their HTML artwork in tools/media/art/ to page/.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, renderHtml } from './lib/browser.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export const PICTURES = [
  { name: 'mac-settings', width: 725, height: 592 },
  { name: 'windows-settings', width: 725, height: 592 },
  { name: 'intel-mac-settings', width: 725, height: 594 },
  { name: 'fulcrum', width: 1150, height: 593 },
];

export async function makePictures(browser, only = null) {
  for (const { name, width, height } of PICTURES) {
    if (only && !only.includes(name)) continue;
    const html = fs.readFileSync(path.join(ROOT, 'tools/media/art', `${name}.html`), 'utf8');
    fs.writeFileSync(path.join(ROOT, 'page', `${name}.png`), await renderHtml(browser, html, width, height));
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const browser = await launch();
  try {
    await makePictures(browser, process.argv.length > 2 ? process.argv.slice(2) : null);
  } finally {
    await browser.close();
  }
}
