// Animation-frame intervals in the page, for benchmarks in the real program (never asserted by a test).
//   await startFrames(engine); ...; const intervals = await stopFrames(engine); summarise(intervals)

// In the page: a loop of its own that records the time between consecutive animation frames.
export function startFrames(engine) {
  return engine.run(() => {
    window.kelvaraFrames = [];
    window.kelvaraFramesOn = true;
    let last;
    const tick = (time) => {
      if (last !== undefined) window.kelvaraFrames.push(time - last);
      last = time;
      if (window.kelvaraFramesOn) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

export function stopFrames(engine) {
  return engine.run(() => {
    window.kelvaraFramesOn = false;
    return window.kelvaraFrames.splice(0);
  });
}

export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((sorted.length - 1) * p))] : NaN;
}

// { frames, median, p99, max, over20 (share of intervals over 20 ms), fps }
export function summarise(intervals) {
  const total = intervals.reduce((sum, v) => sum + v, 0);
  return {
    frames: intervals.length,
    median: percentile(intervals, 0.5),
    p99: percentile(intervals, 0.99),
    max: intervals.length ? Math.max(...intervals) : NaN,
    over20: intervals.length ? intervals.filter((v) => v > 20).length / intervals.length : NaN,
    fps: total ? (intervals.length * 1000) / total : NaN,
  };
}
