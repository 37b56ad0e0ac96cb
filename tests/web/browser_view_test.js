// The page's canvas. Its 2D way, drawn only where the frame changed, against
// the composition the page used to make with three whole 2D canvas steps
// (putImageData, a nearest drawImage to k*320 x k*200, a bilinear one into
// the rectangle): within one level per channel of it, at several sizes and
// pixel ratios, and over a real run with colour changes, a resize and an
// Escape in it. Its WebGL2 way against the desktop window's integer look,
// byte for byte. And the choice between the two.
//   node browser_view_test.js SITE_DIR BIN_DIR TMP_DIR
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openPage, evaluateNoGesture, waitForState } = require('./harness.js');

// In the page: the old three-step composition of what kelvaView holds, and
// how far the canvas is from it. `current` reads the canvas as it stands
// (a 2D view's pixels after however many partial redraws); otherwise the
// view draws it again to be read (a WebGL canvas is empty once shown).
const COMPARE = `(current) => {
  const view = kelvaView;
  const canvas = document.getElementById('screen');
  let got;
  if (current) {
    got = { width: canvas.width, height: canvas.height,
            data: canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data };
  } else {
    got = kelvaCanvas();
  }
  const w = got.width, h = got.height;
  const want = document.createElement('canvas');
  want.width = w;
  want.height = h;
  const ctx = want.getContext('2d', { alpha: false });
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, w, h);
  if (view.showing) {
    const frame = document.createElement('canvas');
    frame.width = 320;
    frame.height = 200;
    const fctx = frame.getContext('2d', { alpha: false });
    const image = fctx.createImageData(320, 200);
    const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);
    for (let i = 0; i < 64000; ++i) {
      const c = 3 * view.indices[i];
      image.data[4 * i] = widen(view.colours6[c]);
      image.data[4 * i + 1] = widen(view.colours6[c + 1]);
      image.data[4 * i + 2] = widen(view.colours6[c + 2]);
      image.data[4 * i + 3] = 255;
    }
    fctx.putImageData(image, 0, 0);
    // The 4:3 rectangle and k, as the page has always had them.
    let rw, rh;
    if (w * 3 > h * 4) { rh = h; rw = Math.min(w, Math.max(1, Math.floor((h * 8 + 3) / 6))); }
    else { rw = w; rh = Math.min(h, Math.max(1, Math.floor((w * 6 + 4) / 8))); }
    const x = Math.floor((w - rw) / 2), y = Math.floor((h - rh) / 2);
    const k = Math.max(1, Math.min(Math.floor(rw / 320), Math.floor(rh / 200), Math.floor(8192 / 320)));
    const scaled = document.createElement('canvas');
    scaled.width = 320 * k;
    scaled.height = 200 * k;
    const sctx = scaled.getContext('2d', { alpha: false });
    sctx.imageSmoothingEnabled = false;
    sctx.drawImage(frame, 0, 0, 320 * k, 200 * k);
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'low';
    ctx.drawImage(scaled, x, y, rw, rh);
  }
  const ref = ctx.getImageData(0, 0, w, h).data;
  let worst = 0, off = 0, colours = new Set();
  for (let i = 0; i < ref.length; i += 4) {
    let d = 0;
    for (let c = 0; c < 3; ++c) d = Math.max(d, Math.abs(ref[i + c] - got.data[i + c]));
    worst = Math.max(worst, d);
    off += d > 0;
    if (i % 4004 === 0) colours.add((got.data[i] << 16) | (got.data[i + 1] << 8) | got.data[i + 2]);
  }
  // The desktop's look: per axis the two source pixels around each output
  // pixel's centre in the k-times enlarged picture, and the second's weight
  // in 1/256ths; mixed across, then down, rounded.
  let exactOff = 0;
  if (view.showing) {
    let rw, rh;
    if (w * 3 > h * 4) { rh = h; rw = Math.min(w, Math.max(1, Math.floor((h * 8 + 3) / 6))); }
    else { rw = w; rh = Math.min(h, Math.max(1, Math.floor((w * 6 + 4) / 8))); }
    const x0 = Math.floor((w - rw) / 2), y0 = Math.floor((h - rh) / 2);
    const k = Math.max(1, Math.min(Math.floor(rw / 320), Math.floor(rh / 200)));
    const taps = (out, source) => {
      const t = [];
      for (let i = 0; i < out; ++i) {
        const pos = Math.floor(((2 * i + 1) * source * k * 256) / (2 * out)) - 128;
        const a = pos >= 0 ? Math.floor(pos / 256) : 0;
        const b = Math.min(pos >= 0 ? a + 1 : 0, source * k - 1);
        t.push([Math.floor(Math.min(a, source * k - 1) / k), Math.floor(b / k), pos >= 0 ? pos % 256 : 0]);
      }
      return t;
    };
    const across = taps(rw, 320), down = taps(rh, 200);
    const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);
    const at = (x, y, c) => widen(view.colours6[3 * view.indices[320 * y + x] + c]);
    for (let y = 0; y < h; ++y) {
      for (let x = 0; x < w; ++x) {
        const i = 4 * (y * w + x);
        const inside = x >= x0 && x < x0 + rw && y >= y0 && y < y0 + rh;
        for (let c = 0; c < 3; ++c) {
          let v = 0;
          if (inside) {
            const [a, b, wa] = across[x - x0], [p, q, wd] = down[y - y0];
            const upper = at(a, p, c) * (256 - wa) + at(b, p, c) * wa;
            const lower = at(a, q, c) * (256 - wa) + at(b, q, c) * wa;
            v = (upper * (256 - wd) + lower * wd + 32768) >> 16;
          }
          exactOff += v !== got.data[i + c];
        }
      }
    }
  }
  let hash = 0;
  for (let i = 0; i < got.data.length; i += 4)
    hash = (Math.imul(hash, 31) + ((got.data[i] << 16) | (got.data[i + 1] << 8) | got.data[i + 2])) | 0;
  return { w, h, worst, off, exactOff, colours: colours.size, hash, kind: view.kind, showing: view.showing };
}`;

