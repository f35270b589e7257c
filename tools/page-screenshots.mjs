// Screenshots of all nine screens (and the open overlay) at the usual window sizes, for looking at by eye.
//   node tools/page-screenshots.mjs [output folder, default /tmp/shots]
// Not a test: it asserts nothing and writes outside the repository.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { startSession, openPage } from '../tests/lib/chromium.mjs';

const out = process.argv[2] ?? '/tmp/shots';
mkdirSync(out, { recursive: true });
const sizes = [[1920, 1080], [1366, 768], [1280, 720]];

const session = await startSession();
try {
  for (const [width, height] of sizes) {
    const page = await openPage(session.browser, { viewport: { width, height } });
    await page.evaluate(() => { document.getElementById('accel-confirm').checked = true; });
    for (let screen = 0; screen <= 8; screen += 1) {
      if (screen > 0) await page.keyboard.press('2');
      // Let pictures finish and hints reach a steady frame.
      await page.evaluate(() => Promise.all([...document.images].map((img) => img.decode().catch(() => {}))));
      await page.screenshot({ path: path.join(out, `${width}x${height}-screen${screen}.png`) });
    }
    await page.click('#screen-conclusion .demo-btn');
    await page.screenshot({ path: path.join(out, `${width}x${height}-overlay.png`) });
    await page.closeContext();
  }
} finally {
  await session.close();
}
console.log(`screenshots in ${out}`);
