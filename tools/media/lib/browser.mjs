// Headless Chromium with the settings that make its pixels repeatable: sRGB output, no font hinting,
// no sub-pixel text, software rendering.
import { chromium } from 'playwright-core';
import { toRgbaPng } from './png.mjs';

export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--disable-background-networking',
      '--disable-component-update', '--no-first-run', '--force-color-profile=srgb', '--hide-scrollbars',
      '--font-render-hinting=none', '--disable-lcd-text', '--disable-font-subpixel-positioning',
    ],
  });
}

// Renders an HTML document at exactly width x height CSS pixels (device scale 1) and returns it as an
// 8-bit RGBA PNG. A transparent page background stays transparent.
export async function renderHtml(browser, html, width, height, { transparent = false } = {}) {
  const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: 1 });
  try {
    await page.setContent(html, { waitUntil: 'load' });
    await page.evaluate(() => document.fonts.ready);
    const shot = await page.screenshot({ type: 'png', omitBackground: transparent, clip: { x: 0, y: 0, width, height } });
    return toRgbaPng(shot);
  } finally {
    await page.close();
  }
}
