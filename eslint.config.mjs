// ESLint over all of our JavaScript (tools/dev lint): ESLint's recommended rules, with each file's globals those of
// where it runs. The page's inline script is read out of its HTML by eslint-plugin-html. A real exception to a
// rule is written where it applies, as `// eslint-disable-next-line RULE -- why`, never switched off here; only the
// page's few are named below, for the page is the product and is changed for nothing.
import fs from 'node:fs';
import js from '@eslint/js';
import * as espree from 'espree';
import html from 'eslint-plugin-html';
import globals from 'globals';

// The program's page: one classic script inside the HTML.
const PAGE = 'page/index.html';
const PAGE_FILE = new URL(PAGE, import.meta.url);

// The names the page's script declares at its top level. They are globals of the page, so the browser code that
// tests and tools hand to it (page.evaluate, executeScript) reads them as such: maglevGame, showScreen, m1, ...
// Only a const cannot be assigned there (a test may wrap one of the page's functions).
function pageGlobals() {
  const script = /<script>([\s\S]*?)<\/script>/.exec(fs.readFileSync(PAGE_FILE, 'utf8'))[1];
  const names = {};
  for (const node of espree.parse(script, { ecmaVersion: 'latest', sourceType: 'script' }).body) {
    if (node.type === 'FunctionDeclaration' || node.type === 'ClassDeclaration') names[node.id.name] = 'writable';
    if (node.type === 'VariableDeclaration') {
      for (const { id } of node.declarations) {
        if (id.type === 'Identifier') names[id.name] = node.kind === 'const' ? 'readonly' : 'writable';
      }
    }
  }
  return names;
}

// What the tests themselves install into the page, on window, for their browser code to reach: the fake clock
// (tests/page/fake-clock.mjs), the game's probes (tests/page/game-helpers.mjs, game-present.test.mjs) and the
// frame pacing record (tests/bench/engine-pacing.mjs).
const installedByTests = { __clock: 'readonly', __probe: 'readonly', __checker: 'readonly', kelvaraPacing: 'readonly' };

export default [
  { ignores: ['build/', 'build-*/', 'dist/', 'tests/**/out/'] },
  js.configs.recommended,
  // Node: the tools and the tests, all ES modules.
  { files: ['**/*.mjs'], languageOptions: { sourceType: 'module', globals: globals.node } },
  // Node files that drive a browser hand it functions (page.evaluate, executeScript, addInitScript) that run in
  // the page: there the browser's globals, the page's own and what the tests install are true.
  {
    files: ['tests/page/**', 'tests/web/**', 'tests/webdriver/**', 'tests/bench/**', 'tests/lib/**', 'tools/media/**',
      'tools/screenshots.mjs', 'tools/page-screenshots.mjs', 'tools/storm.mjs'],
    ignores: ['**/*.js'],
    languageOptions: { globals: { ...globals.browser, ...pageGlobals(), ...installedByTests } },
  },
  // The page (and the pictures' HTML artwork, which has no script).
  {
    files: ['**/*.html'],
    plugins: { html },
    languageOptions: { sourceType: 'script', globals: globals.browser },
  },
  {
    files: [PAGE],
    rules: {
      // playDemoVideo and closeDemoVideo are called from the markup's onclick attributes, which ESLint does not
      // read; animateSquares is requestAnimationFrame's callback and moves the squares one step a frame, whatever
      // the frame's time.
      'no-unused-vars': ['error', {
        varsIgnorePattern: '^(playDemoVideo|closeDemoVideo)$',
        argsIgnorePattern: '^timestamp$',
      }],
    },
  },
  // The clips' scenes, which a browser draws (tools/media/make-clips.mjs loads them as a script).
  { files: ['tools/media/art/clips.js'], languageOptions: { sourceType: 'script', globals: globals.browser } },
  // The web edition's service worker, a classic script.
  // The build puts web/byte-range.js into the worker in place of the line that names it.
  {
    files: ['web/service-worker.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { ...globals.serviceworker, byteRange: 'readonly', ifRangeHolds: 'readonly' },
    },
  },
];
