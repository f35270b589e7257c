// Serves the page the way the program does: Chromium talks to the program's own origin server
// (build/kelvara-serve) as its HTTP proxy, so every file comes out of the packed content table.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const ORIGIN = 'http://kelvara.localhost';
const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SERVE = process.env.KELVARA_SERVE ?? path.join(ROOT, 'build/kelvara-serve');

// Starts the origin server; resolves to { port, stop() } once it prints "PORT <n>".
export function startServer() {
  const child = spawn(SERVE, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  child.unref();
  const stop = () => {
    if (child.exitCode === null) child.kill('SIGTERM');
  };
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`kelvara-serve exited with ${code} before it listened`)));
    createInterface({ input: child.stdout }).once('line', (line) => {
      const match = /^PORT (\d+)$/.exec(line);
      if (match) resolve({ port: Number(match[1]), stop });
      else reject(new Error(`unexpected first line from kelvara-serve: ${line}`));
    });
  });
}

// Debian's Chromium, and what every test starts it with: no sandbox, no GPU, nothing of its own on the network.
export const CHROMIUM = '/usr/bin/chromium';
export const CHROMIUM_FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--disable-quic', '--disable-dev-shm-usage',
];

export async function launchBrowser(port, extraArgs = []) {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      ...CHROMIUM_FLAGS,
      '--force-color-profile=srgb', '--hide-scrollbars',
      `--proxy-server=http://127.0.0.1:${port}`, '--proxy-bypass-list=<-loopback>',
      ...extraArgs,
    ],
  });
}

// One server and one browser for a whole test file: call in a top-level `before`, close in `after`.
export async function startSession(extraArgs) {
  const server = await startServer();
  const browser = await launchBrowser(server.port, extraArgs);
  return {
    server,
    browser,
    async close() {
      await browser.close().catch(() => {});
      server.stop();
    },
  };
}

// The engines' user agents as the page sees them: the Windows program's web view (the page's first target, and
// what these tests see unless told otherwise) and a Chromium on Linux (the Linux program's WebKitGTK names
// Linux the same way).
export const USER_AGENTS = {
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36',
};

// Opens the page in a fresh context. Options: viewport ({width, height}), deviceScaleFactor, userAgent,
// fakeClock (true: playwright's clock installed before the page loads and paused at 1000 ms),
// initScript (a function or source run before the page's own script).
// Page errors are collected in page.errors so a test can assert there were none.
export async function openPage(browser, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1280, height: 720 },
    deviceScaleFactor: options.deviceScaleFactor ?? 1,
    userAgent: options.userAgent ?? USER_AGENTS.windows,
  });
  if (options.initScript) await context.addInitScript(options.initScript);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error));
  if (options.fakeClock) {
    // The clock runs in the blank page from install on; pausing at 0 fails ("Cannot fast-forward to the
    // past") once a millisecond has gone by, which a busy machine makes likely. Pause a little ahead instead.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.goto(`${ORIGIN}/`);
  page.closeContext = () => context.close();
  return page;
}

// Resizes the page's viewport and returns once the page has handled the resize event for the new size.
// setViewportSize returns before that event, and page.waitForFunction cannot wait for it on a page whose
// timers and animation frames are faked: its polling is scheduled through the page's own (faked) calls,
// so a first check made too early never runs again. The page resolves a promise from the event instead.
export async function resizeViewport(page, size) {
  const changes = await page.evaluate(({ width, height }) => {
    if (window.innerWidth === width && window.innerHeight === height) return false;
    window.__resized = new Promise((resolve) => {
      const seen = () => {
        if (window.innerWidth !== width || window.innerHeight !== height) return;
        window.removeEventListener('resize', seen);
        resolve();
      };
      window.addEventListener('resize', seen);
    });
    return true;
  }, size);
  await page.setViewportSize(size);
  if (changes) await page.evaluate(() => window.__resized);
}
