// The page's pace in chromium: 70 passes a second at chromium's own 60 Hz
// animation frames and with animation frames replaced before the page loads
// (50 and 144 Hz, called back with performance.now()), read through
// window.kelvaPasses() after every frame; and a hidden tab, which holds the
// passes and the music together and resumes both without a burst.
//   node browser_pace_test.js SITE_DIR BIN_DIR TMP_DIR
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { browser, evaluateNoGesture, waitForState, startedPage } = require('./harness.js');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Before the page's own script: every animation frame's time and the passes
// counted after it, in window.paceLog. With hz > 0 the animation frames are
// replaced by ones at that rate, on slots of 1000/hz ms.
function frames(hz) {
  return (page) => page.evaluateOnNewDocument((hz) => {
    const log = [];
    window.paceLog = log;
    // Once per frame, after all of its callbacks.
    const record = (t) => {
      if (!window.kelvaState || window.kelvaState() !== 'running') return;
      if (log.length > 0 && log[log.length - 1][0] === t) log.pop();
      log.push([t, window.kelvaPasses()]);
    };
    if (hz > 0) {
      // As a display would: every callback asked for before a slot runs at
      // it, all with the same time.
      const period = 1000 / hz;
      let waiting = new Map();
      let timer = 0;
      let id = 0;
      let slot = 0;  // the slot run last (timers may fire a little early)
      const run = () => {
        timer = 0;
        const due = waiting;
        waiting = new Map();
        const t = performance.now();
        for (const cb of due.values()) cb(t);
        record(t);
      };
      window.requestAnimationFrame = (cb) => {
        waiting.set(++id, cb);
        if (!timer) {
          const now = performance.now();
          slot = Math.max(slot + 1, Math.floor(now / period) + 1);
          timer = setTimeout(run, slot * period - now);
        }
        return id;
      };
      window.cancelAnimationFrame = (handle) => waiting.delete(handle);
    } else {
      const native = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (cb) => native((t) => {
        cb(t);
        record(t);
      });
    }
  }, hz);
}

// The log cut where frames are more than 4/70 s apart (the machine stalled
// the page; then the four-pass limit applies, and the frames just after it
// may still be catching up, so they are left out): in each piece the count
// follows 70 a second of the frames' clock to within a pass.
function analyse(log) {
  const pieces = [];
  let piece = [];
  let skip = 0;
  for (let i = 0; i < log.length; ++i) {
    if (i > 0 && log[i][0] - log[i - 1][0] > 4000 / 70) {
      pieces.push(piece);
      piece = [];
      skip = 5;
    }
    if (skip > 0) {
      --skip;
      continue;
    }
    piece.push(log[i]);
  }
  pieces.push(piece);
  let span = 0;
  let passes = 0;
  let worst = 0;
  let strayStep = 0;
  const steps = new Map();
  for (const p of pieces) {
    if (p.length < 2) continue;
    const [t0, n0] = p[0];
    let low = Infinity;
    let high = -Infinity;
    for (let i = 0; i < p.length; ++i) {
      const drift = (p[i][1] - n0) - ((p[i][0] - t0) * 70) / 1000;
      low = Math.min(low, drift);
      high = Math.max(high, drift);
      if (i > 0) {
        const step = p[i][1] - p[i - 1][1];
        steps.set(step, (steps.get(step) || 0) + 1);
        // floor(b) - floor(a) for b - a = the frame's time x 70/s
        const exact = ((p[i][0] - p[i - 1][0]) * 70) / 1000;
        strayStep = Math.max(strayStep, Math.abs(step - exact));
      }
    }
    worst = Math.max(worst, high - low);
    span += p[p.length - 1][0] - t0;
    passes += p[p.length - 1][1] - n0;
  }
  return { span, passes, rate: (passes * 1000) / span, worst, strayStep, steps, pieces: pieces.length };
}

// Seconds of frames per rate (scripts/bench-pace.sh takes 10).
const SECONDS = Number(process.env.KELVA_PACE_SECONDS) || 4;

