// A short storm of random keys and clicks on every run (the long one is tools/storm.mjs): the
// navigation rules hold for every key, the screen sequence's invariants after every batch, and the page
// raises no error. The seed is in every failure message, so a failing storm can be replayed.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEngine } from '../lib/webdriver.mjs';
import { runStorm } from './storm.mjs';

describe('a storm of keys and clicks', { timeout: 300000 }, () => {
  let engine;
  before(async () => { engine = await startEngine({ width: 1280, height: 800 }); });
  after(async () => { await engine?.stop(); });

  it('keeps the screen sequence\'s invariants and raises no page error', async () => {
    const seed = Number(process.env.KELVARA_STORM_SEED ?? Date.now() % 1e9);
    const totals = await runStorm(engine, { count: 200, batch: 50, seed });
    assert.equal(totals.checkedKeys, totals.keys, `seed ${seed}: every key reached the page`);
  });
});
