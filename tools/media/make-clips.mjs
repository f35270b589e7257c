// Renders the demonstration clips from the scenes in art/clips.js and encodes them to page/*.mp4.
//
//   node tools/media/make-clips.mjs [name...]            final clips (lossless master, two-pass H.264, remux)
//   node tools/media/make-clips.mjs --preview [name...]  quick quarter-size clips in the temp folder
//   node tools/media/make-clips.mjs --stills DIR name t1,t2,...   single frames as PNG, to look at
//
// Each frame leaves the browser as a PNG posted to a loopback server (a screenshot is slower, and raw
// pixels are far slower still: Chromium uploads a large request body at a crawl) and goes straight
// into ffmpeg's standard input.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from './lib/browser.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '../..');
const FPS = 30;
const THREADS = process.env.MEDIA_THREADS ?? '2';

export const CLIP_NAMES = ['exist', 'auto-exist', 'game-play', 'desktop-smooth'];

// WebKitGTK's player (2.50 with GStreamer 1.22) deadlocks when a clip of more than 2 MiB, answered whole, is
// paused or unloaded while its download still waits on the player: the page freezes for good at the click
// that closes the overlay. So every clip stays well under 2 MiB, whatever its catalogue figure.
export const CLIP_BYTES_LIMIT = 2000000;

