// Automation is a test build's business only: the shipped program, started by WebKitWebDriver exactly as the
// automation build is, shows its page but never grants the driver a session; the automation build runs
// only under the driver.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import {
  AUTOMATION, PRODUCT, startDisplay, startDriver, openSession, programEnvironment, descendants, stopPid, waitFor,
} from '../lib/webdriver.mjs';
import {
  makeHome, findWindow, waitForPaint, listeningPorts, tcpSockets, processTable, pressUntilChanged,
} from '../lib/desktop.mjs';

const run = promisify(execFile);

// How many bytes the kernel has taken in on the connection from local port `port` to `remotePort`: ss reads
// the socket's own count (tcp_info), which says nothing of what the process at this end has read of them.
async function bytesReceived(port, remotePort) {
  const { stdout } = await run('ss', ['-tinH', 'state', 'established', `( sport = :${port} and dport = :${remotePort} )`]);
  return Number(/bytes_received:(\d+)/.exec(stdout)?.[1] ?? 0);
}

describe('automation', { timeout: 180000 }, () => {
  it('is refused by the shipped program: the driver starts it and connects, but gets no session', async () => {
    const home = makeHome();
    const display = await startDisplay({ backend: 'x11', width: 1024, height: 768, home });
    const { env } = programEnvironment(PRODUCT, home);
    const driver = await startDriver(display, home, env, { profile: true });
    let session;
    let pid;
    try {
      let settled = false;
      session = openSession(driver).then((opened) => { settled = true; return opened; },
        (error) => { settled = true; return error; });

      // The program is up: started by the driver, its window painted.
      pid = await waitFor(() => descendants(driver.pid).find(({ name }) => name === 'kelvara-system')?.pid,
        { timeout: 60000, what: 'the program under the driver' });
      // The driver's own child is the program, not a script around it: whatever process the driver ends when
      // it gives up is the program itself, and nothing is left running.
      assert.equal(processTable().get(pid)?.parent, driver.pid);
      await findWindow(display, pid, { timeout: 60000 });
      const painted = await waitForPaint(display);
      // The driver has reached it: connected to a port the program listens on (its inspector socket, opened
      // for the driver's request; nothing the program offers on its own).
      const connection = await waitFor(() => {
        const listening = new Set(listeningPorts(pid).map(({ port }) => port));
        return tcpSockets(driver.pid, '01').find(({ remotePort }) => listening.has(remotePort));
      }, { timeout: 30000, what: 'the driver to connect to the program' });

      // The driver asks for its session as soon as it is connected, and WebKit's inspector server in the
      // program answers that request at once, granted or not. Granting it, the automation build then sends
      // the driver the session's target a turn of its main loop later; this program sends nothing more.
      const answer = await waitFor(() => bytesReceived(connection.port, connection.remotePort),
        { timeout: 60000, what: 'the program to answer the driver\'s request' });
      // A key's effect on the screen takes the program's loop many turns past that: key 2 moves the page to
      // its next screen, from the X server through the program to the web process and back to the window.
      await pressUntilChanged(display, '2', painted);
      assert.equal(await bytesReceived(connection.port, connection.remotePort), answer,
        'nothing sent to the driver after the answer to its request');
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
