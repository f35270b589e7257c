// Sensitivity calibration, driven by real mouse drags: what the pointer's travel measures, where the logo
// goes, and what the result box says.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openPage } from '../lib/chromium.mjs';

let session;
before(async () => { session = await startSession(); });
after(async () => { await session?.close(); });

const RED = 'rgb(217, 83, 79)';
const GREEN = 'rgb(76, 175, 80)';

// Opens the page on the calibration screen; the key walk ticks the confirmation box on the way.
async function openCalibration(viewport) {
  const page = await openPage(session.browser, { viewport });
  await goToCalibration(page);
  return page;
}

async function goToCalibration(page) {
  await page.keyboard.press('2');
  await page.evaluate(() => { document.getElementById('accel-confirm').checked = true; });
  await page.keyboard.press('2');
  assert.equal(await page.evaluate(() => currentStep), 2);
}

// The middle of the logo where it lies now.
async function logoCentre(page) {
  const box = await page.locator('#logo').boundingBox();
  return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
}

// What the result box and the logo show, reduced to the parts a reader checks.
function readCalibration(page) {
  return page.evaluate(() => {
    const box = document.getElementById('result-box');
    const gameLine = box.querySelector('.game-sensitivity b:last-child');
    const logoStyle = document.getElementById('logo').style;
    return {
      text: box.textContent.replace(/\s+/g, ' ').trim(),
      distance: box.querySelector('.highlight')?.textContent ?? null,
      percentage: box.querySelector('.percentage-highlight')?.textContent ?? null,
      optimal: box.querySelector('.optimal-verdict')?.textContent ?? null,
      gameLine: gameLine?.textContent ?? null,
      gameLineColour: gameLine ? getComputedStyle(gameLine).color : null,
      macWarning: box.querySelector('.mac-warning') !== null,
      transform: logoStyle.transform,
      transition: logoStyle.transition,
    };
  });
}

// Presses at `from`, moves through the listed x positions (in that order) and releases at the last one.
async function drag(page, from, xs) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (const x of xs) await page.mouse.move(x, from.y);
  await page.mouse.up();
}

// [distance in px, percentage or null for the optimal verdict, game line, its colour]
const verdicts = [
  [663, '121%', 'Decrease by 17.1%', RED],
  [664, null],
  [800, null],
  [1006, null],
  [1007, '79%', 'Increase by 25.9%', GREEN],
  [400, '200%', 'Decrease by 50.0%', RED],
  [500, '160%', 'Decrease by 37.5%', RED],
  [1280, '63%', 'Increase by 60.0%', GREEN],
  [1600, '50%', 'Increase by 100.0%', GREEN],
  [1, '80000%', 'Decrease by 99.9%', RED],
];

test('a drag to the right is measured and judged', async (t) => {
  const page = await openCalibration({ width: 1920, height: 1080 });
  for (const [distance, percentage, gameLine, colour] of verdicts) {
    await t.test(`${distance} px`, async () => {
      await page.reload();
      await goToCalibration(page);
      const start = await logoCentre(page);
      await drag(page, start, [start.x + Math.ceil(distance / 2), start.x + distance]);
      const seen = await readCalibration(page);
      assert.equal(seen.distance, `${distance} px`);
      assert.ok(seen.text.startsWith(`Pixels Traveled: ${distance} px`), seen.text);
      // The logo was taken at its left edge's distance from the pointer, so it travels as far as the pointer.
      assert.equal(seen.transform, `translateX(${distance}px)`);
      if (percentage === null) {
        assert.equal(seen.optimal, 'Your sensitivity is optimal. You are good to go!');
        assert.equal(seen.percentage, null);
        assert.equal(seen.macWarning, false);
      } else {
        assert.equal(seen.optimal, null);
        assert.equal(seen.percentage, percentage);
        assert.equal(seen.gameLine, gameLine);
        assert.equal(seen.gameLineColour, colour);
        assert.equal(seen.macWarning, true);
        assert.match(seen.text, /approximately: \d+% of its current setting\./);
        assert.ok(seen.text.includes('defaults write .GlobalPreferences com.apple.scaling -1'));
      }
    });
  }
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});

test('press and release without movement: measuring while held, then rejected', async () => {
  const page = await openCalibration({ width: 800, height: 600 });
  const start = await logoCentre(page);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  let seen = await readCalibration(page);
  assert.equal(seen.text, 'Measuring...');
  assert.equal(seen.transition, 'none');
  await page.mouse.up();
  seen = await readCalibration(page);
  assert.equal(seen.text, 'Drag must be from left to right.');
  assert.equal(seen.transform, '');
  await page.closeContext();
});

test('a drag to the left leaves the logo where it lies and is rejected', async () => {
  const page = await openCalibration({ width: 800, height: 600 });
  let start = await logoCentre(page);
  await drag(page, start, [start.x + 300]);
  start = await logoCentre(page);
  await drag(page, start, [start.x - 60, start.x - 120]);
  const seen = await readCalibration(page);
  assert.equal(seen.text, 'Drag must be from left to right.');
  assert.equal(seen.transform, 'translateX(300px)');
  await page.closeContext();
});

