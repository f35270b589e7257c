// The README's pictures, taken of the real program: build/kelvara-system in its own X server with a window
// manager, led through its screens by key presses as a user would, the screen captured and written losslessly
// as small PNGs into docs/.
//   tools/dev screenshots        (installs what it needs, builds the program, runs this)
//   node tools/screenshots.mjs   (with the program built)
// The same screen gives the same file byte for byte; the Exist screen's squares move, so that picture changes
// with the moment it is taken.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import path from 'node:path';
import {
  ROOT, startX, launchProgram, findWindow, waitForPaint, waitFor, screenshot, difference, pressUntilChanged,
  xdotool,
} from '../tests/lib/desktop.mjs';

const run = promisify(execFile);
const WIDTH = 1280;
const HEIGHT = 720;
// The instructions band at the top differs from one screen to the next; the squares below it move by themselves.
const BAND = { x: 0, y: 0, width: WIDTH, height: Math.round(HEIGHT * 0.2) };
// Everything above the navigation bar, whose key hints pulse by themselves.
const PAGE = { x: 0, y: 0, width: WIDTH, height: Math.round(HEIGHT * 0.85) };
const BAR = { x: 0, y: PAGE.height, width: WIDTH, height: HEIGHT - PAGE.height };

function brightness(shot, region) {
  let sum = 0;
  for (let py = region.y; py < region.y + region.height; py++) {
    for (let i = (py * shot.width + region.x) * 3, end = i + region.width * 3; i < end; i++) sum += shot.data[i];
  }
  return sum;
}

// Waits until two pictures in a row agree within `region` (pictures decoded, layout settled) and returns the last.
async function steady(x, region) {
  let last = await screenshot(x);
  return waitFor(async () => {
    const next = await screenshot(x);
    const same = difference(last, next, region) === 0;
    last = next;
    return same ? next : null;
  }, { interval: 300, what: 'a steady screen' });
}

// The key hints pulse (every 2 s); the picture is taken at the top of the pulse, where they rest fully drawn
// for a moment in every cycle: the brightest navigation bar seen over more than one cycle, once a second
// picture agrees with it. That makes the same screen the same file on every run.
async function withFullHints(x) {
  const start = Date.now();
  let best = await screenshot(x);
  let bestBrightness = brightness(best, BAR);
  return waitFor(async () => {
    const shot = await screenshot(x);
    const value = brightness(shot, BAR);
    if (Date.now() - start > 2500 && value === bestBrightness && difference(best, shot, BAR) === 0) return shot;
    if (value > bestBrightness) [best, bestBrightness] = [shot, value];
    return null;
  }, { interval: 50, timeout: 60000, what: 'the key hints at the top of their pulse' });
}

// Writes the picture as an 8-bit RGB PNG without time stamps, then recompresses it without changing a pixel.
async function save(shot, name) {
  const file = path.join(ROOT, 'docs', name);
  const raw = path.join(ROOT, 'build', `screenshot-${name}`);
  await new Promise((resolve, reject) => {
    const convert = execFile('convert', ['-size', `${shot.width}x${shot.height}`, '-depth', '8', 'rgb:-', '-strip',
      '-define', 'png:exclude-chunks=date,time', `PNG24:${raw}`], (error) => (error ? reject(error) : resolve()));
    convert.stdin.end(shot.data);
  });
  await run('zopflipng', ['-y', raw, file]);
  console.log(file);
}

const x = await startX({ wm: true, width: WIDTH, height: HEIGHT });
const program = launchProgram(x);
try {
  await findWindow(x, program.pid, { timeout: 60000 });
  // The pointer rests on the navigation bar, away from anything that reacts to it.
  await xdotool(x, 'mousemove', '0', String(HEIGHT - 1));
  const welcome = await waitForPaint(x);

  // The second screen: turning pointer acceleration off, with its pictures of the system settings.
  await pressUntilChanged(x, '2', welcome, { region: PAGE });
  await steady(x, PAGE);
  await save(await withFullHints(x), 'acceleration.png');

  // 0 jumps to the game; 1 twice walks back through Auto-Exist to the Exist screen and its moving squares.
  for (const key of ['0', '1', '1']) await pressUntilChanged(x, key, await steady(x, BAND), { region: BAND });
  await steady(x, BAND);
  await save(await withFullHints(x), 'exist.png');
} finally {
  await program.stop();
  await x.stop();
}
