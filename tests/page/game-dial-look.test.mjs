// The speed dial is hidden as well as transparent while it is faded out, so that its moving needle costs
// no repaint. That must not show: at every moment of its fade-in and fade-out it looks exactly as it
// would without the hiding.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession } from '../lib/chromium.mjs';
import { openGame } from './game-helpers.mjs';

let session;
before(async () => { session = await startSession(); });
after(async () => { await session?.close(); });

// In the page: the dial's transitions started by setDialOpacity(opacity), paused at `ms` of their second.
function fadeTo([opacity, ms]) {
  const dial = document.getElementById('speed-dial-wrapper');
  maglevGame.setDialOpacity(opacity);
  for (const animation of document.getAnimations()) {
    if (animation.effect?.target === dial) {
      animation.pause();
      animation.currentTime = ms;
    }
  }
}

async function dialShots(withoutHiding) {
  const page = await openGame(session.browser, { viewport: { width: 1280, height: 720 } });
  if (withoutHiding) {
    await page.addStyleTag({ content: '#speed-dial-wrapper { visibility: visible !important; }' });
  }
  const box = await page.evaluate(() => {
    maglevGame.stop();
    // The needle stands still at 60°, so that only the fade moves.
    const needle = document.getElementById('speed-needle');
    needle.style.transition = 'none';
    needle.style.transform = 'rotate(-30deg)';
    const r = document.getElementById('speed-dial-wrapper').getBoundingClientRect();
    // The labels reach past the wrapper on both sides and above it.
    return { x: r.x - r.height, y: r.y - r.height / 2, width: r.width + 2 * r.height, height: r.height * 1.6 };
  });
  const shots = [];
  // [opacity set, moment of the 1 s transition]: a fade-in, then a fade-out from full opacity.
  for (const moment of [[1, 0], [1, 1], [1, 300], [1, 999], [1, 1000], [0, 0], [0, 500], [0, 999], [0, 1000]]) {
    await page.evaluate(fadeTo, moment);
    shots.push(await page.screenshot({ clip: box }));
  }
  assert.deepEqual(page.errors, []);
  await page.closeContext();
  return shots;
}

test('the dial fades in and out exactly as it would without being hidden', async () => {
  const hidden = await dialShots(false);
  const plain = await dialShots(true);
  hidden.forEach((shot, i) => assert.ok(shot.equals(plain[i]), `moment ${i} differs`));
  // The moments themselves differ: the fade is really on screen.
  assert.ok(!hidden[0].equals(hidden[2]) && !hidden[2].equals(hidden[4]) && !hidden[5].equals(hidden[6]));
});