function run(cmd, args, { input } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { stdio: [input ? 'pipe' : 'ignore', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${cmd} ${args.join(' ')} failed (${code}):\n${err}`))));
    if (input) input(child);
  });
}

// A loopback server that serves the scene page and hands each posted frame to the current sink.
async function startFrameServer() {
  const script = fs.readFileSync(path.join(HERE, 'art/clips.js'), 'utf8');
  const page = `<!doctype html><html><head><meta charset="utf-8"><style>html,body{margin:0;background:#000}</style></head>
<body><canvas id="c"></canvas><script>${script}</script></body></html>`;
  let sink = null;
  const server = http.createServer((req, res) => {
    if (req.method === 'GET') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(page);
      return;
    }
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const frame = Buffer.concat(chunks);
      sink(frame).then(() => res.end('ok'), (e) => { res.statusCode = 500; res.end(String(e)); });
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    setSink(fn) { sink = fn; },
    close: () => new Promise((r) => server.close(r)),
  };
}

// Draws frames [0, count) of a clip at the given scale and posts each one to the server.
async function renderFrames(page, name, scale, count) {
  await page.evaluate(async ({ name, scale, count, fps }) => {
    await document.fonts.load('30px Inter');
    await document.fonts.load('bold 20px Inter');
    const { width, height } = window.KELVARA_SIZE;
    const canvas = document.getElementById('c');
    canvas.width = Math.round(width * scale);
    canvas.height = Math.round(height * scale);
    const ctx = canvas.getContext('2d', { alpha: false });
    const scene = window.KELVARA_CLIPS[name].create();
    for (let i = 0; i < count; i++) {
      ctx.setTransform(scale, 0, 0, scale, 0, 0);
      scene.draw(ctx, i / fps);
      const png = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      const res = await fetch('/frame', { method: 'POST', body: png });
      if (!res.ok) throw new Error(await res.text());
    }
  }, { name, scale, count, fps: FPS });
}

function ffmpegSink(args) {
  let child;
  const done = run('ffmpeg', args, { input: (c) => { child = c; } });
  const write = (frame) => new Promise((resolve, reject) => {
    child.stdin.write(frame, (e) => (e ? reject(e) : resolve()));
  });
  const end = async () => {
    child.stdin.end();
    await done;
  };
  return { write, end };
}

const TO_YUV = 'scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,format=yuv420p';
const COLOUR_TAGS = ['-colorspace', 'bt709', '-color_primaries', 'bt709', '-color_trc', 'bt709', '-color_range', 'tv'];

async function renderTo(server, page, name, scale, outArgs) {
  const info = await page.evaluate((n) => ({ ...window.KELVARA_CLIPS[n], create: null }), name);
  const count = Math.ceil(info.duration * FPS - 1e-9);
  const sink = ffmpegSink(['-hide_banner', '-loglevel', 'error', '-y', '-f', 'png_pipe',
    '-framerate', String(FPS), '-i', 'pipe:0', ...outArgs]);
  let written = 0;
  const started = Date.now();
  server.setSink(async (frame) => {
    await sink.write(frame);
    written += 1;
    if (written % 150 === 0 || written === count) {
      const rate = written / ((Date.now() - started) / 1000);
      process.stderr.write(`  ${name}: frame ${written}/${count}, ${rate.toFixed(1)} frames/s\n`);
    }
  });
  await renderFrames(page, name, scale, count);
  await sink.end();
  return info;
}

async function makeClip(server, page, name, tmp) {
  const master = path.join(tmp, `${name}-master.mp4`);
  const encoded = path.join(tmp, `${name}-encoded.mp4`);
  const passlog = path.join(tmp, `${name}-pass`);
  const info = await renderTo(server, page, name, 1, ['-vf', TO_YUV, '-c:v', 'libx264', '-preset', 'ultrafast',
    '-qp', '0', '-threads', THREADS, '-video_track_timescale', '3000', '-an', master]);
  // Two passes come near the catalogue's size (a constant quality alone falls far short on these flat
  // scenes). Where the encode comes out too large, the rate is lowered and the passes run again. The
  // flattest scenes stay well below their figure even at the full rate: they hold no more detail.
  const out = path.join(ROOT, 'page', `${name}.mp4`);
  const trim = `setts=pts=PTS:dts=DTS:duration='if(eq(NEXT_PTS,NOPTS),${info.duration}/TB-PTS,DURATION)'`;
  const bytes = Math.min(info.bytes, CLIP_BYTES_LIMIT);
  let factor = 0.97;
  for (let attempt = 0; ; attempt++) {
    const kbps = Math.round((bytes * 8 * factor) / info.duration / 1000);
    const common = ['-hide_banner', '-loglevel', 'error', '-y', '-i', master, '-c:v', 'libx264', '-preset', 'medium',
      '-profile:v', 'high', '-bf', '0', '-g', '60', '-b:v', `${kbps}k`, '-threads', THREADS, '-passlogfile', passlog,
      ...COLOUR_TAGS, '-an'];
    await run('ffmpeg', [...common, '-pass', '1', '-f', 'null', '-']);
    await run('ffmpeg', [...common, '-pass', '2', '-video_track_timescale', '3000', '-map_metadata', '-1',
      '-fflags', '+bitexact', '-flags:v', '+bitexact', encoded]);
    // Stream copy: cut the last frame's display time so the clip lasts exactly its duration, add the
    // timecode track where the catalogue has one, and put the movie header in front of the media data.
    await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-i', encoded, '-map', '0:v', '-c', 'copy',
      '-bsf:v', trim, ...(info.timecode ? ['-timecode', '00:00:00:00'] : []), '-video_track_timescale', '3000',
      '-map_metadata', '-1', '-fflags', '+bitexact', '-movflags', '+faststart', out]);
    const size = fs.statSync(out).size;
    if (size <= bytes) {
      console.log(`  ${name}: ${size} bytes at ${kbps} kb/s (catalogue: ${info.bytes}, aim: ${bytes})`);
      break;
    }
    if (attempt === 5) throw new Error(`${name}: ${size} bytes, cannot get under ${bytes}`);
    factor *= (bytes / size) * 0.97;
  }
  if (process.env.MEDIA_KEEP) {
    for (const f of [master, encoded]) fs.copyFileSync(f, path.join(process.env.MEDIA_KEEP, path.basename(f)));
  }
  for (const f of [master, encoded]) fs.rmSync(f, { force: true });
  return out;
}

export async function makeClips(browser, names = CLIP_NAMES, { preview = false } = {}) {
  const server = await startFrameServer();
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-clips-'));
  const outDir = path.join(os.tmpdir(), 'kelvara-preview');
  try {
    await page.goto(server.url);
    for (const name of names) {
      const started = Date.now();
      if (preview) {
        fs.mkdirSync(outDir, { recursive: true });
        await renderTo(server, page, name, 0.25, ['-vf', 'format=yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast',
          '-crf', '28', '-threads', THREADS, '-an', path.join(outDir, `${name}.mp4`)]);
      } else {
        await makeClip(server, page, name, tmp);
      }
      console.log(`${name}: ${((Date.now() - started) / 1000).toFixed(1)} s`);
    }
  } finally {
    await page.close();
    await server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

// Single frames as PNG files, for looking at a scene without encoding anything.
export async function makeStills(browser, dir, name, times) {
  const server = await startFrameServer();
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  try {
    await page.goto(server.url);
    fs.mkdirSync(dir, { recursive: true });
    const urls = await page.evaluate(async ({ name, times }) => {
      await document.fonts.load('30px Inter');
      const canvas = document.getElementById('c');
      canvas.width = window.KELVARA_SIZE.width;
      canvas.height = window.KELVARA_SIZE.height;
      const ctx = canvas.getContext('2d', { alpha: false });
      const scene = window.KELVARA_CLIPS[name].create();
      const out = [];
      for (const t of times) {
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        scene.draw(ctx, t);
        out.push(canvas.toDataURL('image/png'));
      }
      return out;
    }, { name, times });
    urls.forEach((u, i) => {
      const file = path.join(dir, `${name}-${times[i].toFixed(2)}.png`);
      fs.writeFileSync(file, Buffer.from(u.split(',')[1], 'base64'));
    });
  } finally {
    await page.close();
    await server.close();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const browser = await launch();
  try {
    if (args[0] === '--stills') {
      await makeStills(browser, args[1], args[2], args[3].split(',').map(Number));
    } else if (args[0] === '--preview') {
      await makeClips(browser, args.length > 1 ? args.slice(1) : CLIP_NAMES, { preview: true });
    } else {
      await makeClips(browser, args.length ? args : CLIP_NAMES);
    }
  } finally {
    await browser.close();
  }
}