// [pointer path after the press, as offsets from the press point; the last is the release; logo translation; verdict]
const returningDrags = [
  [[200, 5, 0, -30], 'translateX(5px)', 'Drag must be from left to right.'],
  [[400, -40, 160], 'translateX(160px)', 'Pixels Traveled: 160 px'],
];

test('a drag that comes back before the release', async (t) => {
  const page = await openCalibration({ width: 800, height: 600 });
  for (const [path, transform, verdict] of returningDrags) {
    await t.test(path.join(' '), async () => {
      await page.reload();
      await goToCalibration(page);
      const start = await logoCentre(page);
      await drag(page, start, path.map((dx) => start.x + dx));
      const seen = await readCalibration(page);
      // The logo keeps the place of the last movement right of the press point.
      assert.equal(seen.transform, transform);
      assert.ok(seen.text.startsWith(verdict), seen.text);
    });
  }
  await page.closeContext();
});

test('in a window narrower than the logo the logo stays at the left end', async () => {
  const page = await openCalibration({ width: 40, height: 600 });
  assert.ok(await page.evaluate(() => logo.clientWidth > window.innerWidth));
  await drag(page, { x: 20, y: (await logoCentre(page)).y }, [30, 35]);
  const seen = await readCalibration(page);
  assert.equal(seen.transform, 'translateX(0px)');
  assert.equal(seen.distance, '15 px');
  await page.closeContext();
});

test('past the right edge the logo stops at the edge while the distance counts the full travel', async () => {
  const page = await openCalibration({ width: 800, height: 600 });
  const logoWidth = await page.evaluate(() => logo.clientWidth);
  const edge = `translateX(${800 - logoWidth}px)`;

  let start = await logoCentre(page);
  await drag(page, start, [start.x + 500, start.x + 900, start.x + 1000]);
  let seen = await readCalibration(page);
  assert.equal(seen.transform, edge);
  assert.equal(seen.distance, '1000 px');
  assert.equal(seen.optimal, 'Your sensitivity is optimal. You are good to go!');

  // A second drag starts from where the logo lies, at the edge, and is measured from its own press point.
  start = await logoCentre(page);
  assert.equal(start.x, 800 - Math.round(logoWidth / 2));
  await drag(page, start, [start.x + 200]);
  seen = await readCalibration(page);
  assert.equal(seen.transform, edge);
  assert.equal(seen.distance, '200 px');
  assert.equal(seen.percentage, '400%');
  assert.equal(seen.gameLine, 'Decrease by 75.0%');
  assert.deepEqual(page.errors, []);
  await page.closeContext();
});

test('keys pressed during a drag change the screen; the release still writes its verdict', async () => {
  const page = await openCalibration({ width: 800, height: 600 });
  const start = await logoCentre(page);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + 100, start.y);
  await page.keyboard.press('2');
  assert.equal(await page.evaluate(() => currentStep), 3);
  // The hidden logo keeps following the pointer.
  await page.mouse.move(start.x + 400, start.y);
  assert.equal((await readCalibration(page)).transform, 'translateX(400px)');
  await page.mouse.up();
  await page.keyboard.press('1');
  assert.equal(await page.evaluate(() => currentStep), 2);
  const seen = await readCalibration(page);
  assert.equal(seen.distance, '400 px');
  assert.equal(seen.gameLine, 'Decrease by 50.0%');
  assert.equal(seen.transform, 'translateX(400px)');
  await page.closeContext();
});

test('reset slides the logo home and clears the result', async () => {
  const page = await openCalibration({ width: 1280, height: 720 });
  const start = await logoCentre(page);
  await drag(page, start, [start.x + 400]);
  // A long verdict makes the middle region overflow, and the bar covers the button's lower part.
  const button = await page.locator('#reset-btn').boundingBox();
  const at = { x: button.x + button.width / 2, y: button.y + 4 };
  assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).id, at), 'reset-btn');
  await page.mouse.click(at.x, at.y);
  const seen = await readCalibration(page);
  assert.equal(seen.text, 'Waiting for input...');
  assert.equal(seen.transform, 'translateX(0px)');
  assert.equal(seen.transition, 'transform 0.4s cubic-bezier(0.2, 0.8, 0.2, 1)');
  await page.closeContext();
});

test('a release with no drag in progress changes nothing', async () => {
  const page = await openCalibration({ width: 800, height: 600 });
  const start = await logoCentre(page);
  await drag(page, start, [start.x + 400]);
  const before = await readCalibration(page);
  // Pressed on the track, beside the logo.
  const track = await page.locator('#track-area').boundingBox();
  await drag(page, { x: 600, y: track.y + 5 }, [700, 750]);
  assert.deepEqual(await readCalibration(page), before);
  await page.closeContext();
});
