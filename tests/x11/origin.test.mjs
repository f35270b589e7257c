// The program's origin server with a hostile neighbour: another local process that floods, trickles, sends
// garbage and malformed requests. Traffic goes only to the program's own port on 127.0.0.1, bounded in count.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { readFileSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import {
  PROGRAM, startX, makeHome, launchProgram, findWindow, waitForPaint, waitFor, listeningPorts, descriptors,
  settledDescriptors, ownDescriptors, PATIENCE,
} from '../lib/desktop.mjs';

const run = promisify(execFile);
const ORIGIN = 'http://kelvara.localhost';

// Sends `bytes` (a string, a Buffer, or an array of them sent one a second) on a new connection and collects
// what comes back until the server closes it or `timeout` ms pass. Resolves to
// { status, headers, body, closedByServer }.
function exchange(port, bytes, { timeout = 30000 } = {}) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    const chunks = [];
    const pieces = Array.isArray(bytes) ? [...bytes] : [bytes];
    let trickle;
    const finish = (closedByServer) => {
      clearInterval(trickle);
      clearTimeout(timer);
      socket.destroy();
      const data = Buffer.concat(chunks);
      const split = data.indexOf('\r\n\r\n');
      const head = split < 0 ? '' : data.subarray(0, split).toString('latin1');
      const status = Number(/^HTTP\/1\.[01] (\d{3})/.exec(head)?.[1] ?? 0);
      const headers = Object.fromEntries(head.split('\r\n').slice(1).map((line) => {
        const colon = line.indexOf(':');
        return [line.slice(0, colon).toLowerCase(), line.slice(colon + 1).trim()];
      }));
      resolve({ status, headers, body: split < 0 ? Buffer.alloc(0) : data.subarray(split + 4), closedByServer });
    };
    const timer = setTimeout(() => finish(false), timeout);
    socket.on('connect', () => {
      socket.write(pieces.shift());
      if (Array.isArray(bytes)) {
        trickle = setInterval(() => (pieces.length ? socket.write(pieces.shift()) : clearInterval(trickle)), 1000);
      }
    });
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => finish(true));
    // A reset or a broken pipe is the server closing too.
    socket.on('error', () => finish(true));
  });
}

const get = (target, extra = '') => `GET ${target} HTTP/1.1\r\nHost: kelvara.localhost\r\n${extra}\r\n`;

// Opens a connection and resolves once it is established; the caller decides what becomes of it.
function opened(port) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1', () => resolve(socket));
    socket.on('error', reject);
  });
}

function withProgram({ limit } = {}) {
  const state = {};
  before(async () => {
    state.x = await startX({ wm: false });
    state.program = limit
      ? launchProgram(state.x, { program: 'prlimit', args: [`--nofile=${limit}`, PROGRAM] })
      : launchProgram(state.x);
    await findWindow(state.x, state.program.pid, { timeout: 60000 });
    await waitForPaint(state.x);
    [{ port: state.port }] = listeningPorts(state.program.pid);
  });
  after(async () => {
    await state.program?.stop();
    await state.x?.stop();
  });
  return state;
}

describe('the origin server with a descriptor limit of 1,024', { timeout: 300000 }, () => {
  const state = withProgram({ limit: '1024:1024' });

  it('keeps serving the page and a clip after 2,000 connections are opened and abandoned', async () => {
    const { port, program } = state;
    const settled = await settledDescriptors(program.pid);
    const leftOpen = [];
    try {
      // Ten rounds of 200: half closed by the client at once, half left open and never used.
      for (let round = 0; round < 10; round++) {
        const sockets = await Promise.all(Array.from({ length: 200 }, () => opened(port)));
        sockets.forEach((socket, i) => {
          socket.on('error', () => {});
          if (i % 2) leftOpen.push(socket);
          else socket.destroy();
        });
      }
      assert.equal(program.child.exitCode, null, 'the program is still running');
      assert.ok(descriptors(program.pid) < 1024 - 100, 'the program keeps descriptors to spare');

      const page = await exchange(port, get(`${ORIGIN}/`));
      assert.equal(page.status, 200);
      assert.match(page.body.toString(), /<title>/i);
      const clip = await exchange(port, get(`${ORIGIN}/exist.mp4`, 'Range: bytes=0-\r\n'));
      assert.equal(clip.status, 206);
      assert.equal(clip.headers['content-type'], 'video/mp4');
      assert.equal(clip.body.length, Number(clip.headers['content-length']));
    } finally {
      for (const socket of leftOpen) socket.destroy();
    }
    // Every connection the client let go of is closed by the program as well.
    await waitFor(() => ownDescriptors(program.pid) <= settled + 2,
      { timeout: PATIENCE, what: `the program back at ${settled} descriptors (has ${ownDescriptors(program.pid)})` });
  });

  it('answers 500 requests sent at once, every one of them', async () => {
    const answers = await Promise.all(Array.from({ length: 500 }, () => exchange(state.port, get(`${ORIGIN}/`))));
    const sizes = new Set(answers.map(({ body }) => body.length));
    assert.deepEqual(answers.filter(({ status }) => status !== 200).length, 0);
    assert.equal(sizes.size, 1, 'every answer is the whole page');
  });

  it('closes connections that bring no whole request within the idle time', async () => {
    const hello = Buffer.from('160301004a0100004603030000000000000000000000000000000000000000000000000000000000000000'
      + '00000004130113020100001900000014001200000f6b656c766172612e6c6f63616c686f7374', 'hex');
    const cases = [
      { name: 'silent', bytes: Buffer.alloc(0) },
      { name: 'one byte a second', bytes: [...get(`${ORIGIN}/`)] },
      { name: 'garbage without a line end', bytes: 'x'.repeat(200) },
      { name: 'a TLS client hello', bytes: hello },
      { name: 'a request line and no end of its head', bytes: `GET ${ORIGIN}/ HTTP/1.1\r\nHost: kelvara.localhost\r\n` },
    ];
    // Far beyond the few seconds of idle time: this asserts that they are closed, not how fast.
    const results = await Promise.all(cases.map(({ bytes }) => exchange(state.port, bytes, { timeout: 60000 })));
    cases.forEach(({ name }, i) => {
      assert.equal(results[i].closedByServer, true, `${name}: closed by the program`);
      assert.equal(results[i].status, 0, `${name}: nothing answered`);
    });
  });
});

