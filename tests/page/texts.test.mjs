// What the screens say: quoted texts once and in their place, line breaks and bold runs in the right lines,
// the figures and keys the texts promise, the pictures by name and alternative text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openPage } from '../lib/chromium.mjs';

let session;
let page;
before(async () => {
  session = await startSession();
  page = await openPage(session.browser, { viewport: { width: 1280, height: 720 } });
});
after(async () => {
  await page?.closeContext();
  await session?.close();
});

// [element the text belongs to, text as the user reads it]. The button captions are checked with their clips.
const quoted = [
  ['#screen-welcome .title', 'Welcome'],
  ['#screen-conclusion .title', 'Training Complete. Things to Know:'],
  ['#screen-conclusion .demo-btn', '▶ Watch Desktop Usage'],
  ['#screen-acceleration .instruction-text-area b', 'Shortcuts:'],
  ['#screen-acceleration .instruction-text-area', 'to skip the instructions and jump straight into the guided blue squares game.'],
  ['#screen-acceleration .instruction-text-area', 'to access the pure personal sandbox mode.'],
  ['#screen-acceleration .instruction-text-area', 'Before proceeding, you must ensure that native pointer acceleration is completely disabled in your operating system. If you ever reinstall your OS, disabling pointer acceleration should be your first step. Using the Kelvara System with acceleration turned on will be highly counter-productive.'],
  ['#screen-acceleration .instruction-text-area b', 'For Intel Mac Users:'],
  ['#screen-acceleration .instruction-text-area', 'To fully disable pointer acceleration, open your Terminal and enter the command: defaults write .GlobalPreferences com.apple.scaling -1. Once applied, log out or restart your Mac.'],
  ['#screen-acceleration .instruction-text-area code', 'defaults write .GlobalPreferences com.apple.scaling -1'],
  ['#screen-acceleration .instruction-text-area b', 'Important:'],
  ['#screen-acceleration .instruction-text-area', 'If you set a new tracking speed you need to run the command again and logout/restart the mac, as adjusting tracking speed will automatically re-enable pointer acceleration.'],
  ['#accel-label', 'I confirm I have turned off pointer acceleration'],
  ['#screen-conclusion .instruction-text-area', '()'],
];

// Text of an element as read: whitespace runs collapsed, scripts left out.
const READ = `(el) => {
  const copy = el.cloneNode(true);
  copy.querySelectorAll('script, style').forEach((s) => s.remove());
  return copy.textContent.replace(/\\s+/g, ' ').trim();
}`;

test('every quoted text appears once in the page, in its own element', async () => {
  const found = await page.evaluate(([rows, read]) => {
    const text = eval(read);
    const all = text(document.body);
    return rows.map(([sel, t]) => {
      const inPlace = [...document.querySelectorAll(sel)].some((el) => text(el).includes(t));
      return [sel, t, all.split(t).length - 1, inPlace];
    });
  }, [quoted, READ]);
  assert.deepEqual(found, quoted.map(([sel, t]) => [sel, t, 1, true]));
});

test('the digits of the two shortcuts are bold and the command is inline code', async () => {
  const runs = await page.evaluate(() => ({
    bold: [...document.querySelectorAll('#screen-acceleration .instruction-text-area b')].map((b) => b.textContent),
    paragraphs: document.querySelectorAll('#screen-acceleration .instruction-text-area > p').length,
    code: [...document.querySelectorAll('#screen-acceleration code')].map((c) => c.textContent),
  }));
  assert.deepEqual(runs, {
    bold: ['Shortcuts:', '0', '9', 'For Intel Mac Users:', 'Important:'],
    paragraphs: 3,
    code: ['defaults write .GlobalPreferences com.apple.scaling -1'],
  });
});

