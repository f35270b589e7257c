// The shared look: theme, screen frame, key hints, titles, texts, demonstration buttons, pictures, and the
// layouts of the acceleration and conclusion screens. Measured at 1600x1000, where 1vh = 10px and 1vw = 16px.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openPage, resizeViewport } from '../lib/chromium.mjs';

let session;
let page;
before(async () => {
  session = await startSession();
  page = await openPage(session.browser, { viewport: { width: 1600, height: 1000 } });
});
after(async () => {
  await page?.closeContext();
  await session?.close();
});

const WHITE = 'rgb(255, 255, 255)';
const PRIMARY = 'rgb(75, 57, 150)';
const BLUE = 'rgb(104, 135, 161)';
const FONTS = '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Helvetica, Arial, sans-serif';

// [screen to show first, selector, property, expected computed value]
const styles = [
  [0, 'html', 'margin', '0px'],
  [0, 'html', 'padding', '0px'],
  [0, 'html', 'height', '1000px'],
  [0, 'html', 'width', '1600px'],
  [0, 'html', 'overflow', 'hidden'],
  [0, 'html', 'background-color', 'rgb(245, 245, 250)'],
  [0, 'html', 'user-select', 'none'],
  [0, 'body', 'margin', '0px'],
  [0, 'body', 'height', '1000px'],
  [0, 'body', 'overflow', 'hidden'],
  [0, 'body', 'color', 'rgb(44, 44, 44)'],
  [0, 'body', 'font-family', FONTS],
  [0, 'body', 'user-select', 'none'],
  [0, 'html', '--primary-theme', '#4b3996'],
  [0, 'html', '--blue-target', '#6887a1'],
  [0, 'html', '--text-gray', '#666666'],
  [0, 'html', '--success-green', '#4CAF50'],

  [0, '#screen-welcome', 'display', 'flex'],
  [0, '#screen-grip', 'display', 'none'],
  [3, '#screen-grip', 'flex-direction', 'column'],
  [3, '#screen-grip', 'position', 'absolute'],
  [3, '#screen-grip', 'top', '0px'],
  [3, '#screen-grip', 'left', '0px'],
  [3, '#screen-grip', 'height', '1000px'],
  [3, '#screen-grip', 'width', '1600px'],
  [3, '#screen-grip', 'background-color', WHITE],
  [3, '#screen-grip', 'cursor', 'default'],

  [3, '#screen-grip .instructions-wrapper', 'display', 'flex'],
  [3, '#screen-grip .instructions-wrapper', 'flex-direction', 'column'],
  [3, '#screen-grip .instructions-wrapper', 'align-items', 'center'],
  [3, '#screen-grip .instructions-wrapper', 'justify-content', 'safe center'],
  [3, '#screen-grip .instructions-wrapper', 'text-align', 'center'],
  [3, '#screen-grip .instructions-wrapper', 'background-color', WHITE],
  [3, '#screen-grip .instructions-wrapper', 'border-bottom', '2px solid rgb(224, 224, 234)'],
  [3, '#screen-grip .instructions-wrapper', 'box-shadow', 'rgba(0, 0, 0, 0.02) 0px 4px 20px 0px'],
  [3, '#screen-grip .instructions-wrapper', 'padding', '25px 80px'],
  [3, '#screen-grip .instructions-wrapper', 'box-sizing', 'border-box'],
  [3, '#screen-grip .instructions-wrapper', 'max-height', '450px'],
  [3, '#screen-grip .instructions-wrapper', 'overflow-y', 'auto'],
  [3, '#screen-grip .instructions-wrapper', 'z-index', '10'],

  [3, '#screen-grip .execution-wrapper', 'display', 'flex'],
  [3, '#screen-grip .execution-wrapper', 'flex-direction', 'column'],
  [3, '#screen-grip .execution-wrapper', 'align-items', 'center'],
  [3, '#screen-grip .execution-wrapper', 'justify-content', 'center'],
  [3, '#screen-grip .execution-wrapper', 'flex-grow', '1'],
  [3, '#screen-grip .execution-wrapper', 'width', '1600px'],
  [3, '#screen-grip .execution-wrapper', 'overflow', 'hidden'],
  [3, '#screen-grip .execution-wrapper', 'position', 'relative'],
  [3, '#screen-grip .execution-wrapper', 'background-color', WHITE],

  [3, '#screen-grip .bottom-theme-bar', 'height', '80px'],
  [3, '#screen-grip .bottom-theme-bar', 'width', '1600px'],
  [3, '#screen-grip .bottom-theme-bar', 'background-color', PRIMARY],
  [3, '#screen-grip .bottom-theme-bar', 'box-sizing', 'border-box'],
  [3, '#screen-grip .bottom-theme-bar', 'display', 'flex'],
  [3, '#screen-grip .bottom-theme-bar', 'flex-direction', 'row'],
  [3, '#screen-grip .bottom-theme-bar', 'justify-content', 'center'],
  [3, '#screen-grip .bottom-theme-bar', 'align-items', 'center'],
  [3, '#screen-grip .bottom-theme-bar', 'position', 'relative'],
  [3, '#screen-grip .bottom-theme-bar', 'z-index', '1000'],
  [3, '#screen-grip .nav-left', 'position', 'absolute'],
  [3, '#screen-grip .nav-left', 'left', '64px'],
  [3, '#screen-grip .nav-right', 'right', '64px'],
  [3, '#screen-grip .nav-right', 'color', 'rgba(255, 255, 255, 0.9)'],
  [3, '#screen-grip .nav-right', 'font-size', '15px'],
  [3, '#screen-grip .nav-right', 'font-weight', '600'],
  [3, '#screen-grip .nav-right', 'letter-spacing', '1.6px'],
  [3, '#screen-grip .nav-right', 'animation-name', 'pulse'],
  [3, '#screen-grip .nav-right', 'animation-duration', '2s'],
  [3, '#screen-grip .nav-right', 'animation-iteration-count', 'infinite'],

  [0, '#screen-welcome .title', 'font-size', '18.75px'],
  [0, '#screen-welcome .title', 'font-weight', '800'],
  [0, '#screen-welcome .title', 'color', PRIMARY],
  [0, '#screen-welcome .title', 'margin-bottom', '15px'],
  [0, '#screen-welcome .title', 'text-align', 'center'],
  [3, '#screen-grip .instruction-text-area', 'font-size', '12px'],
  [3, '#screen-grip .instruction-text-area', 'color', 'rgb(102, 102, 102)'],
  [3, '#screen-grip .instruction-text-area', 'line-height', '19.2px'],
  [3, '#screen-grip .instruction-text-area', 'width', '1296px'],
  [3, '#screen-grip .instruction-text-area', 'text-align', 'center'],
  [3, '#screen-grip .fulcrum-image', 'max-width', '85%'],
  [3, '#screen-grip .fulcrum-image', 'max-height', '85%'],
  [3, '#screen-grip .fulcrum-image', 'object-fit', 'contain'],

  [8, '#screen-conclusion .demo-btn-container', 'display', 'flex'],
  [8, '#screen-conclusion .demo-btn-container', 'flex-direction', 'row'],
  [8, '#screen-conclusion .demo-btn-container', 'justify-content', 'center'],
  [8, '#screen-conclusion .demo-btn-container', 'column-gap', '16px'],
  [8, '#screen-conclusion .demo-btn-container', 'margin-top', '25px'],
  [8, '#screen-conclusion .demo-btn', 'padding', '12px 32px'],
  [8, '#screen-conclusion .demo-btn', 'background-color', BLUE],
  [8, '#screen-conclusion .demo-btn', 'color', WHITE],
  [8, '#screen-conclusion .demo-btn', 'font-weight', '700'],
  [8, '#screen-conclusion .demo-btn', 'font-size', '11px'],
  [8, '#screen-conclusion .demo-btn', 'font-family', FONTS],
  [8, '#screen-conclusion .demo-btn', 'border-style', 'none'],
  [8, '#screen-conclusion .demo-btn', 'border-radius', '5px'],
  [8, '#screen-conclusion .demo-btn', 'box-shadow', 'rgba(0, 0, 0, 0.1) 0px 2px 5px 0px'],
  [8, '#screen-conclusion .demo-btn', 'cursor', 'pointer'],
  [8, '#screen-conclusion .demo-btn', 'transition', 'background-color 0.2s, transform 0.1s'],
  [8, '#screen-conclusion .centered-column', 'padding', '20px 0px'],
  [8, '#screen-conclusion .centered-column', 'overflow-y', 'auto'],
  [8, '#screen-conclusion .centered-column', 'justify-content', 'safe center'],
  [8, '#screen-conclusion .centered-column', 'align-items', 'center'],
  [8, '#screen-conclusion .instruction-text-area', 'margin-bottom', '20px'],
  [8, '#screen-conclusion .demo-btn-container', 'margin-bottom', '50px'],

  [1, '#os-settings-container', 'display', 'flex'],
  [1, '#os-settings-container', 'flex-direction', 'row'],
  [1, '#os-settings-container', 'align-items', 'center'],
  [1, '#os-settings-container', 'width', '1440px'],
  [1, '#os-settings-container', 'margin', '0px'],
  [1, '.os-column', 'width', '460.797px'],
  [1, '.os-image', 'width', '460.797px'],
  [1, '.os-image', 'max-height', '450px'],
  [1, '.os-image', 'object-fit', 'contain'],
  [1, '#accel-label', 'display', 'flex'],
  [1, '#accel-label', 'flex-direction', 'row'],
  [1, '#accel-label', 'align-items', 'center'],
  [1, '#accel-label', 'justify-content', 'center'],
  [1, '#accel-label', 'gap', '15px'],
  [1, '#accel-label', 'margin-top', '25px'],
  [1, '#accel-label', 'font-size', '12px'],
  [1, '#accel-label', 'font-weight', '700'],
  [1, '#accel-label', 'color', 'rgb(44, 44, 44)'],
  [1, '#accel-label', 'cursor', 'pointer'],
  [1, '#accel-label', 'transition', 'color 0.3s'],
  [1, '#accel-confirm', 'width', '25px'],
  [1, '#accel-confirm', 'height', '25px'],
  [1, '#accel-confirm', 'cursor', 'pointer'],
  [1, '#accel-confirm', 'accent-color', PRIMARY],

  [0, '#video-overlay', 'display', 'none'],
  [0, '#video-overlay', 'position', 'fixed'],
  [0, '#video-overlay', 'top', '0px'],
  [0, '#video-overlay', 'left', '0px'],
  [0, '#video-overlay', 'width', '1600px'],
  [0, '#video-overlay', 'height', '1000px'],
  [0, '#video-overlay', 'background-color', 'rgba(0, 0, 0, 0.9)'],
  [0, '#video-overlay', 'z-index', '9999'],
  [0, '#video-overlay', 'cursor', 'pointer'],
  [0, '#video-overlay', 'justify-content', 'center'],
  [0, '#video-overlay', 'align-items', 'center'],
  [0, '#demo-video', 'max-width', '1440px'],
  [0, '#demo-video', 'max-height', '900px'],
  [0, '#demo-video', 'border-radius', '10px'],
  [0, '#demo-video', 'box-shadow', 'rgba(0, 0, 0, 0.5) 0px 0px 30px 0px'],
  [0, '#demo-video', 'pointer-events', 'none'],
];

