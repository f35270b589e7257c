// A page clock that moves only when a test asks it to. It replaces performance.now, the one-shot and
// repeating timers and the animation-frame calls before the page's own script runs, so a 22-minute
// game runs in seconds and every frame and timer lands exactly where the test expects it.
//
// In the page:
//   __clock.now()          current time in ms
//   __clock.setFps(fps)    frame rate for advance (60 by default)
//   __clock.advance(ms)    fires due timers and draws a frame every 1000/fps ms, then sets the time
//   __clock.advanceTo(t)   the same up to an absolute time
//   __clock.skip(ms)       fires due timers but draws no frame (to place the next frame exactly)
//   __clock.frame()        draws one frame at the current time; the frame grid restarts from here
//   __clock.pendingFrames()  number of animation-frame callbacks waiting
//
// Pass `installFakeClock` to harness openPage as `initScript`.
export function installFakeClock() {
  let now = 0;
  let lastFrame = 0;
  let interval = 1000 / 60;
  let nextId = 1;
  let order = 0;
  const timers = new Map();
  let frameCallbacks = new Map();

  function addTimer(fn, delay, args, repeat) {
    const id = nextId++;
    const wait = Math.max(0, Number(delay) || 0);
    timers.set(id, { due: now + wait, order: order++, fn, args, repeat: repeat ? Math.max(1, wait) : 0 });
    return id;
  }

  // Fires every timer due at or before t, earliest first (ties in the order they were set).
  function runTimersUntil(t) {
    for (;;) {
      let nextIdDue = null;
      let next = null;
      for (const [id, timer] of timers) {
        if (timer.due > t) continue;
        if (!next || timer.due < next.due || (timer.due === next.due && timer.order < next.order)) {
          next = timer;
          nextIdDue = id;
        }
      }
      if (!next) return;
      now = Math.max(now, next.due);
      if (next.repeat) {
        next.due += next.repeat;
        next.order = order++;
      } else {
        timers.delete(nextIdDue);
      }
      if (typeof next.fn === 'function') next.fn(...next.args);
    }
  }

  function runFrame() {
    const callbacks = frameCallbacks;
    frameCallbacks = new Map();
    for (const callback of callbacks.values()) callback(now);
  }

  window.setTimeout = (fn, delay, ...args) => addTimer(fn, delay, args, false);
  window.setInterval = (fn, delay, ...args) => addTimer(fn, delay, args, true);
  window.clearTimeout = (id) => { timers.delete(id); };
  window.clearInterval = (id) => { timers.delete(id); };
  window.requestAnimationFrame = (callback) => {
    const id = nextId++;
    frameCallbacks.set(id, callback);
    return id;
  };
  window.cancelAnimationFrame = (id) => { frameCallbacks.delete(id); };
  Object.defineProperty(performance, 'now', { value: () => now, configurable: true });

  function advanceTo(target) {
    for (;;) {
      const frameTime = lastFrame + interval;
      if (frameTime > target) break;
      runTimersUntil(frameTime);
      now = frameTime;
      lastFrame = frameTime;
      runFrame();
    }
    runTimersUntil(target);
    now = Math.max(now, target);
  }

  Object.defineProperty(window, '__clock', {
    value: {
      now: () => now,
      setFps(fps) { interval = 1000 / fps; },
      advance(ms) { advanceTo(now + ms); },
      advanceTo,
      skip(ms) {
        const target = now + ms;
        runTimersUntil(target);
        now = target;
      },
      frame() {
        lastFrame = now;
        runFrame();
      },
      pendingFrames: () => frameCallbacks.size,
    },
  });
}
