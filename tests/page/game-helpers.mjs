// Shared by the game's page tests: a page on the fake clock with a small probe for pressing squares
// and reading the canvas, and a way into the game screen by keys.
import { openPage } from '../lib/chromium.mjs';
import { installFakeClock } from './fake-clock.mjs';

export const BACKGROUND = [0xea, 0xe4, 0xd3];
export const BLUE = [0x68, 0x87, 0xa1];
export const BLACK = [0, 0, 0];
export const MINUTE = 60000;
export const TIME_LIMIT = 1320000;
export const DIAL_TIME = 1140000;

// Runs in the page before its own script. `maglevGame` is looked up at call time.
function installGameProbe() {
  const canvas = () => document.getElementById('gameCanvas');
  const probe = {
    // Presses at a point of the game area (CSS pixels). Mouse events carry whole client
    // coordinates, so the point the game sees is returned.
    press(x, y, button = 0) {
      const box = canvas().getBoundingClientRect();
      const clientX = Math.floor(box.left + x);
      const clientY = Math.floor(box.top + y);
      canvas().dispatchEvent(new MouseEvent('mousedown', {
        clientX, clientY, button, bubbles: true, cancelable: true,
      }));
      return { x: clientX - box.left, y: clientY - box.top };
    },
    pressTarget(target) {
      const half = maglevGame.targetSize / 2;
      return probe.press(target.x + half, target.y + half);
    },
    newest() {
      return maglevGame.targets[maglevGame.targets.length - 1];
    },
    // Plays the rest of the current startup sequence: each square is pressed `reaction` ms after it
    // turned blue (or after it showed up, for squares blue from the start). Returns what each press made.
    completeStartup(reaction = 300) {
      const game = maglevGame;
      const log = [];
      while (game.isActive && game.isStartupSequence) {
        const target = probe.newest();
        if (target.turnBlueTime) __clock.advanceTo(Math.max(__clock.now(), target.turnBlueTime + reaction));
        else __clock.advance(reaction);
        // At a low frame rate the frame that turns the square blue may come after the reaction time.
        while (target.isBlack && game.isActive) __clock.advance(10);
        if (!game.isActive || !game.isStartupSequence) break;
        const texts = game.reactionTexts.length;
        const k = game.startupClickCount;
        probe.pressTarget(target);
        log.push({ k, target, addedText: game.reactionTexts.length > texts, advanced: game.startupClickCount === k + 1 });
      }
      return log;
    },
    // Device-pixel colour [r, g, b] of the canvas.
    pixel(dx, dy) {
      const data = canvas().getContext('2d').getImageData(Math.floor(dx), Math.floor(dy), 1, 1).data;
      return [data[0], data[1], data[2]];
    },
    // Device-pixel colour at a point of the game area given in CSS pixels.
    pixelAt(x, y) {
      return probe.pixel(x * maglevGame.dpr, y * maglevGame.dpr);
    },
    // A target record placed by hand, for tests that need squares in known places.
    fixture(x, y, extra = {}) {
      return {
        x, y, spawnTime: __clock.now() - 10000, radius: maglevGame.targetSize * 0.2,
        isLatent: false, isBlack: false, turnBlueTime: 0, label: null, ...extra,
      };
    },
  };
  Object.defineProperty(window, '__probe', { value: probe });
}

export const gameInitScript = `(${installFakeClock})();\n(${installGameProbe})();`;

// Opens the page on the fake clock and enters the game screen by the shortcut of screen 1:
// '0' for a guided game, '9' for a personal one. `startAt` sets the clock time of the game's start.
export async function openGame(browser, { viewport = { width: 1280, height: 720 }, deviceScaleFactor = 1,
  personal = false, fps = 60, startAt = 1000 } = {}) {
  const page = await openPage(browser, { viewport, deviceScaleFactor, initScript: gameInitScript });
  await page.evaluate(({ fps, startAt }) => {
    __clock.setFps(fps);
    __clock.advanceTo(startAt);
  }, { fps, startAt });
  await enterGame(page, personal);
  return page;
}

export async function enterGame(page, personal = false) {
  await page.keyboard.press('2');
  await page.keyboard.press(personal ? '9' : '0');
}

export function near(actual, expected, tolerance = 2) {
  return actual.every((value, i) => Math.abs(value - expected[i]) <= tolerance);
}
