// The Markdown link check (tools/check-links.mjs) over a small tree: each kind of reference it reads, a good and a
// broken one, placeholders and generated folders left alone, and every broken one reported at its own line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const CHECK = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tools/check-links.mjs');

// Each line of the fixture is a case; a case that must be reported is reported at its own line.
const README = `# Kelvara

## The first start
[good link](docs/guide.md) and ![good picture](docs/shot.png) and [folder](host/)
[broken link](docs/missing.md)
[good anchor](docs/guide.md#how-to-build-it) and [own anchor](#the-first-start)
[broken anchor](docs/guide.md#nowhere)
[external](https://example.org/notes.md) [mail](mailto:a@example.org) [root](/host/main.cpp)
<img src="docs/gone.png" alt="broken HTML picture">

Code: \`host/main.cpp\`, \`host/main.cpp:12\`, \`tools/dev lint\`, \`tests/*.mjs\`, \`README.md\`.
Broken code: \`host/moved.cpp\`
Broken glob: \`tests/*.cpp\`
Placeholders and generated: \`tests/page/FILE\`, \`host/<name>.cpp\`, \`build/kelvara\`, \`dist/SHA256SUMS\`.
Settings: \`KELVARA_SERVE=build/kelvara-serve\`, \`--out=host/away\`
Prose names host/main.cpp and docs/guide.md, not a folder of ours (lib/x.cpp), nor notes/gone.md

\`\`\`sh
tools/dev test
node tests/missing.test.mjs
\`\`\`

    tools/gone.sh

[ref]: docs/none.md
`;

const GUIDE = `# Guide
## How to build it
See [the top](../README.md#kelvara), [a sibling](shot.png) and guide.md; not [above](../../outside.md).
`;

test('every broken reference is reported with its file and line, and nothing else', () => {
  // The tree in a folder of its own, beside a file that a link out of it would find.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'check-links-'));
  let run;
  try {
    const root = path.join(folder, 'repository');
    fs.mkdirSync(root);
    fs.writeFileSync(path.join(folder, 'outside.md'), '');
    const files = {
      'README.md': README, 'docs/guide.md': GUIDE, 'docs/shot.png': '', 'host/main.cpp': '', 'tests/a.test.mjs': '',
      'tools/dev': '', 'build/notes.md': '[not ours](nowhere.md)',
    };
    for (const [name, text] of Object.entries(files)) {
      fs.mkdirSync(path.join(root, path.dirname(name)), { recursive: true });
      fs.writeFileSync(path.join(root, name), text);
    }
    run = spawnSync(process.execPath, [CHECK, root], { encoding: 'utf8' });
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  assert.equal(run.status, 1);
  assert.deepEqual(run.stderr.trim().split('\n'), [
    'README.md:5: link to docs/missing.md: no such file or folder',
    'README.md:7: link to docs/guide.md#nowhere: docs/guide.md has no heading with that anchor',
    'README.md:9: link to docs/gone.png: no such file or folder',
    'README.md:12: host/moved.cpp: no such file or folder',
    'README.md:13: tests/*.cpp: no file or folder matches',
    'README.md:15: host/away: no such file or folder',
    'README.md:16: notes/gone.md: no such Markdown file of ours',
    'README.md:20: tests/missing.test.mjs: no such file or folder',
    'README.md:23: tools/gone.sh: no such file or folder',
    'README.md:25: link to docs/none.md: no such file or folder',
    'docs/guide.md:3: link to ../../outside.md: outside the repository',
    'check-links: 2 Markdown files, 11 broken',
  ]);
});
