// The four demonstration clips as scenes drawn on a 1920 x 1080 canvas. Every frame is a pure function
// of the clip time t (seconds): layouts come from seeded pseudo-random numbers, and anything that the
// program advances per animation frame (moving squares, sparks, reaction texts) is stepped at 60 frames
// per second from the scene's start. Runs in the browser; the scripts in tools/media render it.
(() => {
  'use strict';
  const W = 1920;
  const H = 1080;
  const STEP = 1 / 60; // one animation frame of the program's page

  // ---------- numbers ----------

  function mulberry32(seed) {
    let a = seed >>> 0;
    return () => {
      a = (a + 0x6d2b79f5) >>> 0;
      let t = a;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));
  const lerp = (a, b, u) => a + (b - a) * u;

  // ---------- pointer paths ----------
  // A path is a chain of segments, each a function of time that starts where the previous one ended and
  // with its velocity, so the pointer never jumps or jerks. Moves follow the minimum-jerk profile of a
  // relaxed hand (quintic Hermite between positions and velocities) and bow a little to one side; rests
  // keep a faint drift; circles wander slightly in radius. A small tremor lies over everything.

  function hermite5(p0, v0, p1, v1, T, u) {
    const u3 = u * u * u;
    const u4 = u3 * u;
    const u5 = u4 * u;
    const h0 = 1 - 10 * u3 + 15 * u4 - 6 * u5;
    const h1 = u - 6 * u3 + 8 * u4 - 3 * u5;
    const h4 = -4 * u3 + 7 * u4 - 3 * u5;
    const h5 = 10 * u3 - 15 * u4 + 6 * u5;
    return {
      x: h0 * p0.x + h1 * T * v0.x + h4 * T * v1.x + h5 * p1.x,
      y: h0 * p0.y + h1 * T * v0.y + h4 * T * v1.y + h5 * p1.y,
    };
  }

  class Path {
    constructor(start, seed) {
      this.segments = [];
      this.t = 0;
      this.pos = { ...start };
      this.vel = { x: 0, y: 0 };
      this.rand = mulberry32(seed);
      this.phase = [0, 1, 2, 3, 4, 5].map(() => this.rand() * Math.PI * 2);
    }

    push(duration, fn) {
      const t0 = this.t;
      this.segments.push({ t0, t1: t0 + duration, fn });
      this.t += duration;
      const end = fn(duration);
      const before = fn(duration - 1e-3);
      this.pos = end;
      this.vel = { x: (end.x - before.x) / 1e-3, y: (end.y - before.y) / 1e-3 };
      return this;
    }

    // Rest in place, drifting by at most a pixel or two.
    hold(duration) {
      const p = { ...this.pos };
      const v = { ...this.vel };
      const a = this.phase[0];
      // Any speed left over from the last segment dies away within a fifth of a second.
      return this.push(duration, (s) => {
        const k = 0.2 * (1 - Math.exp(-s / 0.2));
        const drift = Math.min(1, s / 0.6);
        return {
          x: p.x + v.x * k + drift * 1.2 * Math.sin(s * 1.3 + a),
          y: p.y + v.y * k + drift * 0.9 * Math.sin(s * 1.1 + a * 1.7),
        };
      });
    }

    // Move to a point (or a moving point: a function of time) and arrive with the given velocity.
    move(to, duration, { bend = null, arriveVel = { x: 0, y: 0 } } = {}) {
      const p0 = { ...this.pos };
      const v0 = { ...this.vel };
      const t0 = this.t;
      const target = typeof to === 'function' ? to(t0 + duration) : to;
      const dx = target.x - p0.x;
      const dy = target.y - p0.y;
      const dist = Math.hypot(dx, dy) || 1;
      const b = bend ?? (this.rand() < 0.5 ? -1 : 1) * (0.05 + this.rand() * 0.07);
      return this.push(duration, (s) => {
        const u = clamp(s / duration, 0, 1);
        const q = hermite5(p0, v0, target, arriveVel, duration, u);
        const bump = 16 * u * u * (1 - u) * (1 - u) * b * dist;
        return { x: q.x - (dy / dist) * bump, y: q.y + (dx / dist) * bump };
      });
    }

    // Circle round a centre, starting at the angle where the pointer stands, at least the given number
    // of turns and then on until the pointer heads for `towards`: where a hand leaves a circle for a target.
    circle(centre, radius, turns, period, towards) {
      const start = Math.atan2(this.pos.y - centre.y, this.pos.x - centre.x);
      // Moving clockwise on screen the heading at angle a is (-sin a, cos a); find the angle at which
      // it points from the pointer straight at the target.
      let end = Math.atan2(-(towards.x - centre.x), towards.y - centre.y);
      for (let i = 0; i < 8; i++) {
        const px = centre.x + Math.cos(end) * radius * 1.04;
        const py = centre.y + Math.sin(end) * radius;
        end = Math.atan2(-(towards.x - px), towards.y - py);
      }
      const extra = (((end - start) % (Math.PI * 2)) + Math.PI * 2) % (Math.PI * 2);
      const sweep = turns * Math.PI * 2 + extra;
      const duration = (sweep / (Math.PI * 2)) * period;
      const a = this.phase[1];
      // Over the last half turn the hand slows to 40 % of its speed, as it does when it is about to
      // leave the circle for a target it means to stop in.
      const slow = 1 - Math.min(0.5, 0.5 * (sweep / (Math.PI * 2))) / (sweep / (Math.PI * 2));
      const keep = 0.4;
      const warp = (u) => (u <= slow ? u
        : u - (1 - keep) * (u - slow) ** 3 / (3 * (1 - slow) ** 2));
      const total = warp(1);
      return this.push(duration * (1 + (1 - total)), (s) => {
        const th = start + sweep * (warp(clamp(s / (duration * (1 + (1 - total))), 0, 1)) / total);
        const r = radius + 6 * Math.sin(th * 2 + a) + 3 * Math.sin(th * 3 + a * 2);
        return { x: centre.x + Math.cos(th) * r * 1.04, y: centre.y + Math.sin(th) * r };
      });
    }

    // The point on a circle round centre at the angle of the current position: where circling begins.
    onCircle(centre, radius, angle) {
      return { x: centre.x + Math.cos(angle) * radius * 1.04, y: centre.y + Math.sin(angle) * radius };
    }

    follow(fn, duration) {
      const t0 = this.t;
      return this.push(duration, (s) => fn(t0 + s));
    }

    // Tangent velocity of a circle started at angle with the given period, for a smooth entry.
    static circleVel(radius, angle, period, direction = 1) {
      const w = (direction * Math.PI * 2) / period;
      return { x: -Math.sin(angle) * radius * 1.04 * w, y: Math.cos(angle) * radius * w };
    }

    at(t) {
      let seg = this.segments[this.segments.length - 1];
      for (const s of this.segments) {
        if (t < s.t1) {
          seg = s;
          break;
        }
      }
      const p = seg.fn(clamp(t - seg.t0, 0, seg.t1 - seg.t0));
      const [a, b, c, d] = this.phase.slice(2);
      return {
        x: p.x + 0.45 * Math.sin(t * 9.1 + a) + 0.3 * Math.sin(t * 14.3 + b),
        y: p.y + 0.45 * Math.sin(t * 8.3 + c) + 0.3 * Math.sin(t * 12.7 + d),
      };
    }
  }

  function roundedRect(ctx, x, y, w, h, r) {
    ctx.beginPath();
    ctx.moveTo(x + r, y);
    ctx.arcTo(x + w, y, x + w, y + h, r);
    ctx.arcTo(x + w, y + h, x, y + h, r);
    ctx.arcTo(x, y + h, x, y, r);
    ctx.arcTo(x, y, x + w, y, r);
    ctx.closePath();
  }

  // ---------- the square field of the Exist and Auto-Exist screens ----------

  const BLUE = '#6887a1';
  const VH = 11; // the field stands for a window 1100 px high and 1920 px wide
  const VW = 19.2;

  function squareField() {
    const sq = 7.15 * VH;
    const radius = 1.34 * VH;
    const gap = 4 * VW;
    const rowWidth = 4 * sq + 3 * gap;
    const rowLeft = W / 2 - rowWidth / 2;
    const rowTop = H * 0.15;
    const fixed = [0, 1, 2, 3].map((i) => ({ x: rowLeft + i * (sq + gap), y: rowTop }));
    const circle = { x: W / 2, y: H / 2, r: 8 * VH };

    // The two drifting squares, stepped exactly as the page steps them.
    const leftBoundary = W / 2 + W * 0.15;
    const rightAreaWidth = W - leftBoundary;
    const m = [
      { x: leftBoundary + rightAreaWidth * 0.2, y: H * 0.3, vx: W * 0.003, vy: H * 0.003 },
      { x: leftBoundary + rightAreaWidth * 0.6, y: H * 0.6, vx: W * -0.002, vy: H * 0.004 },
    ];
    const track = [[], []];
    for (let n = 0; n < 60 * 40; n++) {
      m.forEach((s, i) => track[i].push({ x: s.x, y: s.y }));
      for (const s of m) {
        s.x += s.vx;
        s.y += s.vy;
      }
      for (const s of m) {
        if (s.x <= leftBoundary) {
          s.x = leftBoundary;
          s.vx = Math.abs(s.vx);
        } else if (s.x + sq >= W) {
          s.x = W - sq;
          s.vx = -Math.abs(s.vx);
        }
        if (s.y <= 0) {
          s.y = 0;
          s.vy = Math.abs(s.vy);
        } else if (s.y + sq >= H) {
          s.y = H - sq;
          s.vy = -Math.abs(s.vy);
        }
      }
    }
    // Where moving square i stands at time t (the page moves it once per animation frame).
    const moving = (i, t) => track[i][clamp(Math.floor(t / STEP), 0, track[i].length - 1)];
    // Its centre as a steady hand follows it: a short, smooth average over the recent past.
    const followed = (i, t) => {
      let sx = 0;
      let sy = 0;
      let sw = 0;
      for (let k = 0; k < 24; k++) {
        const lag = k * 0.01;
        const w = Math.exp(-lag / 0.05);
        const tt = Math.max(0, t - lag);
        const n = tt / STEP;
        const a = track[i][clamp(Math.floor(n), 0, track[i].length - 1)];
        const b = track[i][clamp(Math.floor(n) + 1, 0, track[i].length - 1)];
        const f = n - Math.floor(n);
        sx += w * (lerp(a.x, b.x, f) + sq / 2);
        sy += w * (lerp(a.y, b.y, f) + sq / 2);
        sw += w;
      }
      return { x: sx / sw, y: sy / sw };
    };

    function draw(ctx, t) {
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, W, H);
      ctx.fillStyle = BLUE;
      for (const f of fixed) {
        roundedRect(ctx, f.x, f.y, sq, sq, radius);
        ctx.fill();
      }
      ctx.fillStyle = '#808080';
      ctx.beginPath();
      ctx.arc(circle.x, circle.y, circle.r, 0, Math.PI * 2);
      ctx.fill();
      ctx.fillStyle = BLUE;
      for (let i = 0; i < 2; i++) {
        const p = moving(i, t);
        roundedRect(ctx, p.x, p.y, sq, sq, radius);
        ctx.fill();
      }
    }

    return { sq, fixed, circle, moving, followed, draw };
  }

  // The field's own pointer, a black ring round a white centre, shown five times its 4 px size so that
  // it can be followed in the clip. The hot spot is the lower-right pixel of the white centre.
  function drawFieldPointer(ctx, p) {
    const s = 5;
    const x = Math.round(p.x) - 2 * s - s / 2;
    const y = Math.round(p.y) - 2 * s - s / 2;
    ctx.fillStyle = '#000000';
    ctx.fillRect(x, y, 4 * s, 4 * s);
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(x + s, y + s, 2 * s, 2 * s);
  }

  const squareCentre = (field, i, dx = 0, dy = 0) => ({
    x: field.fixed[i].x + field.sq / 2 + dx,
    y: field.fixed[i].y + field.sq / 2 + dy,
  });

  function existScene() {
    const field = squareField();
    const c = field.circle;
    const ring = c.r + 46;
    const period = 0.88;
    const path = new Path({ x: c.x + ring * 0.8, y: c.y + ring * 0.9 }, 11);
    const first = squareCentre(field, 0);
    const round = (turns, startAngle, approach) => {
      path.move(path.onCircle(c, ring, startAngle), approach, { arriveVel: Path.circleVel(ring, startAngle, period) });
      path.circle(c, ring, turns, period, first);
    };
    path.hold(0.6);
    // Circling just outside the circle, then the will to rest inside the first square: twice.
    round(5, 0.6, 0.6);
    path.move(squareCentre(field, 0, 4, 3), 1.2);
    path.hold(1.4);
    round(4, -2.3, 1.0);
    path.move(squareCentre(field, 0, -3, 5), 1.2);
    path.hold(1.35);
    // Then from rest in the middle of the circle.
    path.move({ x: c.x + 3, y: c.y + 2 }, 1.05);
    path.hold(1.7);
    path.move(squareCentre(field, 0, 2, -2), 1.25);
    path.hold(30);
    return {
      draw(ctx, t) {
        field.draw(ctx, t);
        drawFieldPointer(ctx, path.at(t));
      },
      path,
    };
  }

  function autoExistScene() {
    const field = squareField();
    const c = field.circle;
    const ring = c.r + 46;
    const period = 0.95;
    const path = new Path({ x: c.x + 6, y: c.y - 4 }, 23);
    path.hold(0.6);
    path.move(path.onCircle(c, ring, -0.4), 0.7, { arriveVel: Path.circleVel(ring, -0.4, period) });
    path.circle(c, ring, 2, period, squareCentre(field, 0));
    // From here on one unbroken movement: each square in turn, slowing inside it without ever
    // stopping, then on to the next, and finally onto a drifting square, which it keeps inside.
    const glide = (i, dx, dy) => {
      const p = squareCentre(field, i, dx, dy);
      path.move(p, 1.05, { arriveVel: { x: 14, y: 6 } });
      path.move({ x: p.x + 9, y: p.y + 4 }, 0.55);
    };
    glide(0, -8, -4);
    glide(1, -6, 3);
    glide(2, -7, -2);
    glide(3, -5, 2);
    // Join a drifting square where its own motion carries on the pointer's approach, so the pointer
    // merges into it instead of doubling back.
    const velocity = (i, t) => {
      const a = field.followed(i, t - 0.01);
      const b = field.followed(i, t);
      return { x: (b.x - a.x) / 0.01, y: (b.y - a.y) / 0.01 };
    };
    let best = null;
    for (let i = 0; i < 2; i++) {
      for (let d = 1.1; d <= 1.9; d += 0.05) {
        const at = field.followed(i, path.t + d);
        const v = velocity(i, path.t + d);
        const ax = (at.x - path.pos.x) / d;
        const ay = (at.y - path.pos.y) / d;
        const cost = Math.hypot(v.x - ax, v.y - ay);
        if (!best || cost < best.cost) best = { cost, i, d };
      }
    }
    const follow = (t) => field.followed(best.i, t);
    path.move(follow, best.d, { arriveVel: velocity(best.i, path.t + best.d), bend: 0.04 });
    path.follow(follow, 30);
    return {
      draw(ctx, t) {
        field.draw(ctx, t);
        drawFieldPointer(ctx, path.at(t));
      },
      path,
    };
  }

  // ---------- the game ----------
  // Simulated in the page's own CSS pixels for a window 1080 px high (a game area of 350 x 420), and
  // drawn magnified so that the area fills the clip's height, like a display with a pixel ratio of ZOOM.

  const GAME_FONT = "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Helvetica, Arial, sans-serif";
  const ROUND1_LABEL = 'Begin auto-exist and never stop it until the game ends. Use a low force high area grip. '
    + 'Apply Auto-Exist to the black square and click the moment it turns blue. As new squares appear, simply '
    + 'change your target to the new square without breaking your auto-exist intent and click on them '
    + "immediately. If you dont remember auto-exist, press 1 to practice it.";

  function gameScene() {
    const innerHeight = 1080;
    const width = Math.round(32.41 * innerHeight / 100);
    const height = Math.round(38.9 * innerHeight / 100);
    const ZOOM = 960 / height;
    const areaX = Math.round((W - width * ZOOM) / 2);
    const areaY = Math.round((H - height * ZOOM) / 2);
    const targetSize = innerHeight / 100 * 2.087;
    const rand = mulberry32(7);
    const U = () => rand();

    // Placement as the game places: zones in the startup sequence, the overlap and distance rules after.
    const targets = []; // live targets during the simulation
    function position(startup, k, avoid) {
      let best = null;
      let bestScore = Infinity;
      for (let i = 0; i < 150; i++) {
        const x = U() * (width - targetSize);
        let y;
        if (startup) {
          y = k % 2 === 0 ? U() * (height * 0.2) : (height - height * 0.2 - targetSize) + U() * (height * 0.2);
          y = clamp(y, 0, height - targetSize);
        } else {
          y = U() * (height - targetSize);
        }
        let score = 0;
        if (!startup && avoid && Math.hypot(x - avoid.x, y - avoid.y) < 300) score += 100;
        for (const o of targets) {
          if (Math.abs(x - o.x) < targetSize * 0.5 && Math.abs(y - o.y) < targetSize * 0.5) score += 50;
        }
        if (score === 0) return { x, y };
        if (score < bestScore) {
          bestScore = score;
          best = { x, y };
        }
      }
      return best;
    }

    const all = []; // every target with its life span, for drawing
    const sparks = [];
    const texts = [];
    const path = new Path({ x: width * 0.62, y: height * 0.58 }, 5);
    const t0 = 0.4;
    path.hold(t0);
    let now = t0;
    const make = (startup, k, avoid, latent) => {
      const p = position(startup, k, avoid);
      const black = startup && k < 6;
      const rec = {
        x: p.x, y: p.y, spawn: now, end: Infinity, latent,
        radius: targetSize * 0.2,
        blueAt: black ? now + (k < 2 ? 4 : 3) : null,
        label: startup && k === 0 ? ROUND1_LABEL : null,
      };
      targets.push(rec);
      all.push(rec);
      return rec;
    };
    // A press somewhere inside the square, not always in its middle.
    const aim = (tg) => ({
      x: tg.x + targetSize * (0.3 + U() * 0.4),
      y: tg.y + targetSize * (0.3 + U() * 0.4),
    });
    const press = (tg, point, reaction) => {
      tg.end = now;
      targets.splice(targets.indexOf(tg), 1);
      sparks.push({ x: point.x, y: point.y, time: now });
      if (reaction !== null) {
        const cx = tg.x + targetSize / 2;
        const cy = tg.y + targetSize / 2;
        const text = reaction < 0.27 ? 'Fast Reaction' : reaction <= 0.34 ? 'Slow Reaction' : 'Very Slow Reaction';
        texts.push({ text, time: now, x: cx + (width / 2 - cx) * 0.3, y: cy + (height / 2 - cy) * 0.3 });
      }
    };

    // Round 1's startup sequence: rest on each black square, press just after it turns blue.
    const reactions = [0.25, 0.23, 0.3, 0.21, 0.24, 0.22];
    for (let k = 0; k < 11; k++) {
      const tg = make(true, k, null, false);
      if (k > 0) {
        // The eye finds the new square before the hand sets off.
        const notice = 0.16 + U() * 0.08;
        path.hold(notice);
        now += notice;
      }
      const point = aim(tg);
      const moveTime = 0.42 + U() * 0.18;
      path.move(point, moveTime);
      now += moveTime;
      if (tg.blueAt !== null) {
        const pressAt = tg.blueAt + reactions[k];
        path.hold(pressAt - now);
        now = pressAt;
        press(tg, point, reactions[k]);
      } else {
        const dwell = 0.04 + U() * 0.05;
        path.hold(dwell);
        now += dwell;
        press(tg, point, null);
      }
    }
    // The field of thirty: each hit square gives way to a new one elsewhere, appearing after 500 ms.
    for (let i = 0; i < 30; i++) make(false, 0, null, false);
    while (now < 36) {
      const here = path.pos;
      const ready = targets.filter((tg) => !tg.latent || now - tg.spawn >= 0.5);
      ready.sort((a, b) => Math.hypot(a.x - here.x, a.y - here.y) - Math.hypot(b.x - here.x, b.y - here.y));
      const tg = ready[Math.min(ready.length - 1, Math.floor(U() * 3))];
      const point = aim(tg);
      const moveTime = 0.3 + Math.hypot(point.x - here.x, point.y - here.y) / 900 + U() * 0.08;
      path.move(point, moveTime);
      now += moveTime;
      const dwell = 0.03 + U() * 0.04;
      path.hold(dwell);
      now += dwell;
      const old = { x: tg.x, y: tg.y };
      press(tg, point, null);
      make(false, 0, old, true);
    }

    const snap = (v) => Math.round(v * ZOOM) / ZOOM;

    function wrapTextCentered(ctx, text, x, y, maxWidth, lineHeight) {
      ctx.save();
      ctx.textAlign = 'center';
      const words = text.split(' ');
      const lines = [];
      let line = '';
      for (const word of words) {
        const candidate = line + word + ' ';
        if (ctx.measureText(candidate).width > maxWidth && line !== '') {
          lines.push(line.trim());
          line = word + ' ';
        } else {
          line = candidate;
        }
      }
      lines.push(line.trim());
      let ly = y - (lines.length - 1) * lineHeight / 2;
      for (const l of lines) {
        const at = l.indexOf('click the moment');
        if (at >= 0) {
          const parts = [[l.slice(0, at), '#000000'], ['click the moment', '#ff0000'], [l.slice(at + 16), '#000000']];
          let left = x - ctx.measureText(l).width / 2;
          for (const [piece, colour] of parts) {
            const w = ctx.measureText(piece).width;
            ctx.fillStyle = colour;
            ctx.fillText(piece, left + w / 2, ly);
            left += w;
          }
        } else {
          ctx.fillStyle = '#000000';
          ctx.fillText(l, x, ly);
        }
        ly += lineHeight;
      }
      ctx.restore();
    }

    // The game's pointer: a white arrow head outlined in black with a green tip, hot spot at (1, 1).
    function drawGamePointer(ctx, p) {
      ctx.save();
      ctx.translate(p.x - 1, p.y - 1);
      ctx.beginPath();
      ctx.moveTo(2, 2);
      ctx.lineTo(18, 16);
      ctx.lineTo(2, 22);
      ctx.closePath();
      ctx.fillStyle = '#ffffff';
      ctx.fill();
      ctx.lineJoin = 'round';
      ctx.lineWidth = 2;
      ctx.strokeStyle = '#000000';
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(1, 1);
      ctx.lineTo(11.5, 10);
      ctx.lineTo(1, 10);
      ctx.closePath();
      ctx.fillStyle = '#4cff00';
      ctx.fill();
      ctx.restore();
    }

    function draw(ctx, t) {
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, W, H);
      // The game area: corner radius 1vh and a soft shadow, on the white game block.
      ctx.save();
      ctx.translate(areaX, areaY);
      ctx.scale(ZOOM, ZOOM);
      ctx.shadowColor = 'rgba(0,0,0,0.1)';
      ctx.shadowBlur = 15 * ZOOM;
      ctx.shadowOffsetY = 4 * ZOOM;
      roundedRect(ctx, 0, 0, width, height, innerHeight / 100);
      ctx.fillStyle = '#eae4d3';
      ctx.fill();
      ctx.restore();

      ctx.save();
      ctx.translate(areaX, areaY);
      ctx.scale(ZOOM, ZOOM);
      roundedRect(ctx, 0, 0, width, height, innerHeight / 100);
      ctx.clip();
      ctx.fillStyle = '#eae4d3';
      ctx.fillRect(0, 0, width, height);

      const live = all.filter((tg) => tg.spawn <= t && t < tg.end);
      for (const tg of live) {
        const age = t - tg.spawn;
        if (tg.latent && age < 0.5) continue;
        const anim = tg.latent ? age - 0.5 : age;
        const k = anim < 0.12 ? anim / 0.12 : 1;
        const scale = 0.8 + 0.2 * k;
        const s = snap(targetSize * scale);
        const x = snap(tg.x - (s - targetSize) / 2);
        const y = snap(tg.y - (s - targetSize) / 2);
        ctx.save();
        ctx.globalAlpha = k;
        ctx.shadowColor = 'rgba(0, 0, 0, 0.30)';
        ctx.shadowBlur = Math.round(12 * ZOOM);
        roundedRect(ctx, x, y, s, s, snap(tg.radius));
        ctx.fillStyle = tg.blueAt !== null && t < tg.blueAt ? '#000000' : BLUE;
        ctx.fill();
        ctx.restore();
      }
      const newest = live[live.length - 1];
      if (newest && newest.label) {
        ctx.save();
        ctx.fillStyle = '#000000';
        ctx.font = `bold ${Math.floor(height * 0.0225)}px ${GAME_FONT}`;
        ctx.textBaseline = 'middle';
        wrapTextCentered(ctx, newest.label, width / 2, height / 2, width * 0.8, height * 0.03);
        ctx.restore();
      }
      for (const sp of sparks) {
        const frames = Math.floor((t - sp.time) / STEP) + 1;
        if (t < sp.time) continue;
        const life = 1 - 0.03 * frames;
        if (life <= 0) continue;
        const progress = 1 - life;
        ctx.save();
        ctx.globalAlpha = life;
        ctx.beginPath();
        ctx.arc(sp.x, sp.y, height * 0.01 + progress * height * 0.03, 0, Math.PI * 2);
        ctx.strokeStyle = BLUE;
        ctx.lineWidth = 2 * life;
        ctx.stroke();
        ctx.beginPath();
        ctx.arc(sp.x, sp.y, progress * height * 0.015, 0, Math.PI * 2);
        ctx.fillStyle = `rgba(104, 135, 161, ${life * 0.5})`;
        ctx.fill();
        ctx.fillStyle = '#ff0000';
        ctx.fillRect(sp.x - 2, sp.y - 2, 4, 4);
        ctx.restore();
      }
      for (const tx of texts) {
        if (t < tx.time) continue;
        const frames = Math.floor((t - tx.time) / STEP) + 1;
        const life = 1 - 0.015 * frames;
        if (life <= 0) continue;
        ctx.save();
        ctx.globalAlpha = Math.max(0, life);
        ctx.fillStyle = '#000000';
        ctx.font = `bold ${Math.floor(height * 0.02)}px ${GAME_FONT}`;
        ctx.textAlign = 'center';
        ctx.shadowColor = 'rgba(0,0,0,0.5)';
        ctx.shadowBlur = Math.round(4 * ZOOM);
        ctx.fillText(tx.text, tx.x, tx.y - height * 0.001 * frames);
        ctx.restore();
      }
      ctx.restore();

      // The pointer is drawn by the system above everything, at the same magnification.
      ctx.save();
      ctx.translate(areaX, areaY);
      ctx.scale(ZOOM, ZOOM);
      drawGamePointer(ctx, path.at(t));
      ctx.restore();
    }

    return { draw, path };
  }

  // ---------- a plain desktop ----------

  function desktopScene() {
    const TASKBAR = 64;
    const icons = [
      { label: 'Documents', kind: 'folder', x: 40, y: 40 },
      { label: 'Pictures', kind: 'folder', x: 40, y: 190 },
      { label: 'Notes.txt', kind: 'file', x: 40, y: 340 },
      { label: 'Recycle Bin', kind: 'bin', x: 40, y: 490 },
    ].map((ic) => ({ ...ic, w: 120, h: 126 }));
    const win = { x: 430, y: 120, w: 1120, h: 700 };
    const textLines = [
      'Meeting notes',
      '',
      'Move the pointer slowly and smoothly ()',
      'from one place to the next, and let it settle.',
      'Icons, buttons and words are all targets.',
    ];
    const textX = win.x + 48;
    const textY = win.y + 130;
    const lineH = 46;
    const buttons = [
      { label: 'Cancel', x: win.x + win.w - 320, y: win.y + win.h - 86, w: 130, h: 48 },
      { label: 'Save', x: win.x + win.w - 172, y: win.y + win.h - 86, w: 130, h: 48, primary: true },
    ];
    const taskIcons = [0, 1, 2, 3].map((i) => ({ x: 760 + i * 100, y: H - TASKBAR + 8, w: 48, h: 48, colour: ['#3b7dd8', '#e0a030', '#4aa564', '#8a63c7'][i] }));

    let measure = null; // text widths are measured on the first frame, once fonts are there
    const FONT = (px, weight = 400) => `${weight} ${px}px Inter, sans-serif`;
    function textLayout(ctx) {
      if (measure) return measure;
      ctx.save();
      ctx.font = FONT(30);
      const prefix = 'Move the pointer slowly and smoothly (';
      const line3 = textY + 2 * lineH;
      const bracketX = textX + ctx.measureText(prefix).width;
      const wordStart = textX + ctx.measureText('from one place to the next, and let it ').width;
      const wordW = ctx.measureText('settle').width;
      const word2 = textX + ctx.measureText('Icons, buttons and ').width;
      const word2W = ctx.measureText('words').width;
      ctx.restore();
      measure = {
        brackets: { x: bracketX + 1, y: line3 - 10 },
        outside: { x: bracketX + 44, y: line3 - 4 },
        settle: { x: wordStart + wordW / 2, y: textY + 3 * lineH - 10 },
        words: { x: word2 + word2W / 2, y: textY + 4 * lineH - 10 },
      };
      return measure;
    }

    let path = null;
    function buildPath(m) {
      const p = new Path(m.outside, 31);
      p.hold(0.7);
      p.move(m.brackets, 0.9, { bend: 0.02 });
      p.hold(0.8);
      p.move({ x: buttons[1].x + 72, y: buttons[1].y + 27 }, 1.5);
      p.hold(0.7);
      p.move(m.settle, 1.4);
      p.hold(0.6);
      p.move({ x: icons[0].x + 62, y: icons[0].y + 44 }, 1.7);
      p.hold(0.7);
      p.move({ x: icons[2].x + 58, y: icons[2].y + 48 }, 1.2);
      p.hold(0.6);
      p.move({ x: taskIcons[1].x + 26, y: taskIcons[1].y + 22 }, 1.6);
      p.hold(0.5);
      p.move(m.words, 1.5);
      p.hold(30);
      return p;
    }

    const inside = (p, r) => p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;

    function drawIcon(ctx, ic, hover) {
      if (hover) {
        ctx.fillStyle = 'rgba(255,255,255,0.22)';
        roundedRect(ctx, ic.x, ic.y, ic.w, ic.h, 8);
        ctx.fill();
        ctx.strokeStyle = 'rgba(255,255,255,0.45)';
        ctx.lineWidth = 1.5;
        ctx.stroke();
      }
      const cx = ic.x + ic.w / 2;
      const top = ic.y + 12;
      if (ic.kind === 'folder') {
        ctx.fillStyle = '#e6b33f';
        roundedRect(ctx, cx - 34, top + 4, 30, 14, 4);
        ctx.fill();
        ctx.fillStyle = '#f6c95a';
        roundedRect(ctx, cx - 34, top + 12, 68, 50, 6);
        ctx.fill();
      } else if (ic.kind === 'file') {
        ctx.fillStyle = '#ffffff';
        roundedRect(ctx, cx - 25, top, 50, 64, 4);
        ctx.fill();
        ctx.fillStyle = '#9aa7b8';
        for (let i = 0; i < 5; i++) ctx.fillRect(cx - 16, top + 14 + i * 9, i === 4 ? 18 : 32, 3);
      } else {
        ctx.fillStyle = '#d9e2ec';
        roundedRect(ctx, cx - 24, top + 10, 48, 54, 6);
        ctx.fill();
        ctx.fillStyle = '#b8c4d2';
        roundedRect(ctx, cx - 30, top + 2, 60, 10, 4);
        ctx.fill();
        ctx.fillStyle = '#9aa7b8';
        for (let i = 0; i < 3; i++) ctx.fillRect(cx - 13 + i * 11, top + 20, 4, 36);
      }
      ctx.font = FONT(19, 500);
      ctx.textAlign = 'center';
      ctx.fillStyle = '#ffffff';
      ctx.shadowColor = 'rgba(0,0,0,0.6)';
      ctx.shadowBlur = 4;
      ctx.fillText(ic.label, cx, ic.y + ic.h - 20);
      ctx.shadowBlur = 0;
      ctx.shadowColor = 'transparent';
      ctx.textAlign = 'left';
    }

    // A plain system arrow, 1.5 times the usual size for a 1080p clip.
    function drawArrow(ctx, p) {
      ctx.save();
      ctx.translate(Math.round(p.x), Math.round(p.y));
      ctx.scale(1.5, 1.5);
      ctx.beginPath();
      ctx.moveTo(0, 0);
      ctx.lineTo(0, 21);
      ctx.lineTo(5, 16.5);
      ctx.lineTo(8.5, 24);
      ctx.lineTo(12, 22.5);
      ctx.lineTo(8.5, 15);
      ctx.lineTo(15, 15);
      ctx.closePath();
      ctx.fillStyle = '#ffffff';
      ctx.fill();
      ctx.lineJoin = 'round';
      ctx.lineWidth = 1.3;
      ctx.strokeStyle = '#000000';
      ctx.stroke();
      ctx.restore();
    }

    function draw(ctx, t) {
      const m = textLayout(ctx);
      if (!path) path = buildPath(m);
      const p = path.at(t);
      const g = ctx.createLinearGradient(0, 0, W, H);
      g.addColorStop(0, '#2f4c6e');
      g.addColorStop(0.6, '#4d6f8f');
      g.addColorStop(1, '#7f98ae');
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, W, H);
      for (const ic of icons) drawIcon(ctx, ic, inside(p, ic));

      // The window: shadow, title bar with its three buttons, text, and two buttons at the bottom.
      ctx.save();
      ctx.shadowColor = 'rgba(0,0,0,0.35)';
      ctx.shadowBlur = 40;
      ctx.shadowOffsetY = 12;
      ctx.fillStyle = '#fbfbfc';
      roundedRect(ctx, win.x, win.y, win.w, win.h, 12);
      ctx.fill();
      ctx.restore();
      ctx.save();
      roundedRect(ctx, win.x, win.y, win.w, win.h, 12);
      ctx.clip();
      ctx.fillStyle = '#eceef2';
      ctx.fillRect(win.x, win.y, win.w, 56);
      ctx.fillStyle = '#d5d9e0';
      ctx.fillRect(win.x, win.y + 56, win.w, 1.5);
      ctx.restore();
      ctx.font = FONT(20, 500);
      ctx.fillStyle = '#2c2c2c';
      ctx.fillText('Notes.txt - Text Editor', win.x + 24, win.y + 35);
      ctx.strokeStyle = '#3a3a3a';
      ctx.lineWidth = 1.6;
      const bx = win.x + win.w - 150;
      ctx.beginPath();
      ctx.moveTo(bx, win.y + 29);
      ctx.lineTo(bx + 16, win.y + 29);
      ctx.rect(bx + 50, win.y + 21, 15, 15);
      ctx.moveTo(bx + 100, win.y + 21);
      ctx.lineTo(bx + 115, win.y + 36);
      ctx.moveTo(bx + 115, win.y + 21);
      ctx.lineTo(bx + 100, win.y + 36);
      ctx.stroke();
      textLines.forEach((line, i) => {
        ctx.font = i === 0 ? FONT(34, 700) : FONT(30);
        ctx.fillStyle = i === 0 ? '#1f2937' : '#333a45';
        ctx.fillText(line, textX, textY + i * lineH);
      });
      for (const b of buttons) {
        const hover = inside(p, b);
        roundedRect(ctx, b.x, b.y, b.w, b.h, 8);
        ctx.fillStyle = b.primary ? (hover ? '#1f5fbf' : '#2b6fd6') : (hover ? '#e3e7ee' : '#f1f3f6');
        ctx.fill();
        ctx.strokeStyle = b.primary ? '#1f5fbf' : '#c9ced8';
        ctx.lineWidth = 1.5;
        ctx.stroke();
        ctx.font = FONT(21, 600);
        ctx.textAlign = 'center';
        ctx.fillStyle = b.primary ? '#ffffff' : '#2c2c2c';
        ctx.fillText(b.label, b.x + b.w / 2, b.y + 32);
        ctx.textAlign = 'left';
      }

      // Taskbar with a launcher, four programs and a clock.
      ctx.fillStyle = 'rgba(232,236,242,0.94)';
      ctx.fillRect(0, H - TASKBAR, W, TASKBAR);
      // A plain launcher button: a ring of dots.
      ctx.fillStyle = '#2b6fd6';
      for (let i = 0; i < 8; i++) {
        const a = (i / 8) * Math.PI * 2;
        ctx.beginPath();
        ctx.arc(652 + Math.cos(a) * 10, H - TASKBAR / 2 + Math.sin(a) * 10, 3, 0, Math.PI * 2);
        ctx.fill();
      }
      for (const ti of taskIcons) {
        if (inside(p, ti)) {
          ctx.fillStyle = 'rgba(0,0,0,0.08)';
          roundedRect(ctx, ti.x - 6, ti.y - 4, ti.w + 12, ti.h + 8, 8);
          ctx.fill();
        }
        ctx.fillStyle = ti.colour;
        roundedRect(ctx, ti.x + 6, ti.y + 6, ti.w - 12, ti.h - 12, 8);
        ctx.fill();
      }
      ctx.font = FONT(18, 500);
      ctx.fillStyle = '#2c2c2c';
      ctx.textAlign = 'right';
      ctx.fillText('10:24', W - 30, H - 26);
      ctx.textAlign = 'left';

      drawArrow(ctx, p);
    }

    return { draw, get path() { return path; } };
  }

  window.KELVARA_CLIPS = {
    exist: { duration: 22.356, timecode: true, bytes: 1275786, create: existScene },
    'auto-exist': { duration: 20.438, timecode: true, bytes: 1594686, create: autoExistScene },
    'game-play': { duration: 35.186, timecode: true, bytes: 2196304, create: gameScene },
    'desktop-smooth': { duration: 14.3, timecode: false, bytes: 1120755, create: desktopScene },
  };
  window.KELVARA_SIZE = { width: W, height: H };
})();
