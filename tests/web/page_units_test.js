// The page's timing and music queue on their own, under node: the pass
// pacing at display rates from 30 to 360 Hz, and the queue's samples.
//   node page_units_test.js SITE_SOURCE_DIR
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const site = path.resolve(process.argv[2] || path.join(__dirname, '../../platform/web/site'));
const { KelvaPacer } = require(path.join(site, 'kelva-pacer.js'));
const { KelvaMusicQueue } = require(path.join(site, 'kelva-audio.js'));

// Passes in `seconds` of animation frames at `hz`, the frame times jittered
// by up to `jitter` ms (a fixed pseudo-random sequence).
function passes(hz, seconds, jitter = 0, from = 0) {
  const pacer = new KelvaPacer(70);
  let seed = 12345;
  let count = 0;
  for (let f = 0; f < hz * seconds; ++f) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const now = from + (f * 1000) / hz + (jitter * seed) / 2147483648;
    if (pacer.due(now)) ++count;
  }
  return count;
}

test('at most 70 passes a second at any display rate, one per frame below it', () => {
  for (const hz of [30, 50, 60, 70, 75, 90, 120, 144, 165, 240, 360]) {
    for (const jitter of [0, 1, 3]) {
      const n = passes(hz, 10, jitter, 1234.5);
      assert.ok(n <= 701, `${hz} Hz, jitter ${jitter}: ${n} passes in 10 s`);
      if (hz < 70) assert.equal(n, hz * 10, `${hz} Hz: a pass every frame`);
      else assert.ok(n >= 690, `${hz} Hz, jitter ${jitter}: only ${n} passes in 10 s`);
    }
  }
});

test('no burst of passes after a pause', () => {
  const pacer = new KelvaPacer(70);
  let t = 0;
  for (; t < 1000; t += 1000 / 240) pacer.due(t);
  // Five seconds without frames (a hidden tab), then 240 Hz again.
  let count = 0;
  for (t += 5000; t < 6100; t += 1000 / 240) count += pacer.due(t) ? 1 : 0;
  assert.ok(count <= 8, `${count} passes in the first 100 ms after the pause`);
});

test('the music queue plays its blocks in order, resampled to the output rate', () => {
  const same = new KelvaMusicQueue(11111, 11111);
  const block = (from, n) => {
    const l = new Float32Array(n);
    const r = new Float32Array(n);
    for (let i = 0; i < n; ++i) {
      l[i] = (from + i) / 10000;
      r[i] = (from + i) / -10000;
    }
    return [l, r];
  };
  same.push(...block(0, 300));
  same.push(...block(300, 300));
  assert.equal(same.available(), 600);
  const l = new Float32Array(128);
  const r = new Float32Array(128);
  for (let chunk = 0; chunk < 4; ++chunk) {
    same.read(l, r);
    for (let i = 0; i < 128; ++i) {
      const k = chunk * 128 + i;
      assert.ok(l[i] === Math.fround(k / 10000), `left ${k}: ${l[i]}`);
      assert.ok(r[i] === Math.fround(k / -10000), `right ${k}: ${r[i]}`);
    }
  }
  assert.equal(same.available(), 600 - 512);
  // Running dry gives silence, not old samples.
  same.read(l, r);
  assert.equal(same.available(), 0);
  assert.ok(l.subarray(88).every((v) => v === 0) && r.subarray(88).every((v) => v === 0));

  // At 44444 Hz out, four output frames per source frame, linearly between.
  const up = new KelvaMusicQueue(11111, 44444);
  up.push(...block(0, 1000));
  const wide = new Float32Array(400);
  up.read(wide, new Float32Array(400));
  for (let i = 0; i < 400; ++i) assert.ok(Math.abs(wide[i] - i / 4 / 10000) < 1e-6, `frame ${i}: ${wide[i]}`);
  assert.ok(Math.abs(up.available() - 900) < 1e-6);
});