test('computed styles at 1600x1000', async () => {
  const byScreen = new Map();
  for (const row of styles) {
    if (!byScreen.has(row[0])) byScreen.set(row[0], []);
    byScreen.get(row[0]).push(row);
  }
  const mismatches = [];
  for (const [screen, rows] of byScreen) {
    const seen = await page.evaluate(([index, list]) => {
      // Screen 0 is checked as it is at load, before any change of screen.
      if (index !== 0) showScreen(index);
      return list.map(([, sel, prop]) => getComputedStyle(document.querySelector(sel)).getPropertyValue(prop).trim());
    }, [screen, rows]);
    rows.forEach((row, i) => {
      if (seen[i] !== row[3]) mismatches.push(`${row[1]} ${row[2]}: ${seen[i]} (want ${row[3]})`);
    });
  }
  assert.deepEqual(mismatches, []);
});

test('the pulse keyframes go 0.6, 1, 0.6', async () => {
  const frames = await page.evaluate(() => {
    for (const sheet of document.styleSheets) {
      for (const rule of sheet.cssRules) {
        if (rule instanceof CSSKeyframesRule && rule.name === 'pulse') {
          return [...rule.cssRules].map((f) => [f.keyText, f.style.opacity]);
        }
      }
    }
    return null;
  });
  assert.deepEqual(frames, [['0%', '0.6'], ['50%', '1'], ['100%', '0.6']]);
});

