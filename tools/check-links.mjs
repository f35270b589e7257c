// Checks that what our Markdown files point at is in the tree (tools/dev lint); prints each broken one as
// FILE:LINE: WHAT and fails if there is any.
//   node tools/check-links.mjs [FOLDER]   the tree at FOLDER, the repository's own by default
//
// The files: every *.md of ours, anywhere in the tree but the build folders, dist/, node_modules/ and the tests'
// out/ folders.
//
// Links: every link, image and link reference definition, and every src= and href= in the Markdown's HTML, whose
// address has no scheme (http:, mailto:, ...). Its path is read from the Markdown file's folder (from the top when
// it starts with /) and must name a file or folder; a #fragment into a Markdown file, or alone for the file itself,
// must be the anchor of one of its headings (GitHub's: lower case, punctuation dropped, spaces as -).
//
// Paths: every word of the text, of inline code and of code blocks that is a repository path, that is, starts with
// one of the top's folders and a slash (host/, tests/, tools/, docs/, .ci/, ...) or is one of the top's files
// (README.md, CMakeLists.txt, ...). It must name a file or folder; * and ? match within one part of the path, and must
// match at least one. A word is taken without the quotes, brackets and punctuation around it, a leading ./, anything
// up to an = (KELVARA_SERVE=build/..., --out=...) and a :LINE after it. And every other word that names a Markdown
// file (*.md, not in an address with ://) must name one of ours, from the top or from the Markdown file's folder:
// notes of one's own that are not in the repository cannot be read by anyone else. Not checked:
// - the folders a build or a run makes, which a clean clone does not have: build/, build-*/, dist/, node_modules/;
// - placeholders: a part of the path in capitals (tests/page/FILE, tools/media/NAME), or a word with <, >, $, {, }
//   or an ellipsis in it (build/kelvara-system_<version>.deb, tools/media/make-{clips,icons}.mjs).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fromMarkdown } from 'mdast-util-from-markdown';

const ROOT = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..'));
const GENERATED = /^(build|build-.*|dist|node_modules|\.git)$/;
const skippedFolder = (relative) => GENERATED.test(relative) || /^tests\/[^/]+\/out$/.test(relative);

function markdownFiles(folder = '') {
  return fs.readdirSync(path.join(ROOT, folder), { withFileTypes: true }).flatMap((entry) => {
    const relative = path.posix.join(folder, entry.name);
    if (entry.isDirectory()) return skippedFolder(relative) ? [] : markdownFiles(relative);
    return entry.name.endsWith('.md') ? [relative] : [];
  }).sort();
}

const TOP = fs.readdirSync(ROOT, { withFileTypes: true }).filter((entry) => !GENERATED.test(entry.name));
const TOP_FOLDERS = new Set(TOP.filter((entry) => entry.isDirectory()).map((entry) => entry.name));
const TOP_FILES = new Set(TOP.filter((entry) => !entry.isDirectory()).map((entry) => entry.name));

const exists = (relative) => fs.existsSync(path.join(ROOT, relative));

// Whether a path with * and ? in some of its parts matches at least one file or folder.
function globMatches(relative) {
  let found = [''];
  for (const part of relative.split('/').filter(Boolean)) {
    if (!/[*?]/.test(part)) {
      found = found.map((base) => path.posix.join(base, part)).filter(exists);
      continue;
    }
    const pattern = new RegExp(`^${part.replace(/[.+^()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.')}$`);
    found = found.flatMap((base) => {
      const folder = path.join(ROOT, base);
      if (!fs.statSync(folder).isDirectory()) return [];
      return fs.readdirSync(folder).filter((name) => pattern.test(name)).map((name) => path.posix.join(base, name));
    });
  }
  return found.length > 0;
}

