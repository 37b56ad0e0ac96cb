// The page's music queue on its own, under node: the queue's samples. (The
// pace of the passes is the wasm's, tested with the scene and in chromium.)
//   node page_units_test.js SITE_SOURCE_DIR
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const site = path.resolve(process.argv[2] || path.join(__dirname, '../../platform/web/site'));
const { KelvaMusicQueue } = require(path.join(site, 'kelva-audio.js'));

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