// Boxes of the frame's bands on a screen, in CSS pixels.
const frameBoxes = (index) => page.evaluate((i) => {
  showScreen(i);
  const screen = screens[i];
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height };
  };
  return {
    classes: [...screen.children].map((c) => c.className || c.id),
    parts: [...screen.children].map(box),
    hints: [...screen.querySelectorAll('.nav-hint')].map(box),
  };
}, index);

const MIDDLE = {
  1: 'execution-wrapper', 2: 'execution-wrapper', 3: 'execution-wrapper', 4: 'execution-wrapper',
  5: 'targets-execution-area', 6: 'auto-exist-execution-area', 7: 'game-wrapper',
};

test('every screen stacks its bands edge to edge, the bar 8vh high at the bottom', async (t) => {
  for (const [width, height] of [[1600, 1000], [1280, 720], [640, 360]]) {
    await resizeViewport(page, { width, height });
    for (let i = 0; i <= 8; i += 1) {
      await t.test(`${width}x${height} screen ${i}`, async () => {
        const { classes, parts, hints } = await frameBoxes(i);
        const expected = MIDDLE[i] ? ['instructions-wrapper', MIDDLE[i], 'bottom-theme-bar']
          : ['centered-column', 'bottom-theme-bar'];
        assert.deepEqual(classes.map((c) => c.split(' ').find((n) => expected.includes(n)) ?? c), expected);
        assert.equal(parts[0].top, 0);
        for (let k = 1; k < parts.length; k += 1) assert.ok(Math.abs(parts[k].top - parts[k - 1].bottom) < 0.5);
        const bar = parts[parts.length - 1];
        assert.ok(Math.abs(bar.bottom - height) < 0.5);
        assert.ok(Math.abs(bar.height - height * 0.08) < 0.5);
        if (MIDDLE[i]) assert.ok(parts[0].height <= height * 0.45 + 0.5, `band ${parts[0].height}`);
        for (const h of hints) {
          assert.ok(Math.abs((h.top + h.bottom) / 2 - (bar.top + bar.bottom) / 2) < 1, 'hint centred in the bar');
        }
      });
    }
  }
  await resizeViewport(page, { width: 1600, height: 1000 });
});