describe('the origin server as a client sends it', { timeout: 180000 }, () => {
  const state = withProgram();

  it('gives the content server the path as sent, dot segments and all', async () => {
    const cases = [
      { target: `${ORIGIN}/a/../exist.mp4`, type: 'text/html' },
      { target: `${ORIGIN}/%2e%2e/exist.mp4`, type: 'text/html' },
      { target: `${ORIGIN}/exist.mp4/..`, type: 'text/html' },
      { target: `${ORIGIN}/./exist.mp4`, type: 'video/mp4' },
      { target: `${ORIGIN}//exist.mp4?x=/../y`, type: 'video/mp4' },
      { target: '/a/../exist.mp4', type: 'text/html' },
    ];
    for (const { target, type } of cases) {
      const answer = await exchange(state.port, get(target));
      assert.deepEqual({ status: answer.status, type: answer.headers['content-type'] }, { status: 200, type }, target);
    }
  });

  it('keeps whatever a client sends off its error stream', async () => {
    const hostile = [
      get(`${ORIGIN}/`, 'Content-Length: -5\r\n'),
      get(`${ORIGIN}/`, 'Content-Length: 18446744073709551616\r\n'),
      get(`${ORIGIN}/`, 'Content-Length: 5\r\nContent-Length: 6\r\n'),
      get(`${ORIGIN}/`, 'Transfer-Encoding: chunked\r\n') + 'zz\r\n',
      get(`${ORIGIN}/`, `X-Long: ${'a'.repeat(70000)}\r\n`),
      get(`${ORIGIN}/`, 'Range: bytes=-0\r\n'),
      get(`${ORIGIN}/\u0000\u00ff`),
      'GET  HTTP/1.1\r\n\r\n',
      'GET http://kelvara.localhost/ HTTP/9.9\r\n\r\n',
      'GET http://[::1/ HTTP/1.1\r\nHost: [\r\n\r\n',
      'CONNECT kelvara.localhost:80 HTTP/1.1\r\n\r\n',
    ];
    await Promise.all(hostile.map((request) => exchange(state.port, Buffer.from(request, 'latin1'))));
    assert.equal((await exchange(state.port, get(`${ORIGIN}/`))).status, 200, 'still answering');
    assert.equal(state.program.stderr(), '');
  });
});

describe('the descriptor limit at start-up', { timeout: 180000 }, () => {
  it('says so on one line and ends with 101 when the system allows too few', async () => {
    const home = makeHome();
    try {
      const result = await run('prlimit', ['--nofile=20:20', PROGRAM], { env: { PATH: process.env.PATH, ...home.env } })
        .then(() => ({ code: 0, stderr: '' }), (error) => ({ code: error.code, stderr: error.stderr }));
      assert.equal(result.code, 101);
      assert.match(result.stderr, /^Failed to setup app: [^\n]*file descriptors[^\n]*\n$/);
    } finally {
      home.remove();
    }
  });

  describe('raises a low limit as far as the system allows', () => {
    const state = withProgram({ limit: '24:4096' });

    it('and shows the page', () => {
      const limits = readFileSync(`/proc/${state.program.pid}/limits`, 'utf8');
      const [, soft] = /Max open files\s+(\d+)\s+(\d+)/.exec(limits);
      assert.ok(Number(soft) > 24, `raised from 24 (now ${soft})`);
    });
  });
});
