// The game screen as two builds of the program show it in the real engine, compared pixel for pixel at
// fixed moments of the key hints' pulse and of the speed dial's fade-in and fade-out. Not a test: it needs
// a second build (an older page, say) and prints a table; the screenshots go to the output folder.
//   node tests/bench/engine-look.mjs BUILD_A BUILD_B [WIDTHxHEIGHT, default 1920x1080] [output, default /tmp/look]
// Each build is an automation build (build/kelvara-system-automation). The game's squares are placed by
// hand and drawn at a fixed time, the animations paused at each moment through the Web Animations API.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startEngine } from '../lib/webdriver.mjs';
import { decode } from '../../tools/media/lib/png.mjs';

const [buildA, buildB, size = '1920x1080', out = '/tmp/look'] = process.argv.slice(2);
if (!buildA || !buildB) {
  console.error('usage: node tests/bench/engine-look.mjs BUILD_A BUILD_B [WIDTHxHEIGHT] [output folder]');
  process.exit(2);
}
const [width, height] = size.split('x').map(Number);
mkdirSync(out, { recursive: true });

// [name, what to pause, moment in ms]: the pulse runs 2 s (0.6, 1, 0.6), the dial fades over 1 s.
const MOMENTS = [
  ['pulse-0', 'pulse', 0], ['pulse-250', 'pulse', 250], ['pulse-500', 'pulse', 500], ['pulse-1000', 'pulse', 1000],
  ['pulse-1500', 'pulse', 1500], ['pulse-1900', 'pulse', 1900],
  ['dial-in-0', 'in', 0], ['dial-in-300', 'in', 300], ['dial-in-700', 'in', 700], ['dial-in-1000', 'in', 1000],
  ['dial-out-300', 'out', 300], ['dial-out-1000', 'out', 1000],
];

// In the page: a guided game frozen on a hand-made field (30 squares on a grid, two sparks), needle at 60°.
function freezeGame() {
  const game = maglevGame;
  game.cancelFrame();
  game.isStartupSequence = false;
  game.targets = [];
  for (let i = 0; i < 30; i += 1) {
    game.targets.push({ x: 10 + (i % 6) * (game.width - 40) / 6, y: 10 + Math.floor(i / 6) * (game.height - 40) / 5,
      spawnTime: 0, radius: game.targetSize * 0.2, isLatent: false, isBlack: i % 7 === 0, turnBlueTime: 1e12,
      label: null });
  }
  game.clickSparks = [{ x: game.width * 0.3, y: game.height * 0.4, life: 0.61, isHit: true },
    { x: game.width * 0.7, y: game.height * 0.6, life: 0.55, isHit: false }];
  game.reactionTexts = [];
  game.presenter.showWhole();
  game.render(100000);
  game.cancelFrame();
  game.needleElement.style.transition = 'none';
  game.needleElement.style.transform = 'rotate(-30deg)';
  // A screenshot waits for the next frame the view presents; with everything paused there would be none.
  // Copying one pixel of the canvas onto itself repaints it with the same pixels.
  const screen = game.canvas.getContext('2d');
  setInterval(() => {
    screen.save();
    screen.setTransform(1, 0, 0, 1, 0, 0);
    screen.drawImage(game.canvas, 0, 0, 1, 1, 0, 0, 1, 1);
    screen.restore();
  }, 16);
}

// In the page: every running animation of the kind asked for paused at `ms`; two frames to show it.
function pauseAt(kind, ms) {
  const dial = document.getElementById('speed-dial-wrapper');
  if (kind !== 'pulse' && !window.kelvaraDialSet) {
    window.kelvaraDialSet = true;
    maglevGame.setDialOpacity(kind === 'in' ? 1 : 0);
  }
  for (const animation of document.getAnimations()) {
    const pulse = animation.animationName === 'pulse';
    const ofDial = animation.effect?.target === dial;
    if ((kind === 'pulse' && pulse) || (kind !== 'pulse' && (pulse || ofDial))) {
      animation.pause();
      animation.currentTime = kind === 'pulse' ? ms : (pulse ? 0 : ms);
    }
  }
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
}

async function shoot(program, tag) {
  const shots = new Map();
  for (const [name, kind, ms] of MOMENTS) {
    // A fresh program for each fade, so that each starts from the dial as the game leaves it.
    if (shots.size === 0 || name === 'dial-in-0' || name === 'dial-out-300') {
      if (shots.engine) await shots.engine.stop();
      shots.engine = await startEngine({ width, height, program, env: { KELVARA_RENDERING_PATH: 'cpu' } });
      await shots.engine.press('2', '0');
      await shots.engine.run(freezeGame);
      if (kind === 'out') await shots.engine.run(() => { maglevGame.setDialOpacity(1); });
      if (kind === 'out') await shots.engine.run(() => new Promise((r) => { setTimeout(r, 1500); }));
    }
    await shots.engine.run(pauseAt, kind, ms);
    const png = Buffer.from(await shots.engine.driver.takeScreenshot(), 'base64');
    writeFileSync(path.join(out, `${tag}-${name}.png`), png);
    shots.set(name, decode(png));
  }
  await shots.engine.stop();
  return shots;
}

function differing(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  let count = 0;
  for (let i = 0; i < a.rgba.length; i += 4) {
    if (a.rgba[i] !== b.rgba[i] || a.rgba[i + 1] !== b.rgba[i + 1] || a.rgba[i + 2] !== b.rgba[i + 2]) count += 1;
  }
  return count;
}

const a = await shoot(buildA, 'a');
const b = await shoot(buildB, 'b');
console.log(`${width}x${height}; A = ${buildA}; B = ${buildB}; screenshots in ${out}`);
console.log('| moment | pixels differing, A against B | pixels differing from the moment before, in A |');
console.log('|---|---|---|');
let previous = null;
for (const [name] of MOMENTS) {
  console.log(`| ${name} | ${differing(a.get(name), b.get(name))} | ${previous ? differing(a.get(previous), a.get(name)) : '-'} |`);
  previous = name;
}