// Text sizes follow the height and text widths the width, so a narrow window is what makes the texts tall.
test('a band taller than 45vh scrolls inside itself from its first line; the middle keeps the rest', async () => {
  await resizeViewport(page, { width: 500, height: 1000 });
  const m = await page.evaluate(() => {
    showScreen(7);
    const band = document.querySelector('#screen-game .instructions-wrapper');
    band.scrollTop = 0;
    const first = band.querySelector('.instruction-text-area').getBoundingClientRect();
    const bandBox = band.getBoundingClientRect();
    const middle = document.querySelector('#screen-game .game-wrapper').getBoundingClientRect();
    const result = {
      bandHeight: bandBox.height,
      scrollable: band.scrollHeight > band.clientHeight,
      textTopInside: first.top >= bandBox.top,
      middleHeight: middle.height,
    };
    band.scrollTop = band.scrollHeight;
    const button = band.querySelector('.demo-btn').getBoundingClientRect();
    result.buttonReachable = button.bottom <= bandBox.bottom + 0.5;
    band.scrollTop = 0;
    return result;
  });
  await resizeViewport(page, { width: 1600, height: 1000 });
  assert.ok(Math.abs(m.bandHeight - 450) < 0.5, `band ${m.bandHeight}`);
  assert.ok(m.scrollable);
  assert.ok(m.textTopInside);
  assert.ok(m.buttonReachable);
  assert.ok(Math.abs(m.middleHeight - (1000 - 450 - 80)) < 0.5, `middle ${m.middleHeight}`);
});