const compare = (page, current = false) => evaluateNoGesture(page, `(${COMPARE})(${current})`);

async function waitingPage(query, viewport) {
  const opened = await openPage(query, (page) => page.setViewport(viewport));
  await waitForState(opened.page, 'waiting');
  return opened;
}

// 4:3, wider (bars left and right), taller (above and below), odd sizes,
// pixel ratios above 1.
const SIZES = [
  { width: 800, height: 600, deviceScaleFactor: 1 },
  { width: 1000, height: 640, deviceScaleFactor: 1 },
  { width: 500, height: 777, deviceScaleFactor: 1 },
  { width: 641, height: 401, deviceScaleFactor: 1.5 },
  { width: 960, height: 540, deviceScaleFactor: 2 },
];

test('the first frame: 2D as the old canvas showed it, WebGL2 as the desktop window does', async () => {
  for (const size of SIZES) {
    for (const view of ['2d', 'webgl']) {
      const { page, problems } = await waitingPage(`?view=${view}`, size);
      const r = await compare(page);
      const where = `${view} at ${size.width}x${size.height}@${size.deviceScaleFactor}`;
      assert.equal(r.kind, view, where);
      assert.equal(r.w, Math.round(size.width * size.deviceScaleFactor), where);
      assert.equal(r.h, Math.round(size.height * size.deviceScaleFactor), where);
      assert.ok(r.showing && r.colours > 10, `${where}: no picture (${r.colours} colours)`);
      if (view === '2d') assert.ok(r.worst <= 1, `${where}: ${r.off} pixels off, by up to ${r.worst}`);
      else assert.equal(r.exactOff, 0, `${where}: ${r.exactOff} bytes off the desktop's look`);
      assert.deepEqual(problems, [], where);
      await page.close();
    }
  }
});