async function paceAt(hz, label, stepsWanted) {
  const { page, problems } = await startedPage('', frames(hz));
  await waitForState(page, 'running');
  await sleep(SECONDS * 1000);
  const log = await evaluateNoGesture(page, 'paceLog');
  const real = await evaluateNoGesture(page, 'kelvaPasses()');
  const a = analyse(log);
  const steps = [...a.steps.entries()].sort((x, y) => x[0] - y[0]).map(([k, v]) => `${k}:${v}`).join(' ');
  console.log(`pace: chromium ${label}: ${a.rate.toFixed(2)} passes/s over ${(a.span / 1000).toFixed(2)} s ` +
              `of frames (${a.pieces} piece(s)), passes per frame ${steps}`);
  assert.ok(a.span >= SECONDS * 500, `${label}: only ${a.span} ms of frames without a stall`);
  // Within a pass of floor(elapsed x 70) all along: 70 a second.
  assert.ok(a.worst <= 1.01, `${label}: the count strays ${a.worst} passes from 70 a second`);
  assert.ok(real >= log[log.length - 1][1]);
  // Each frame runs the passes that fell due since the one before (a frame
  // late or early by the timers' jitter as well).
  assert.ok(a.strayStep < 1.001, `${label}: a frame ran ${a.strayStep} passes more or fewer than fell due`);
  for (const step of stepsWanted) assert.ok(a.steps.has(step), `${label}: no frame with ${step} passes`);
  assert.deepEqual(problems, []);
  await page.close();
}

// At chromium's 60 Hz and at 50 Hz some frames cover two passes; at 144 Hz
// some cover none (the frame shown again).
test('70 passes a second at chromium\'s own 60 Hz', () => paceAt(0, '60 Hz (its own)', [2]));
test('70 passes a second with animation frames at 50 Hz', () => paceAt(50, '50 Hz', [2]));
test('70 passes a second with animation frames at 144 Hz', () => paceAt(144, '144 Hz', [0]));

test('a hidden tab holds the passes and the music, and resumes both without a burst', async () => {
  const { page, problems } = await startedPage('', frames(0));
  await waitForState(page, 'running');
  const read = () => evaluateNoGesture(page, `({ visibility: document.visibilityState, passes: kelvaPasses(),
    music: kelvaMusicFrames(), audio: kelvaAudio.context.state, time: performance.now() })`);
  const until = async (what, check, timeout = 5000) => {
    let s;
    for (const end = Date.now() + timeout; Date.now() < end;) {
      s = await read();
      if (check(s)) return s;
      await sleep(25);
    }
    assert.fail(`${what}: ${JSON.stringify(s)}`);
  };
  const playing = await until('music playing', (s) => s.audio === 'running' && s.music > 0 && s.passes > 35);

  const other = await browser().newPage();
  await other.bringToFront();
  const hidden = await until('hidden, music suspended', (s) => s.visibility === 'hidden' && s.audio === 'suspended');
  assert.ok(hidden.passes >= playing.passes);
  await sleep(1500);
  const still = await read();
  assert.equal(still.passes, hidden.passes, 'passes ran in the hidden tab');
  assert.equal(still.music, hidden.music, 'the music played on in the hidden tab');
  assert.equal(still.audio, 'suspended');

  await page.bringToFront();
  const back = await until('shown, playing again', (s) => s.visibility === 'visible' && s.audio === 'running' &&
                           s.passes >= still.passes + 35 && s.music > still.music);
  // No burst for the time hidden: the first frames after it run a pass or
  // two each, and the count goes on at 70 a second.
  const log = await evaluateNoGesture(page, 'paceLog');
  const after = log.filter(([t]) => t > still.time);
  assert.ok(after.length > 10);
  let previous = still.passes;
  for (const [t, n] of after.slice(0, 10)) {
    assert.ok(n - previous <= 2, `${n - previous} passes in the frame at ${t} ms after the tab came back`);
    previous = n;
  }
  assert.ok(back.passes - still.passes <= ((back.time - still.time) * 70) / 1000 + 4);
  await other.close();
  assert.deepEqual(problems, []);
  await page.close();
});