test('the conclusion column scrolls its content from the title on in a narrow window', async () => {
  await resizeViewport(page, { width: 500, height: 1000 });
  const m = await page.evaluate(() => {
    showScreen(8);
    const column = document.querySelector('#screen-conclusion .centered-column');
    column.scrollTop = 0;
    const title = column.querySelector('.title').getBoundingClientRect();
    const columnTop = column.getBoundingClientRect().top;
    return { scrollable: column.scrollHeight > column.clientHeight, titleGap: title.top - columnTop };
  });
  await resizeViewport(page, { width: 1600, height: 1000 });
  assert.ok(m.scrollable);
  assert.ok(Math.abs(m.titleGap - 20) < 0.5, `title ${m.titleGap}px below the column top`);
});

test('the page itself never scrolls', async () => {
  const scrolled = await page.evaluate(() => {
    const seen = [];
    for (let i = 0; i <= 8; i += 1) {
      showScreen(i);
      window.scrollTo(0, 10000);
      document.documentElement.scrollTop = 10000;
      seen.push(window.scrollY + document.documentElement.scrollTop + document.body.scrollTop);
    }
    return seen;
  });
  assert.deepEqual(scrolled, [0, 0, 0, 0, 0, 0, 0, 0, 0]);
});

// [screen, left hint or null, right hint or null]
const hints = [
  [0, null, '2 to continue'],
  [1, '1 to go back', '2 to continue'],
  [2, '1 to go back', '2 to continue'],
  [3, '1 to go back', '2 to continue'],
  [4, '1 to go back', '2 to continue'],
  [5, '1 to go back', '2 to continue'],
  [6, '1 to go back', '2 to continue'],
  [7, '1 to go back', '2 to continue'],
  [8, '1 to go back', null],
];

test('key hints per screen, 4vw from the edges of the bar', async () => {
  const seen = await page.evaluate(() => screens.map((screen, i) => {
    showScreen(i);
    const bar = screen.querySelector('.bottom-theme-bar').getBoundingClientRect();
    const read = (cls) => {
      const all = screen.querySelectorAll(`.bottom-theme-bar .nav-hint.${cls}`);
      if (all.length === 0) return null;
      const r = all[0].getBoundingClientRect();
      return { text: all[0].textContent, count: all.length, inset: cls === 'nav-left' ? r.left - bar.left : bar.right - r.right };
    };
    return [i, read('nav-left'), read('nav-right'), screen.querySelectorAll('.nav-hint').length];
  }));
  const want = hints.map(([i, left, right]) => [
    i,
    left && { text: left, count: 1, inset: 64 },
    right && { text: right, count: 1, inset: 64 },
    (left ? 1 : 0) + (right ? 1 : 0),
  ]);
  assert.deepEqual(seen, want);
});

test('a click on a key hint or on text changes nothing', async () => {
  await page.evaluate(() => showScreen(3));
  await page.click('#screen-grip .nav-right');
  await page.click('#screen-grip .nav-left');
  await page.click('#screen-grip .instruction-text-area');
  assert.equal(await page.evaluate(() => currentStep), 3);
  assert.equal(await page.evaluate(() => String(getSelection())), '');
});

test('a demonstration button under the pointer turns primary and grows to 1.02', async () => {
  await page.evaluate(() => showScreen(8));
  await page.hover('#screen-conclusion .demo-btn');
  const hovered = await page.evaluate(() => {
    const button = document.querySelector('#screen-conclusion .demo-btn');
    button.getAnimations().forEach((a) => a.finish());
    const s = getComputedStyle(button);
    return [s.backgroundColor, s.transform];
  });
  assert.deepEqual(hovered, [PRIMARY, 'matrix(1.02, 0, 0, 1.02, 0, 0)']);
  await page.mouse.move(1, 1);
});

