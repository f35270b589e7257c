// The zip's THIRD-PARTY-NOTICES.txt against what the zip carries: every library the link map says went into
// kelvara-system.exe and every DLL beside it has its notice there (host/windows/linked-notices.txt says which),
// and there is no notice of anything it does not carry. The installer installs the same files
// (tests/windows/install.test.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { ROOT } from '../lib/desktop.mjs';
import { linkedFiles, readTable, uncovered } from '../lib/notices.mjs';

const MAP = process.env.KELVARA_LINK_MAP;
const ZIP = process.env.KELVARA_WINDOWS_ZIP;
// The whole folder is run by the program's test too, which has neither.
const skip = !(MAP && ZIP) && 'no link map and zip given (the windows-notices test gives them)';
const NOTICES = 'THIRD-PARTY-NOTICES.txt';

// The notices by title, each with its text: a heading is a rule, the title, a line or two on where it is, a rule.
function notices(text) {
  const parts = text.split(/^={79}\r\n/m);
  const found = new Map();
  for (let i = 1; i + 1 < parts.length; i += 2) found.set(parts[i].split('\r\n')[0], parts[i + 1]);
  return found;
}

let files, table, text;
if (!skip) {
  const inZip = execFileSync('unzip', ['-Z1', ZIP], { encoding: 'utf8' }).split('\n').filter(Boolean);
  files = new Set([...linkedFiles(readFileSync(MAP, 'utf8')), ...inZip.filter((name) => /\.dll$/i.test(name))]);
  table = readTable(readFileSync(path.join(ROOT, 'host/windows/linked-notices.txt'), 'utf8'));
  text = execFileSync('unzip', ['-p', ZIP, NOTICES], { encoding: 'utf8' });
}

test('every library linked into the program and every DLL beside it has its notice', { skip }, () => {
  // The map read at all: our own library, the decoder and the runtime are always linked in.
  for (const known of ['libkelvara_content.a', 'libbrotlidec-static.a', 'libmingw32.a', 'WebView2Loader.dll']) {
    assert.ok(files.has(known), `${known} among ${[...files].join(' ')}`);
  }
  assert.deepEqual(uncovered(files, table, notices(text)), []);
});

test('has a notice only for what the zip carries, each with its licence text, in Notepad\'s form', { skip }, () => {
  const used = new Set([...files].map((file) => table.find(({ match }) => match.test(file))?.notice));
  const found = notices(text);
  assert.deepEqual([...found.keys()].filter((title) => !used.has(title)), [], 'notices of nothing carried');
  for (const [title, body] of found) assert.ok(body.trim().length > 200, `${title} has its licence text`);
  assert.ok(text.startsWith('\ufeff'), 'a byte-order mark');
  assert.equal(text.split('\n').length, text.split('\r\n').length, 'Windows line ends throughout');
});

// The check above against faults it is there to find, on the real map and notices.
const faults = [
  { fault: 'a library the table does not know',
    map: 'Archive member included to satisfy reference by file (symbol)\n\nlibextra.a(extra.o)           x.obj (f)\n',
    expected: ['libextra.a: no row in the table'] },
  { fault: 'a DLL shipped without a row', dll: 'Extra.dll', expected: ['Extra.dll: no row in the table'] },
  { fault: 'a notice missing from the file', drop: 'Brotli',
    expected: ['libbrotlicommon-static.a: no notice "Brotli"', 'libbrotlidec-static.a: no notice "Brotli"'] },
];
for (const { fault, map = '', dll, drop, expected } of faults) {
  test(`the check names ${fault}`, { skip }, () => {
    const withFault = new Set([...files, ...linkedFiles(map), ...(dll ? [dll] : [])]);
    const found = notices(text);
    found.delete(drop);
    assert.deepEqual(uncovered(withFault, table, found), expected);
  });
}
