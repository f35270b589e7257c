// The program's origin server under a burst and a flood from another local process, in the program users
// run (Xvfb, no window manager), started with a descriptor limit of 1,024. Not a test: prints what it saw.
// All traffic goes to the program's own port on 127.0.0.1.
//
//   flock /tmp/kelvara-bench.lock node tests/bench/origin-burst.mjs [parallel, default 500] [flood, default 2000]
//
// Burst: `parallel` requests for the page sent at once, each on its own connection: how many were answered
// whole, how many reset or left unanswered (60 s), and the time to each whole answer. Flood: `flood`
// connections opened in rounds of 200 and abandoned (half closed by the client at once, half left open until
// the end), then a request for the page; the program's descriptors before, at the most and after.
import os from 'node:os';
import { connect } from 'node:net';
import { readdirSync } from 'node:fs';
import { PROGRAM, startX, launchProgram, findWindow, waitForPaint, listeningPorts, waitFor } from '../lib/desktop.mjs';
import { percentile } from '../lib/frames.mjs';

const parallel = Number(process.argv[2] ?? 500);
const flood = Number(process.argv[3] ?? 2000);
const REQUEST = 'GET http://kelvara.localhost/ HTTP/1.1\r\nHost: kelvara.localhost\r\n\r\n';

const descriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

// One request on its own connection: { ms, whole } or { ms, failed: 'reset' | 'unanswered' }.
function request(port, started) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    let data = Buffer.alloc(0);
    const done = (result) => {
      clearTimeout(timer);
      socket.destroy();
      resolve({ ms: performance.now() - started, ...result });
    };
    const timer = setTimeout(() => done({ failed: 'unanswered' }), 60000);
    socket.on('connect', () => socket.write(REQUEST));
    socket.on('data', (chunk) => {
      data = Buffer.concat([data, chunk]);
      const head = data.indexOf('\r\n\r\n');
      const length = Number(/content-length: (\d+)/i.exec(data.subarray(0, Math.max(head, 0)).toString())?.[1]);
      if (head >= 0 && data.length - head - 4 >= length) done({ whole: true });
    });
    socket.on('error', () => done({ failed: 'reset' }));
    socket.on('end', () => done({ failed: 'unanswered' }));
  });
}

const x = await startX({ wm: false, width: 1280, height: 800 });
const program = launchProgram(x, { program: 'prlimit', args: ['--nofile=1024:1024', PROGRAM] });
try {
  await findWindow(x, program.pid, { timeout: 60000 });
  await waitForPaint(x);
  const [{ port }] = listeningPorts(program.pid);
  // WebKit's memory monitor opens its seven /proc and cgroup files a few seconds after start-up.
  await new Promise((resolve) => { setTimeout(resolve, 8000); });
  console.log(`${PROGRAM}, load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);

  const started = performance.now();
  const results = await Promise.all(Array.from({ length: parallel }, () => request(port, started)));
  const whole = results.filter((r) => r.whole).map((r) => r.ms).sort((a, b) => a - b);
  const failed = (why) => results.filter((r) => r.failed === why).length;
  console.log(`burst of ${parallel}: ${whole.length} answered whole, ${failed('reset')} reset, `
    + `${failed('unanswered')} unanswered; time to a whole answer median ${percentile(whole, 0.5)?.toFixed(0)} ms, `
    + `p95 ${percentile(whole, 0.95)?.toFixed(0)} ms, max ${whole.at(-1)?.toFixed(0)} ms`);

  const before = descriptors(program.pid);
  let most = before;
  const leftOpen = [];
  for (let round = 0; round < flood / 200; round++) {
    const sockets = await Promise.all(Array.from({ length: 200 }, () => new Promise((resolve) => {
      const socket = connect(port, '127.0.0.1', () => resolve(socket));
      socket.on('error', () => resolve(socket));
    })));
    sockets.forEach((socket, i) => (i % 2 ? leftOpen.push(socket) : socket.destroy()));
    most = Math.max(most, descriptors(program.pid));
  }
  const answer = await request(port, performance.now());
  leftOpen.forEach((socket) => socket.destroy());
  const after = await waitFor(() => {
    const now = descriptors(program.pid);
    return now <= before + 2 && now;
  }, { timeout: 30000, what: 'the descriptors to come back' }).catch(() => descriptors(program.pid));
  console.log(`flood of ${flood}: descriptors ${before} before, at most ${most}, ${after} after; the page then `
    + `${answer.whole ? `answered in ${answer.ms.toFixed(0)} ms` : answer.failed}; program `
    + `${program.child.exitCode === null ? 'running' : `ended with ${program.child.exitCode}`}`);
} finally {
  await program.stop();
  await x.stop();
}