test('acceleration screen: three even columns with 2% gaps, the label 2.5vh below the row', async () => {
  const m = await page.evaluate(() => {
    showScreen(1);
    const row = document.getElementById('os-settings-container').getBoundingClientRect();
    const middle = document.querySelector('#screen-acceleration .execution-wrapper').getBoundingClientRect();
    const cols = [...document.querySelectorAll('#os-settings-container > .os-column')].map((c) => c.getBoundingClientRect());
    const label = document.getElementById('accel-label').getBoundingClientRect();
    return {
      count: cols.length,
      rowCentreOffset: (row.left + row.right) / 2 - (middle.left + middle.right) / 2,
      gaps: [cols[1].left - cols[0].right, cols[2].left - cols[1].right],
      edges: [cols[0].left - row.left, row.right - cols[2].right],
      labelGap: label.top - row.bottom,
    };
  });
  assert.equal(m.count, 3);
  assert.ok(Math.abs(m.rowCentreOffset) < 0.5);
  for (const g of m.gaps) assert.ok(Math.abs(g - 28.8) < 0.5, `gap ${g}`);
  for (const e of m.edges) assert.ok(Math.abs(e) < 0.5, `edge ${e}`);
  assert.ok(Math.abs(m.labelGap - 25) < 0.5, `label gap ${m.labelGap}`);
});

test('a click on the label text ticks and unticks the box', async () => {
  await page.evaluate(() => showScreen(1));
  const box = await page.$('#accel-confirm');
  const label = await page.$('#accel-label');
  const { x, y, width, height } = await label.boundingBox();
  // Near the right end of the label: on its text, away from the box.
  await page.mouse.click(x + width - 5, y + height / 2);
  assert.equal(await box.isChecked(), true);
  await page.mouse.click(x + width - 5, y + height / 2);
  assert.equal(await box.isChecked(), false);
});

// Pictures scale with the window and keep their proportions: [viewport, screen, picture, limits as shares of
// the middle region's width and height (null: no limit), height limit in px (null: none)].
const pictureFits = [
  [[1920, 1080], 3, '#screen-grip .fulcrum-image', 0.85, 0.85, null],
  [[600, 1000], 4, '#screen-fulcrum .fulcrum-image', 0.85, 0.85, null],
  [[2400, 800], 1, '#os-settings-container .os-image', null, null, 360],
];

test('pictures stay inside their limits with their proportions kept', async (t) => {
  for (const [[width, height], screen, sel, wShare, hShare, maxPx] of pictureFits) {
    await t.test(`${width}x${height} ${sel}`, async () => {
      await resizeViewport(page, { width, height });
      const m = await page.evaluate(async ([i, s]) => {
        showScreen(i);
        const imgs = [...document.querySelectorAll(s)];
        await Promise.all(imgs.map((img) => img.decode()));
        const middle = imgs[0].closest('.execution-wrapper').getBoundingClientRect();
        return imgs.map((img) => {
          const r = img.getBoundingClientRect();
          const fit = getComputedStyle(img).objectFit;
          // object-fit: contain draws the picture in its own proportions whatever the box.
          return {
            w: r.width, h: r.height, mw: middle.width, mh: middle.height, fit,
            ratioKept: fit === 'contain' || Math.abs(r.width / r.height - img.naturalWidth / img.naturalHeight) < 0.02,
          };
        });
      }, [screen, sel]);
      for (const p of m) {
        assert.ok(p.ratioKept);
        if (wShare) assert.ok(p.w <= p.mw * wShare + 0.5, `width ${p.w} of ${p.mw}`);
        if (hShare) assert.ok(p.h <= p.mh * hShare + 0.5, `height ${p.h} of ${p.mh}`);
        if (maxPx) assert.ok(p.h <= maxPx + 0.5, `height ${p.h}`);
        assert.ok(p.w > 0 && p.h > 0);
      }
    });
  }
  await resizeViewport(page, { width: 1600, height: 1000 });
});
