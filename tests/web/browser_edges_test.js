// The page at its edges: a failed load and its Retry, a set that cannot
// start, touch Escape, drops of several files, the keyboard, the message
// line (shared set-up in harness.js).
//   node browser_edges_test.js SITE_DIR BIN_DIR TMP_DIR
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { TMP, DATA, openPage, evaluateNoGesture, waitForState, message, startedPage, dropOn } =
  require('./harness.js');

// A phone of today, as Chromium's device toolbar has it.
const PIXEL_7 = {
  userAgent: 'Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) ' +
             'Chrome/116.0.0.0 Mobile Safari/537.36',
  viewport: { width: 412, height: 915, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true,
              isLandscape: false },
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What the error screen shows, or null while it is hidden.
const errorScreen = (page) => evaluateNoGesture(page, `(() => {
  const e = document.getElementById('error');
  return e && !e.hidden && getComputedStyle(e).display !== 'none' ? e.textContent : null;
})()`);

async function waitForErrorScreen(page) {
  await page.waitForFunction(() => {
    const e = document.getElementById('error');
    return e && !e.hidden;
  }, { polling: 20, timeout: 10000 });
  return errorScreen(page);
}

// Requests whose URL ends with one of `names` get `answer(request)` instead
// of the site's file while `blocking.on` holds.
function blockRequests(names, answer) {
  const blocking = { on: true };
  const setUp = async (p) => {
    await p.setRequestInterception(true);
    p.on('request', (r) => {
      const path = new URL(r.url()).pathname;
      if (blocking.on && names.some((n) => path.endsWith(`/${n}`))) answer(r);
      else r.continue();
    });
  };
  return { blocking, setUp };
}

test('a file that fails to load shows the error screen with its name; Retry fetches again', async () => {
  const cases = [
    { file: 'kelva.wasm', answer: (r) => r.abort('failed'), reason: /kelva\.wasm/ },
    { file: 'kelva.js', answer: (r) => r.abort('connectionreset'), reason: /kelva\.js/ },
    { file: 'data/kelvap.kv3', answer: (r) => r.abort('failed'), reason: /kelvap\.kv3/ },
    { file: 'data/han.fnt', answer: (r) => r.respond({ status: 404, body: 'no' }), reason: /han\.fnt.*404/ },
    { file: 'kelva.wasm', answer: (r) => r.respond({ status: 200, contentType: 'application/wasm', body: 'not wasm' }),
      reason: /kelva\.wasm: not a WebAssembly module/ },
  ];
  for (const c of cases) {
    const { blocking, setUp } = blockRequests([c.file], c.answer);
    const { page } = await openPage('', setUp);
    const text = await waitForErrorScreen(page);
    assert.match(text, c.reason, c.file);
    // Neither "loading…" for ever nor the start overlay over black.
    assert.equal(await evaluateNoGesture(page, 'document.getElementById("overlay").hidden'), true, c.file);
    assert.equal(await evaluateNoGesture(page, 'kelvaState()'), 'failed', c.file);
    blocking.on = false;
    await page.click('#retry');
    await waitForState(page, 'waiting');
    assert.equal(await errorScreen(page), null, c.file);
    await page.click('#overlay');
    await waitForState(page, 'running');
    await page.close();
  }
});

test('a browser without WebAssembly gets the error screen', async () => {
  const { page } = await openPage('', (p) => p.evaluateOnNewDocument(() => {
    delete window.WebAssembly;
  }));
  assert.match(await waitForErrorScreen(page), /WebAssembly/);
  await page.close();
});

test('a picture that is not a PCX is refused, served or dropped, with the desktop\'s line', async () => {
  // A large PNG with noise, renamed: read as coded pixels it decoded to noise.
  const png = path.join(TMP, 'kelvap.kv3');
  execFileSync('convert', ['-seed', '1', '-size', '640x480', 'xc:', '+noise', 'Random', `PNG:${png}`]);
  const bad = path.join(TMP, 'png-data');
  fs.rmSync(bad, { recursive: true, force: true });
  fs.mkdirSync(bad);
  for (const f of fs.readdirSync(DATA)) fs.copyFileSync(path.join(DATA, f), path.join(bad, f));
  fs.copyFileSync(png, path.join(bad, 'kelvap.kv3'));
  const line = 'kelvap.kv3: damaged picture: not an 8-bit run-length coded PCX ' +
               '(header bytes 0, 2, 3 are 89 4E 47, not 0A 01 08)';

  const served = fs.readFileSync(png);
  const { setUp } = blockRequests(['data/kelvap.kv3'], (r) =>
    r.respond({ status: 200, contentType: 'application/octet-stream', body: served }));
  const first = await openPage('', setUp);
  assert.ok((await waitForErrorScreen(first.page)).includes(line));
  await first.page.close();

  const { page } = await startedPage();
  await waitForState(page, 'running');
  await dropOn(page, [path.join(bad, 'kelvap.kv3')]);
  await page.waitForFunction((l) => document.getElementById('message').textContent.includes(l),
                             { polling: 20, timeout: 5000 }, line);
  await waitForState(page, 'running');
  await page.close();
});

test('touch: Esc ends the scene, and it stays ended until a new tap', async () => {
  const { page, problems } = await openPage('', (p) => p.emulate(PIXEL_7));
  await waitForState(page, 'waiting');
  await page.touchscreen.tap(200, 300);
  await waitForState(page, 'running');
  const esc = await (await page.$('#touch [data-code=Escape]')).boundingBox();
  await page.touchscreen.tap(esc.x + esc.width / 2, esc.y + esc.height / 2);
  await waitForState(page, 'ended');
  // The tap's own click must not run it again.
  await sleep(800);
  assert.equal(await evaluateNoGesture(page, 'kelvaState()'), 'ended');
  await page.touchscreen.tap(200, 300);
  await waitForState(page, 'running');
  assert.equal(await evaluateNoGesture(page, 'kelvaLevel()'), 0);
  // A finger held a moment, as people tap: the scene ends under it, and the
  // release lands on the overlay that came up meanwhile.
  await page.touchscreen.touchStart(esc.x + esc.width / 2, esc.y + esc.height / 2);
  await waitForState(page, 'ended');
  await sleep(150);
  await page.touchscreen.touchEnd();
  await sleep(800);
  assert.equal(await evaluateNoGesture(page, 'kelvaState()'), 'ended');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a drop of several files gives one line for each', async () => {
  const { page } = await startedPage();
  await waitForState(page, 'running');
  // A file of no kind the page takes (pictures, objects and modules are imported).
  const notes = path.join(TMP, 'notes.txt');
  fs.writeFileSync(notes, 'not a data file\n');
  await dropOn(page, [path.join(DATA, 'kelva.mod'), notes]);
  await page.waitForFunction(() => document.getElementById('message').textContent.split('\n').length >= 2,
                             { polling: 20, timeout: 5000 });
  await waitForState(page, 'running');
  const lines = (await message(page)).split('\n');
  assert.equal(lines.length, 2, lines.join(' | '));
  assert.ok(lines.some((l) => l.startsWith('kelva.mod: ')), lines.join(' | '));
  assert.ok(lines.some((l) => l.startsWith('notes.txt: not one of the data files')), lines.join(' | '));
  await page.close();
});

test('keyboard: the canvas takes the focus, Tab moves it, Escape does not start', async () => {
  const { page, problems } = await openPage();
  await waitForState(page, 'waiting');
  // Escape on the start overlay leaves it there.
  await page.keyboard.press('Escape');
  await sleep(200);
  assert.equal(await evaluateNoGesture(page, 'kelvaState()'), 'waiting');
  // Tab moves the focus and starts nothing; one of the stops is the fullscreen button.
  const stops = [];
  for (let i = 0; i < 6; ++i) {
    await page.keyboard.press('Tab');
    stops.push(await evaluateNoGesture(page, 'document.activeElement.id || document.activeElement.tagName'));
  }
  assert.equal(await evaluateNoGesture(page, 'kelvaState()'), 'waiting');
  assert.ok(stops.includes('fullscreen'), `Tab stops: ${stops.join(', ')}`);
  assert.ok(new Set(stops).size > 1, `Tab stops: ${stops.join(', ')}`);
  assert.equal(await evaluateNoGesture(page, 'document.getElementById("screen").focus(), ' +
                                              'document.activeElement.id'), 'screen');
  // Enter starts, as a button does.
  await page.focus('#overlay');
  await page.keyboard.press('Enter');
  await waitForState(page, 'running');
  assert.equal(await evaluateNoGesture(page, 'document.activeElement.id'), 'screen');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the fullscreen button says what it does and stays off the 4:3 picture', async () => {
  const { page } = await startedPage();
  await waitForState(page, 'running');
  // At 800 x 600 the picture fills the window: the button must not cover it.
  const box = await evaluateNoGesture(page, `(() => {
    const b = document.getElementById('fullscreen');
    const r = b.getBoundingClientRect();
    const s = getComputedStyle(b);
    return { visible: s.visibility !== 'hidden' && s.display !== 'none' && s.opacity !== '0' && r.width > 0,
             right: r.right, top: r.top, left: r.left, bottom: r.bottom };
  })()`);
  assert.equal(box.visible, false, `the button covers the picture at ${JSON.stringify(box)}`);
  // Reached with Tab, it shows itself.
  for (let i = 0; i < 6 && await evaluateNoGesture(page, 'document.activeElement.id') !== 'fullscreen'; ++i)
    await page.keyboard.press('Tab');
  assert.equal(await evaluateNoGesture(page, 'document.activeElement.id'), 'fullscreen');
  assert.equal(await evaluateNoGesture(page, 'getComputedStyle(document.getElementById("fullscreen")).opacity'),
               '1');
  assert.equal(await evaluateNoGesture(page, 'kelvaState()'), 'running');
  // Wider than 4:3, it sits in the bar beside the picture.
  await page.setViewport({ width: 1100, height: 600 });
  await page.focus('#screen');
  await sleep(100);
  const wide = await evaluateNoGesture(page, `(() => {
    const b = document.getElementById('fullscreen');
    const r = b.getBoundingClientRect();
    return { left: r.left, width: r.width, opacity: getComputedStyle(b).opacity };
  })()`);
  assert.ok(wide.width > 0 && wide.left >= 150 + 800 && wide.opacity === '1', JSON.stringify(wide));
  // Its label follows the state.
  assert.equal(await page.$eval('#fullscreen', (b) => b.textContent), 'fullscreen');
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement !== null, { polling: 20, timeout: 5000 });
  await page.waitForFunction(() => document.getElementById('fullscreen').textContent === 'exit fullscreen',
                             { polling: 20, timeout: 5000 });
  await page.close();
});

test('the message line is readable over any frame and goes away by itself', async () => {
  const { page } = await startedPage();
  await waitForState(page, 'running');
  const stranger = path.join(TMP, 'notes.txt');
  fs.writeFileSync(stranger, 'not data');
  await dropOn(page, [stranger]);
  await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('notes.txt: '),
                             { polling: 20, timeout: 5000 });
  const look = await evaluateNoGesture(page, `(() => {
    const s = getComputedStyle(document.getElementById('message'));
    return s.backgroundColor;
  })()`);
  const alpha = /rgba?\(([^)]*)\)/.exec(look)[1].split(',').map(Number);
  assert.ok(alpha.length === 4 ? alpha[3] >= 0.6 : true, `background ${look}`);
  assert.notEqual(look, 'rgba(0, 0, 0, 0)');
  await page.waitForFunction(() => {
    const m = document.getElementById('message');
    return m.hidden || getComputedStyle(m).display === 'none';
  }, { polling: 100, timeout: 15000 });
  await page.close();
});