// What is wrong with a word of a Markdown file's text or code, or null.
function brokenWord(file, word) {
  let named = word.replace(/^[("'[{]+/, '').replace(/[)"'\]},.;:!?]+$/, '');
  if (named.includes('://')) return null;
  named = named.slice(named.lastIndexOf('=') + 1).replace(/^\.\//, '').replace(/:\d+(-\d+)?$/, '');
  if (named === '' || /[<>${}]|\.\.\.|…/.test(named) || named.split('/').some((part) => /^[A-Z][A-Z0-9_]+$/.test(part))) {
    return null;
  }
  const [first, ...rest] = named.split('/');
  if ((rest.length > 0 && TOP_FOLDERS.has(first)) || (rest.length === 0 && TOP_FILES.has(first))) {
    if (/[*?]/.test(named)) return globMatches(named) ? null : `${named}: no file or folder matches`;
    return exists(named) ? null : `${named}: no such file or folder`;
  }
  if (/\.md$/.test(named) && !/[*?]/.test(named) && !named.startsWith('/') && !exists(named) &&
    !exists(path.posix.join(path.posix.dirname(file), named))) {
    return `${named}: no such Markdown file of ours`;
  }
  return null;
}

// GitHub's anchors of a Markdown file's headings.
const anchorsOf = new Map();
function anchors(relative) {
  if (!anchorsOf.has(relative)) {
    const seen = new Map();
    const found = new Set();
    walk(fromMarkdown(fs.readFileSync(path.join(ROOT, relative), 'utf8')), (node) => {
      if (node.type !== 'heading') return;
      const slug = plainText(node).toLowerCase().replace(/[^\p{L}\p{M}\p{N}\p{Pc} -]/gu, '').replace(/ /g, '-');
      const count = seen.get(slug) ?? 0;
      seen.set(slug, count + 1);
      found.add(count === 0 ? slug : `${slug}-${count}`);
    });
    anchorsOf.set(relative, found);
  }
  return anchorsOf.get(relative);
}

function plainText(node) {
  return 'value' in node ? node.value : (node.children ?? []).map(plainText).join('');
}

function walk(node, visit) {
  visit(node);
  for (const child of node.children ?? []) walk(child, visit);
}

// What is wrong with a link's address in a Markdown file, or null.
function brokenLink(file, address) {
  if (/^[a-z][a-z0-9+.-]*:/i.test(address)) return null;
  const [target, fragment] = decodeURI(address).split('#');
  const relative = target === '' ? file
    : target.startsWith('/') ? target.slice(1) : path.posix.join(path.posix.dirname(file), target);
  if (relative.startsWith('..')) return `link to ${address}: outside the repository`;
  if (!exists(relative)) return `link to ${address}: no such file or folder`;
  if (fragment !== undefined && relative.endsWith('.md') && !anchors(relative).has(fragment)) {
    return `link to ${address}: ${relative} has no heading with that anchor`;
  }
  return null;
}

function check(file) {
  const source = fs.readFileSync(path.join(ROOT, file), 'utf8');
  const problems = [];
  const report = (line, what) => problems.push(`${file}:${line}: ${what}`);
  walk(fromMarkdown(source), (node) => {
    const addresses = node.type === 'link' || node.type === 'image' || node.type === 'definition' ? [node.url]
      : node.type === 'html' ? [...node.value.matchAll(/\b(?:src|href)\s*=\s*"([^"]*)"/g)].map((match) => match[1])
        : [];
    for (const address of addresses) {
      const broken = brokenLink(file, address);
      if (broken) report(node.position.start.line, broken);
    }
    if (node.type !== 'text' && node.type !== 'inlineCode' && node.type !== 'code') return;
    // Each word is reported at its own line; a fenced code block's first line is its fence.
    const first = node.position.start.line +
      (node.type === 'code' && /^\s*(```|~~~)/.test(source.split('\n')[node.position.start.line - 1]) ? 1 : 0);
    node.value.split('\n').forEach((line, index) => {
      for (const word of line.split(/\s+/)) {
        const broken = brokenWord(file, word);
        if (broken) report(first + index, broken);
      }
    });
  });
  return problems;
}

const files = markdownFiles();
const problems = files.flatMap(check);
for (const problem of problems) console.error(problem);
console.error(`check-links: ${files.length} Markdown files, ${problems.length} broken`);
process.exitCode = problems.length > 0 ? 1 : 0;
