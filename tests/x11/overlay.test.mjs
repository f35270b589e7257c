// A demonstration clip in the real program: the button opens the overlay, the packed clip plays there (its
// picture keeps changing), and a click anywhere closes it again and leaves the screen as it was.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  PATIENCE, startX, launchProgram, findWindow, waitForPaint, waitFor, screenshot, difference, xdotool,
} from '../lib/desktop.mjs';

const BLUE_TARGET = [0x68, 0x87, 0xa1]; // the demonstration button's own colour
const THEME = [0x4b, 0x39, 0x96]; // the navigation bar's colour

// Whether every pixel of a region has exactly one colour.
function plain(shot, region, [r, g, b]) {
  for (let y = region.y; y < region.y + region.height; y++) {
    for (let x = region.x; x < region.x + region.width; x++) {
      const [pr, pg, pb] = shot.at(x, y);
      if (pr !== r || pg !== g || pb !== b) return false;
    }
  }
  return true;
}

// Bounding box of the pixels of one exact colour, or null when there are none.
function boxOf(shot, [r, g, b]) {
  let left = Infinity;
  let top = Infinity;
  let right = -1;
  let bottom = -1;
  for (let y = 0; y < shot.height; y++) {
    for (let x = 0; x < shot.width; x++) {
      const [pr, pg, pb] = shot.at(x, y);
      if (pr === r && pg === g && pb === b) {
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
    }
  }
  return right < 0 ? null : { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
}

// Share of pixels in a region that are nearly black: the dimmed page behind the overlay.
function darkShare(shot, region) {
  let dark = 0;
  for (let y = region.y; y < region.y + region.height; y++) {
    for (let x = region.x; x < region.x + region.width; x++) {
      const [r, g, b] = shot.at(x, y);
      if (r < 40 && g < 40 && b < 40) dark++;
    }
  }
  return dark / (region.width * region.height);
}

describe('a demonstration clip in the program', { timeout: 300000 }, () => {
  let x;
  let program;

  before(async () => {
    x = await startX({ wm: true, width: 1280, height: 800 });
    program = launchProgram(x);
    await findWindow(x, program.pid, { timeout: 60000 });
    await waitForPaint(x);
  });
  after(async () => {
    await program?.stop();
    await x?.stop();
  });

  it('opens on its button, plays, and closes at a click', async () => {
    // Welcome -> acceleration -> straight into the game with 0 -> conclusion, whose button plays desktop-smooth.mp4.
    for (const key of ['2', '0', '2']) await xdotool(x, 'key', key);
    // The conclusion is the one screen without a right-hand key hint; the game screen before it has a
    // button of the same colour, so the hint tells the two apart.
    const barRight = { x: Math.round(x.width * 0.75), y: Math.round(x.height * 0.93), width: Math.round(x.width * 0.25) - 1,
      height: Math.round(x.height * 0.06) };
    const conclusion = await waitFor(async () => {
      const shot = await screenshot(x);
      const button = plain(shot, barRight, THEME) && boxOf(shot, BLUE_TARGET);
      return button && button.width > 40 && { shot, button };
    }, { timeout: PATIENCE, what: 'the conclusion screen with its button' });

    const { button } = conclusion;
    await xdotool(x, 'mousemove', String(button.x + button.width / 2), String(button.y + button.height / 2));
    await xdotool(x, 'click', '1');
    // Away from the player, so that its controls stay hidden and only the clip changes the picture.
    await xdotool(x, 'mousemove', '2', '2');

    // The clip is 16:9 inside 90vw x 90vh, centred; the strip at the bottom is left out for the controls.
    const height = Math.round(Math.min(x.width * 0.9 * 9 / 16, x.height * 0.9));
    const width = Math.round(height * 16 / 9);
    const clip = {
      x: Math.round((x.width - width) / 2) + 8,
      y: Math.round((x.height - height) / 2) + 8,
      width: width - 16,
      height: Math.round(height * 0.75),
    };
    const margin = { x: 0, y: 0, width: x.width, height: Math.round((x.height - height) / 2) - 20 };

    const opened = await waitFor(async () => {
      const shot = await screenshot(x);
      return darkShare(shot, margin) > 0.95 && darkShare(shot, clip) < 0.9 && shot;
    }, { timeout: PATIENCE, what: 'the overlay with a painted clip' });

    // Playing: the clip's picture changes again and again over a few seconds.
    let last = opened;
    for (let change = 0; change < 3; change++) {
      last = await waitFor(async () => {
        const shot = await screenshot(x);
        return difference(last, shot, clip) > 0.001 && shot;
      }, { timeout: PATIENCE, interval: 300, what: `change ${change + 1} of the playing clip` });
    }

    // A click on the clip itself closes the overlay; the conclusion screen is back as it was.
    await xdotool(x, 'mousemove', String(x.width / 2), String(x.height / 2));
    await xdotool(x, 'click', '1');
    const abovebar = { x: 0, y: 0, width: x.width, height: Math.floor(x.height * 0.9) };
    await waitFor(async () => difference(conclusion.shot, await screenshot(x), abovebar) < 0.002,
      { timeout: PATIENCE, what: 'the conclusion screen again' });
    // Still running. Its standard error is not checked here: with a clip playing, the web process's media and
    // audio libraries write their own complaints there on a machine without a sound card or session bus.
    assert.equal(program.child.exitCode, null);
  });
});
