// Automation is a test build's business only: the shipped program, started by WebKitWebDriver exactly as the
// automation build is, shows its page but never grants the driver a session; the automation build runs
// only under the driver.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { promisify } from 'node:util';
import {
  AUTOMATION, PRODUCT, startDisplay, startDriver, openSession, programEnvironment, descendants, stopPid, waitFor,
} from './harness.mjs';
import { makeHome, findWindow, waitForPaint, listeningPorts } from '../e2e/harness.mjs';

const run = promisify(execFile);

// Remote ports of the process's established TCP connections.
function connectedPorts(pid) {
  const inodes = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const match = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (match) inodes.add(match[1]);
    } catch {
      // closed while we looked
    }
  }
  const ports = [];
  for (const line of readFileSync(`/proc/${pid}/net/tcp`, 'utf8').split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields.length >= 10 && fields[3] === '01' && inodes.has(fields[9])) {
      ports.push(parseInt(fields[2].split(':')[1], 16));
    }
  }
  return ports;
}

describe('automation', { timeout: 180000 }, () => {
  it('is refused by the shipped program: the driver starts it and connects, but gets no session', async () => {
    const home = makeHome();
    const display = await startDisplay({ backend: 'x11', width: 1024, height: 768, home });
    const { env } = programEnvironment(PRODUCT, home);
    const driver = await startDriver(display, home, env);
    let session;
    let pid;
    try {
      let settled = false;
      session = openSession(driver).then((opened) => { settled = true; return opened; },
        (error) => { settled = true; return error; });

      // The program is up: started by the driver, its window painted.
      pid = await waitFor(() => descendants(driver.pid).find(({ name }) => name === 'kelvara-system')?.pid,
        { timeout: 60000, what: 'the program under the driver' });
      await findWindow(display, pid, { timeout: 60000 });
      await waitForPaint(display);
      // The driver has reached it: connected to a port the program listens on (its inspector socket, opened
      // for the driver's request; nothing the program offers on its own).
      await waitFor(() => {
        const listening = new Set(listeningPorts(pid).map(({ port }) => port));
        return connectedPorts(driver.pid).some((port) => listening.has(port));
      }, { timeout: 30000, what: 'the driver to connect to the program' });

      // The automation build grants a session within a fraction of a second of this point; here the request
      // stays unanswered. Waiting for something not to happen needs a bound: ten times that.
      await new Promise((resolve) => { setTimeout(resolve, 5000); });
      assert.equal(settled, false, 'no session');
      assert.ok(descendants(driver.pid).some((p) => p.pid === pid), 'the program still runs, its page shown');
    } finally {
      await stopPid(pid);
      await driver.stop();
      await display.stop();
      home.remove();
    }
    const outcome = await session;
    assert.ok(!(outcome && typeof outcome.getSession === 'function'), 'no session once the driver is gone');
  });

  it('runs the automation build only under the driver, with --automation', async () => {
    const cases = [[], ['--automation', 'x'], ['--other']];
    for (const args of cases) {
      const result = await run(AUTOMATION, args, { env: { PATH: process.env.PATH } })
        .then(() => ({ code: 0, stderr: '' }), (error) => ({ code: error.code, stderr: error.stderr }));
      assert.equal(result.code, 101, JSON.stringify(args));
      assert.match(result.stderr, /^Failed to setup app: [^\n]+\n$/);
    }
  });
});
