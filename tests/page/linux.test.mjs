// What Linux users are told, and only they: where GNOME and KDE Plasma keep pointer acceleration and the
// pointer-speed slider. The page tells from the engine's user agent; the Windows web view's never names Linux.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openPage, USER_AGENTS } from '../lib/chromium.mjs';

const LINUX_ACCELERATION = 'For Linux Users: On GNOME, open Settings, Mouse & Touchpad, and turn Mouse Acceleration off. '
  + 'On KDE Plasma, open System Settings, Mouse, and set the acceleration profile to Flat. Or, from a terminal: '
  + "gsettings set org.gnome.desktop.peripherals.mouse accel-profile 'flat'";
const LINUX_SLIDER = 'On Linux: the slider is Mouse Speed in GNOME Settings, Mouse & Touchpad, and Pointer speed in KDE '
  + 'Plasma System Settings, Mouse.';
const SLIDER_SENTENCE = 'To reach the optimal tracking speed, please adjust your OS sensitivity slider (Tracking speed in Mac '
  + 'or Mouse pointer speed in Windows) to approximately:';

// Everything a test compares, read from the page on the acceleration screen and from two verdicts.
function readScreens(page) {
  return page.evaluate(() => {
    const read = (el) => el.textContent.replace(/\s+/g, ' ').trim();
    const area = document.querySelector('#screen-acceleration .instruction-text-area');
    const paragraphs = [...area.querySelectorAll(':scope > p')];
    showScreen(1);
    const box = (selector) => {
      const { top, bottom, left, right } = document.querySelector(selector).getBoundingClientRect();
      return { top, bottom, left, right };
    };
    const looks = paragraphs.map((p) => {
      const style = getComputedStyle(p);
      return `${style.fontSize} ${style.color} ${style.lineHeight} ${style.textAlign}`;
    });
    const layout = {
      band: box('#screen-acceleration .instructions-wrapper'),
      pictures: box('#os-settings-container'),
      label: box('#accel-label'),
      bar: box('#screen-acceleration .bottom-theme-bar'),
      height: innerHeight,
    };
    showScreen(0);
    const verdict = (pixels) => {
      const div = document.createElement('div');
      div.innerHTML = calibrationVerdict(pixels);
      return { text: read(div), linux: [...div.querySelectorAll('.linux-slider')].map(read) };
    };
    return {
      paragraphs: paragraphs.map(read),
      looks,
      codes: [...area.querySelectorAll('code')].map(read),
      layout,
      body: (() => {
        const copy = document.body.cloneNode(true);
        copy.querySelectorAll('script, style').forEach((el) => el.remove());
        return read(copy);
      })(),
      adjustment: verdict(400),
      optimal: verdict(800),
    };
  });
}

describe('the Linux advice', { timeout: 120000 }, () => {
  let session;
  const seen = {};

  before(async () => {
    session = await startSession();
    for (const [name, userAgent] of Object.entries(USER_AGENTS)) {
      for (const viewport of [{ width: 1280, height: 720 }, { width: 1920, height: 600 }]) {
        const page = await openPage(session.browser, { userAgent, viewport });
        seen[`${name} ${viewport.width}x${viewport.height}`] = { ...(await readScreens(page)), errors: page.errors };
        await page.closeContext();
      }
    }
  });
  after(async () => {
    await session?.close();
  });

  it('on Linux adds one paragraph after the Intel Mac one, in the same style, and the terminal command as code', () => {
    const linux = seen['linux 1280x720'];
    assert.equal(linux.paragraphs.length, 4);
    assert.match(linux.paragraphs[2], /^For Intel Mac Users:/);
    assert.equal(linux.paragraphs[3], LINUX_ACCELERATION);
    assert.equal(new Set(linux.looks).size, 1, `one look for every paragraph: ${linux.looks}`);
    assert.deepEqual(linux.codes, ['defaults write .GlobalPreferences com.apple.scaling -1',
      "gsettings set org.gnome.desktop.peripherals.mouse accel-profile 'flat'"]);
    assert.equal(linux.body.split('For Linux Users:').length - 1, 1, 'said once');
  });

  it('on Linux names the GNOME and KDE sliders after the sentence that names the Mac and Windows ones', () => {
    const { adjustment, optimal } = seen['linux 1280x720'];
    assert.deepEqual(adjustment.linux, [LINUX_SLIDER]);
    const order = [SLIDER_SENTENCE, '200%', 'of its current setting.', LINUX_SLIDER, 'For games that use OS sensitivity:']
      .map((text) => adjustment.text.indexOf(text));
    assert.ok(order.every((at, i) => at >= 0 && (i === 0 || at > order[i - 1])), `in order: ${order}`);
    assert.deepEqual(optimal.linux, [], 'an optimal verdict asks for no change');
  });

  it('on Windows says nothing of Linux anywhere', () => {
    for (const size of ['1280x720', '1920x600']) {
      const windows = seen[`windows ${size}`];
      assert.equal(windows.paragraphs.length, 3);
      assert.doesNotMatch(windows.body, /Linux|GNOME|KDE|gsettings/);
      assert.deepEqual(windows.adjustment.linux, []);
      assert.doesNotMatch(windows.adjustment.text, /Linux/);
    }
  });

  it('keeps the screen\'s frame: the band above the pictures, the label and the bar below, nothing off the window', () => {
    for (const [name, { layout, errors }] of Object.entries(seen)) {
      assert.deepEqual(errors, [], name);
      const { band, pictures, label, bar, height } = layout;
      assert.ok(band.top === 0 && band.bottom <= pictures.top, `${name}: band above the pictures`);
      assert.ok(pictures.bottom <= label.top && label.bottom <= bar.top, `${name}: label below the pictures`);
      assert.equal(Math.round(bar.bottom), height, `${name}: bar at the bottom`);
    }
    // The Windows screen is laid out exactly as before; on Linux only the band grows, by its one paragraph.
    const windows = seen['windows 1280x720'].layout;
    const linux = seen['linux 1280x720'].layout;
    assert.deepEqual(linux.bar, windows.bar);
    assert.ok(linux.band.bottom > windows.band.bottom && linux.band.bottom - windows.band.bottom < 0.06 * windows.height);
  });
});
