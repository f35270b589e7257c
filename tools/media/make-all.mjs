// Remakes every picture, clip and icon from the artwork in tools/media/art/:
//   node tools/media/make-all.mjs
// Needs Debian's chromium, ffmpeg and icoutils, and playwright-core from npm. The outputs are committed
// (page/*.png, page/*.mp4, host/icons/*, web/icons/*), so building and running the program needs none of this.
import { launch } from './lib/browser.mjs';
import { makeIcons } from './make-icons.mjs';
import { makeWebIcons } from './make-web-icons.mjs';
import { makePictures } from './make-pictures.mjs';
import { makeClips } from './make-clips.mjs';

const started = Date.now();
const browser = await launch();
try {
  await makeIcons(browser);
  await makeWebIcons(browser);
  console.log(`icons: ${((Date.now() - started) / 1000).toFixed(1)} s`);
  await makePictures(browser);
  console.log(`pictures: ${((Date.now() - started) / 1000).toFixed(1)} s`);
  await makeClips(browser);
} finally {
  await browser.close();
}
console.log(`all: ${((Date.now() - started) / 1000).toFixed(1)} s`);