// Splits a text block at its line breaks; each line is '' (empty), 'none', 'part' or 'whole' by how much of it is bold.
const LINES = `(block) => {
  const lines = [{ all: '', bold: '' }];
  const walk = (node, bold) => {
    for (const child of node.childNodes) {
      if (child.nodeName === 'BR') lines.push({ all: '', bold: '' });
      else if (child.nodeType === Node.TEXT_NODE) {
        lines[lines.length - 1].all += child.textContent;
        if (bold) lines[lines.length - 1].bold += child.textContent;
      } else walk(child, bold || child.nodeName === 'B' || child.nodeName === 'STRONG');
    }
  };
  walk(block, false);
  const squeeze = (s) => s.replace(/\\s+/g, ' ').trim();
  return lines.map(({ all, bold }) => {
    if (squeeze(all) === '') return '';
    if (squeeze(bold) === '') return 'none';
    return squeeze(bold) === squeeze(all) ? 'whole' : 'part';
  });
}`;

// [text block, its lines in order]
const blocks = [
  ['#screen-grip .instruction-text-area', ['none', '', 'none']],
  ['#screen-fulcrum .instruction-text-area', ['none', 'none']],
  // The last line is followed by a break of its own.
  ['#screen-game .instruction-text-area', ['none', 'part', 'none', 'part', '']],
  ['#screen-conclusion .instruction-text-area',
    ['part', 'none', 'whole', 'whole', 'none', 'none', 'none', 'whole', 'none', '', 'part', 'none', 'none', 'part']],
];

test('line breaks and bold runs of the text blocks', async () => {
  const seen = await page.evaluate(([rows, lines]) => {
    const split = eval(lines);
    return rows.map(([sel]) => [sel, split(document.querySelector(sel))]);
  }, [blocks, LINES]);
  assert.deepEqual(seen, blocks);
});

test('the welcome text is two paragraphs: the time budget, then how to leave', async () => {
  const paragraphs = await page.evaluate(() => [...document.querySelectorAll('#screen-welcome .instruction-text-area > p')]
    .map((p) => p.textContent.replace(/\s+/g, ' ').trim()));
  assert.equal(paragraphs.length, 2);
  assert.match(paragraphs[0], /30 minutes.*full hour/);
  assert.match(paragraphs[1], /Alt \+ F4 on Windows.*Cmd \+ Q on macOS/);
});

// [text block, figures and key advice it must state, in this order]
const promises = [
  ['#screen-game .instruction-text-area', ['22 minutes', '15 to 18 minutes', 'press 1', '19 minutes', '15-minute break']],
  ['#screen-conclusion .instruction-text-area', ['2 to 4 steps', '10 to 15', '5 to 10 minutes', 'at least a week', '30 minutes', 'press 1 twice']],
  ['#screen-grip .instruction-text-area', ['RSI', 'A4']],
  ['#screen-fulcrum .instruction-text-area', ['four corners']],
];

test('the figures and keys the texts state, in order', async () => {
  for (const [sel, items] of promises) {
    const text = await page.evaluate(([s, read]) => eval(read)(document.querySelector(s)), [sel, READ]);
    let from = 0;
    for (const item of items) {
      const at = text.indexOf(item, from);
      assert.ok(at >= 0, `${sel}: "${item}" missing or out of order`);
      from = at + item.length;
    }
  }
});

// [picture element, file, alternative text]
const pictures = [
  ['#screen-acceleration .os-column:nth-child(1) img.os-image', 'mac-settings.png', 'Mac Pointer Acceleration'],
  ['#screen-acceleration .os-column:nth-child(2) img.os-image', 'windows-settings.png', 'Windows Pointer Acceleration'],
  ['#screen-acceleration .os-column:nth-child(3) img.os-image', 'intel-mac-settings.png', 'Intel Mac Pointer Acceleration'],
  ['#screen-grip .execution-wrapper > img.fulcrum-image', 'fulcrum.png', 'Fulcrum Grip Illustration'],
  ['#screen-fulcrum .execution-wrapper > img.fulcrum-image', 'fulcrum.png', 'Fulcrum Grip Illustration'],
];

test('pictures by relative name with their alternative texts', async () => {
  const seen = await page.evaluate((rows) => rows.map(([sel]) => {
    const img = document.querySelector(sel);
    return img && [sel, img.getAttribute('src'), img.getAttribute('alt')];
  }), pictures);
  assert.deepEqual(seen, pictures);
});