test('the 2D canvas redrawn in parts stays the whole drawing over a real run', async () => {
  const { page, problems } = await waitingPage('?view=2d', { width: 900, height: 600, deviceScaleFactor: 1 });
  await page.click('#overlay');
  await waitForState(page, 'running');
  const seen = new Set();
  const check = async (what) => {
    const r = await compare(page, true);
    assert.ok(r.worst <= 1, `${what}: ${r.off} pixels off, by up to ${r.worst}`);
    seen.add(r.hash);
    return r;
  };
  // The fade-in changes colours; then level 0, up to 16 and back to 8.
  for (let i = 0; i < 6; ++i) {
    await check(`start, sample ${i}`);
    await new Promise((r) => setTimeout(r, 60));
  }
  await page.keyboard.down('ArrowRight');
  for (let i = 0; i < 5; ++i) {
    await check(`towards level 16, sample ${i}`);
    await new Promise((r) => setTimeout(r, 80));
  }
  await page.keyboard.up('ArrowRight');
  assert.equal(await evaluateNoGesture(page, 'kelvaLevel()'), 16);
  for (let i = 0; i < 4; ++i) {
    await check(`level 16, sample ${i}`);
    await new Promise((r) => setTimeout(r, 60));
  }
  // A new size in the middle of it: the whole canvas anew.
  await page.setViewport({ width: 700, height: 700, deviceScaleFactor: 1.25 });
  await new Promise((r) => setTimeout(r, 100));
  let r = await check('after a resize');
  assert.equal(r.w, 875);
  for (let i = 0; i < 3; ++i) {
    await new Promise((res) => setTimeout(res, 60));
    await check(`after a resize, sample ${i}`);
  }
  assert.ok(seen.size >= 15, `the frames did not change (${seen.size} different)`);
  // Escape: black; run again: the picture in full again, not only its changes.
  await page.keyboard.press('Escape');
  await waitForState(page, 'ended');
  r = await check('ended');
  assert.equal(r.showing, false);
  assert.equal(r.colours, 1);
  await page.keyboard.press('Space');
  await waitForState(page, 'running');
  await new Promise((res) => setTimeout(res, 200));
  r = await check('running again');
  assert.ok(r.colours > 10, `running again: only ${r.colours} colours`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the page draws with 2D where WebGL would run on the CPU or is missing', async () => {
  // Here chromium has no GPU: WebGL runs on SwiftShader.
  let { page, problems } = await waitingPage('', { width: 800, height: 600, deviceScaleFactor: 1 });
  assert.equal(await evaluateNoGesture(page, 'kelvaView.kind'), '2d');
  await page.close();
  // No WebGL2 at all, even asked for.
  ({ page, problems } = await openPage('?view=webgl', async (p) => {
    await p.evaluateOnNewDocument(() => {
      const get = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return kind === 'webgl2' ? null : get.call(this, kind, ...rest);
      };
    });
  }));
  await waitForState(page, 'waiting');
  const r = await compare(page);
  assert.equal(r.kind, '2d');
  assert.ok(r.worst <= 1 && r.colours > 10, `${r.off} pixels off by up to ${r.worst}, ${r.colours} colours`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a WebGL canvas whose context is lost shows the picture again once it is back', async () => {
  const { page, problems } = await waitingPage('?view=webgl', { width: 800, height: 600, deviceScaleFactor: 1 });
  await page.click('#overlay');
  await waitForState(page, 'running');
  await evaluateNoGesture(page, `(() => {
    const lose = kelvaView.gl.getExtension('WEBGL_lose_context');
    window.restoreView = () => lose.restoreContext();
    lose.loseContext();
  })()`);
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(await evaluateNoGesture(page, 'kelvaView.gl.isContextLost()'), true);
  await evaluateNoGesture(page, 'restoreView()');
  await page.waitForFunction(() => !kelvaView.gl.isContextLost() && kelvaView.showing, { timeout: 5000 });
  await new Promise((r) => setTimeout(r, 100));
  const r = await compare(page);
  assert.ok(r.exactOff === 0 && r.colours > 10, `${r.exactOff} bytes off, ${r.colours} colours`);
  assert.deepEqual(problems, []);
  await page.close();
});
