// The browser tests of the page itself: start, test mode and bench, keys,
// music, drops, touch and Escape (shared set-up in harness.js).
//   node browser_page_test.js SITE_DIR BIN_DIR TMP_DIR
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {
  puppeteer, BIN, TMP, DATA, openPage, evaluateNoGesture, waitForState, message, startedPage, sha, musicBytes,
  hearsMusic, dropOn,
} = require('./harness.js');

test('the page loads clean, waits for a gesture, then runs the scene', async () => {
  const { page, problems } = await openPage();
  // Polled without a gesture: puppeteer's own waits would count as one.
  for (let i = 0; i < 200; ++i) {
    if (await evaluateNoGesture(page, 'window.kelvaState ? kelvaState() : ""') === 'waiting') break;
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.equal(await evaluateNoGesture(page, 'kelvaAudio.context.state'), 'suspended');
  assert.equal(await evaluateNoGesture(page, 'kelvaState()'), 'waiting');
  assert.equal(await evaluateNoGesture(page, 'getComputedStyle(document.getElementById("overlay")).display'),
               'flex');
  assert.equal(await evaluateNoGesture(page, 'document.getElementById("overlay").textContent'),
               'click or press a key to start');
  // The first frame is under the overlay already.
  const colours = `(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const seen = new Set();
    for (let i = 0; i < d.length; i += 4 * 97) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
    return seen.size;
  })()`;
  assert.ok(await evaluateNoGesture(page, colours) > 10, 'no first frame under the overlay');

  await page.click('#overlay');
  await waitForState(page, 'running');
  assert.equal(await page.$eval('#overlay', (e) => e.hidden), true);
  const first = await page.evaluate(() => Array.from(kelvaScreen()));
  await new Promise((r) => setTimeout(r, 300));
  // The canvas: black bars at the sides of an 800 x 600 view are none (it is
  // 4:3 already), the picture fills it with many colours, the object moves.
  const view = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    for (let i = 0; i < d.length; i += 4 * 97) colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
    return { w: c.width, h: c.height, colours: colours.size };
  });
  assert.equal(view.w, 800);
  assert.equal(view.h, 600);
  assert.ok(view.colours > 40, `only ${view.colours} colours on the canvas`);
  const later = await page.evaluate(() => Array.from(kelvaScreen()));
  let changed = 0;
  for (let i = 0; i < 64000; ++i) changed += first[i] !== later[i];
  assert.ok(changed > 1000, `the object did not move (${changed} pixels changed)`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('test mode gives kelva-render --raw byte for byte', async () => {
  const lists = [
    // Up through all 17 looks, tilted up.
    { keys: 'right@1-16,up@20-40', frames: 50 },
    // Part way, tilted down, back a little.
    { keys: 'right@1-8,down@5-30,left@31-33', frames: 40 },
    // Up and down again, both tilts, ended by Escape (no frame count).
    { keys: 'right@3-30,left@40-60,up@45-50,down@55-70,esc@80', frames: null },
  ];
  for (const { keys, frames } of lists) {
    const rawFile = path.join(TMP, 'render.raw');
    const args = ['--data', DATA, '--keys', keys, '--raw', rawFile];
    if (frames !== null) args.push('--frames', String(frames));
    execFileSync(path.join(BIN, 'kelva-render'), args, { stdio: 'ignore' });
    const expected = fs.readFileSync(rawFile);
    const query = `?keys=${encodeURIComponent(keys)}${frames !== null ? `&frames=${frames}` : ''}&raw=1`;
    const { page, problems } = await openPage(query);
    await page.waitForFunction(() => document.title === 'done' || document.title === 'failed', { polling: 20 });
    assert.equal(await page.title(), 'done', await message(page));
    const got = await page.evaluate(async () => {
      const raw = window.kelvaRaw;
      const hashes = [];
      for (let at = 0; at < raw.length; at += 64000) {
        const d = await crypto.subtle.digest('SHA-256', raw.subarray(at, at + 64000));
        hashes.push(Array.from(new Uint8Array(d), (b) => b.toString(16).padStart(2, '0')).join(''));
      }
      return { length: raw.length, hashes };
    });
    assert.equal(got.length, expected.length, `${keys}: frame bytes`);
    for (let f = 0; f < got.hashes.length; ++f)
      assert.equal(got.hashes[f], sha(expected.subarray(64000 * f, 64000 * (f + 1))), `${keys}: frame ${f + 1}`);
    assert.deepEqual(problems, []);
    await page.close();
  }
  // A list kelva-render refuses is refused with its reason.
  for (const [query, reason] of [
    ['?keys=jump@1&raw=1', 'key list item "jump@1": unknown key "jump" (esc, left, right, up, down)'],
    ['?keys=right@1&frames=x&raw=1', 'frames: "x" is not a number of frames (0 or more)'],
    ['?frames=20000&raw=1', 'kelva: a test run keeps at most 15000 frames in memory, this one 20000'],
  ]) {
    const { page, problems } = await openPage(query);
    await page.waitForFunction(() => document.title === 'done' || document.title === 'failed', { polling: 20 });
    assert.equal(await page.title(), 'failed', query);
    assert.equal(await message(page), reason, query);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('?bench=1 prints kelva-render --bench\'s lines', async () => {
  const native = execFileSync(path.join(BIN, 'kelva-render'), ['--bench', '--data', DATA]).toString().trim().split('\n');
  const { page, problems } = await openPage('?bench=1');
  await page.waitForFunction(() => document.title === 'done' || document.title === 'failed',
                             { polling: 50, timeout: 60000 });
  assert.equal(await page.title(), 'done', await message(page));
  const lines = await page.evaluate(() => window.kelvaBench);
  const shape = (l) => l.replace(/[0-9]+(\.[0-9]+)?/g, 'N').replace(/^level N/, `level ${l.split(' ')[1]}`);
  assert.deepEqual(lines.map(shape), native.map(shape));
  assert.equal(await message(page), lines.join('\n'));
  console.log(['kelva-render --bench:', ...native, 'page ?bench=1:', ...lines].map((l) => `# ${l}`).join('\n'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('held keys change the look and captions; on blur no key stays held', async () => {
  const { page, problems } = await startedPage();
  await waitForState(page, 'running');
  const before = await page.evaluate(() => Array.from(kelvaScreen().subarray(320 * 20, 320 * 56)));
  // Listened to after the page's own handler: the arrows' default (scrolling) is off.
  await page.evaluate(() => {
    window.arrowDefaults = [];
    window.addEventListener('keydown', (e) => window.arrowDefaults.push(`${e.code}:${e.defaultPrevented}`));
  });
  await page.keyboard.down('ArrowRight');
  await page.waitForFunction(() => kelvaLevel() === 16, { polling: 20, timeout: 5000 });
  await page.keyboard.up('ArrowRight');
  await page.waitForFunction(() => kelvaKeysHeld() === 0, { polling: 10, timeout: 2000 });
  // The caption rows (20..55) now read "Glass Motion Blur" over the picture.
  const afterRows = await page.evaluate(() => Array.from(kelvaScreen().subarray(320 * 20, 320 * 56)));
  let changed = 0;
  for (let i = 0; i < before.length; ++i) changed += before[i] !== afterRows[i];
  assert.ok(changed > 2000, `captions did not change (${changed} pixels)`);
  // The page does not scroll on arrow keys.
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  const defaults = await page.evaluate(() => window.arrowDefaults);
  assert.ok(defaults.length > 0 && defaults.every((d) => d === 'ArrowRight:true'), defaults.join(' '));
  // F and the button toggle fullscreen; F does not reach the scene.
  await page.keyboard.press('KeyF');
  await page.waitForFunction(() => document.fullscreenElement !== null, { polling: 20, timeout: 3000 });
  await page.keyboard.press('KeyF');
  await page.waitForFunction(() => document.fullscreenElement === null, { polling: 20, timeout: 3000 });
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement !== null, { polling: 20, timeout: 3000 });
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement === null, { polling: 20, timeout: 3000 });

  await page.keyboard.down('ArrowLeft');
  // The focus goes as soon as the look has moved, from inside the page, so
  // that a slow round trip cannot let the held key run the look down to 0.
  await page.evaluate(() => new Promise((resolve, reject) => {
    const until = performance.now() + 5000;
    const tick = () => {
      if (kelvaLevel() < 14) {
        window.dispatchEvent(new Event('blur'));
        resolve();
      } else if (performance.now() > until) {
        reject(new Error('Left held did not move the look'));
      } else {
        setTimeout(tick, 2);
      }
    };
    tick();
  }));
  await new Promise((r) => setTimeout(r, 100));
  const level = await page.evaluate(() => kelvaLevel());
  await new Promise((r) => setTimeout(r, 400));
  assert.equal(await page.evaluate(() => kelvaLevel()), level, 'the look still moves after the blur');
  assert.ok(level > 0);
  assert.equal(await page.evaluate(() => kelvaKeysHeld()), 0);
  await page.keyboard.up('ArrowLeft');
  assert.deepEqual(problems, []);
  await page.close();
});

test('music: running context, a level within 2 s, the desktop player\'s samples', async () => {
  const reference = path.join(TMP, 'music.pcm');
  execFileSync(path.join(BIN, 'kelva-music-reference'), [path.join(DATA, 'kelva.mod'), '2', reference]);
  const expected = fs.readFileSync(reference);
  // The AudioWorklet, then the ScriptProcessorNode a browser without it gets.
  const variants = [
    { name: 'AudioWorklet', setUp: null },
    { name: 'ScriptProcessorNode', setUp: (p) => p.evaluateOnNewDocument(() => {
      Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get: () => undefined });
    }) },
  ];
  for (const { name, setUp } of variants) {
    const { page, problems } = await startedPage('', setUp);
    await waitForState(page, 'running');
    assert.equal(await page.evaluate(() => kelvaAudio.context.state), 'running', name);
    assert.equal(await page.evaluate(() => kelvaAudio.context.sampleRate), 11111, name);
    assert.equal(await page.evaluate(() => kelvaMusicNode()), name);
    await hearsMusic(page);
    const got = await musicBytes(page);
    assert.equal(got.length, expected.length, name);
    assert.ok(got.equals(expected), `${name}: the page rendered other samples than the desktop player`);
    assert.deepEqual(problems, [], name);
    await page.close();
  }
});

test('without Web Audio: "SB not found." and the scene runs silent', async () => {
  const { page, problems } = await startedPage('', (p) => p.evaluateOnNewDocument(() => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
  }));
  await waitForState(page, 'running');
  assert.equal(await message(page), 'SB not found.');
  assert.equal(await page.evaluate(() => kelvaMusicPlaying()), false);
  await page.keyboard.down('ArrowRight');
  await page.waitForFunction(() => kelvaLevel() >= 3, { polling: 10 });
  await page.keyboard.up('ArrowRight');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a bad module stops the start; a bad dropped picture keeps the scene', async () => {
  // The site's kelva.mod replaced on its way to the page.
  const { page, problems } = await startedPage('', async (p) => {
    await p.setRequestInterception(true);
    p.on('request', (r) => {
      if (r.url().endsWith('/data/kelva.mod')) {
        r.respond({ status: 200, contentType: 'application/octet-stream', body: Buffer.alloc(4000, 7) });
      } else {
        r.continue();
      }
    });
  });
  await waitForState(page, 'ended');
  assert.equal(await message(page), 'Error loading file.');
  assert.equal(await page.evaluate(() => kelvaMusicPlaying()), false);
  assert.deepEqual(problems, []);
  await page.close();

  // The desktop's line for the same damaged picture.
  const bad = path.join(TMP, 'bad-data');
  fs.rmSync(bad, { recursive: true, force: true });
  fs.mkdirSync(bad);
  for (const f of fs.readdirSync(DATA)) fs.copyFileSync(path.join(DATA, f), path.join(bad, f));
  const picture = fs.readFileSync(path.join(DATA, 'kelvap.kv3')).subarray(0, 1000);
  fs.writeFileSync(path.join(bad, 'kelvap.kv3'), picture);
  let line = '';
  try {
    execFileSync(path.join(BIN, 'kelva-render'), ['--data', bad]);
  } catch (e) {
    line = e.stderr.toString().trim();  // every message goes to standard error
  }
  assert.ok(line.startsWith('kelvap.kv3'), `kelva-render said "${line}"`);

  const second = await startedPage();
  await waitForState(second.page, 'running');
  await second.page.keyboard.down('ArrowRight');
  await second.page.waitForFunction(() => kelvaLevel() >= 3, { polling: 10 });
  await second.page.keyboard.up('ArrowRight');
  const dropFiles = (files) => dropOn(second.page, files);
  const stranger = path.join(bad, 'notes.txt');
  fs.writeFileSync(stranger, 'not data');
  await dropFiles([stranger]);
  await second.page.waitForFunction(() => document.getElementById('message').textContent.startsWith('notes.txt: '),
                                    { polling: 20, timeout: 5000 });
  assert.match(await message(second.page), /^notes\.txt: not one of the data files \(kelva\.mod, /);
  await dropFiles([path.join(bad, 'kelvap.kv3')]);
  await second.page.waitForFunction((l) => document.getElementById('message').textContent === l,
                                    { polling: 20, timeout: 5000 }, line);
  await waitForState(second.page, 'running');
  // Running on the previous files: the picture's rows still move and the music plays.
  const a = await second.page.evaluate(() => Array.from(kelvaScreen()));
  await new Promise((r) => setTimeout(r, 200));
  const b = await second.page.evaluate(() => Array.from(kelvaScreen()));
  assert.ok(a.some((v, i) => v !== b[i]), 'the scene stopped');
  assert.equal(await second.page.evaluate(() => kelvaMusicPlaying()), true);
  // A good file is taken: the scene runs again from its set-up, with a line saying so.
  await second.page.keyboard.down('ArrowRight');
  await second.page.waitForFunction(() => kelvaLevel() >= 3, { polling: 10 });
  await second.page.keyboard.up('ArrowRight');
  await dropFiles([path.join(DATA, 'kelva0.kv3')]);
  await second.page.waitForFunction(() => kelvaLevel() === 0 && kelvaState() === 'running', { polling: 10 });
  assert.equal(await message(second.page), 'kelva0.kv3: taken');
  assert.deepEqual(second.problems, []);
  await second.page.close();

  // Before the first gesture: the bad picture is refused and the start
  // overlay stays; the start then runs on the site's files.
  const third = await openPage();
  await waitForState(third.page, 'waiting');
  await dropOn(third.page, [path.join(bad, 'kelvap.kv3')]);
  await third.page.waitForFunction((l) => document.getElementById('message').textContent === l,
                                   { polling: 20, timeout: 5000 }, line);
  assert.equal(await third.page.evaluate(() => kelvaState()), 'waiting');
  await third.page.click('#overlay');
  await waitForState(third.page, 'running');
  assert.equal(await message(third.page), '');
  assert.deepEqual(third.problems, []);
  await third.page.close();
});

test('touch: holding the on-screen Right raises the look', async () => {
  const { page, problems } = await openPage('', async (p) => {
    await p.emulate(puppeteer.KnownDevices['Pixel 5']);
  });
  await waitForState(page, 'waiting');
  assert.equal(await page.$eval('#touch', (e) => getComputedStyle(e).display), 'flex');
  // Sharp on the phone's dense screen: one canvas pixel per device pixel.
  const size = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return [c.width, c.height, Math.round(c.clientWidth * devicePixelRatio),
            Math.round(c.clientHeight * devicePixelRatio), devicePixelRatio];
  });
  assert.ok(size[4] > 1, 'the emulated phone has devicePixelRatio 1');
  assert.deepEqual(size.slice(0, 2), size.slice(2, 4));
  await page.screenshot({ path: path.join(TMP, 'touch-waiting.png') });
  await page.touchscreen.tap(100, 100);
  await waitForState(page, 'running');
  const box = await (await page.$('#touch [data-code=ArrowRight]')).boundingBox();
  await page.touchscreen.touchStart(box.x + box.width / 2, box.y + box.height / 2);
  await page.waitForFunction(() => kelvaLevel() >= 5, { polling: 10, timeout: 5000 });
  await page.screenshot({ path: path.join(TMP, 'touch-running.png') });
  await page.touchscreen.touchEnd();
  await new Promise((r) => setTimeout(r, 100));
  const level = await page.evaluate(() => kelvaLevel());
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await page.evaluate(() => kelvaLevel()), level, 'the key stayed held after the touch ended');
  assert.equal(await page.evaluate(() => kelvaKeysHeld()), 0);
  assert.deepEqual(problems, []);
  await page.close();
});

test('Escape ends the scene and the music; a click runs it again', async () => {
  const { page, problems } = await startedPage();
  await waitForState(page, 'running');
  await page.keyboard.down('ArrowRight');
  await page.waitForFunction(() => kelvaLevel() >= 4, { polling: 10 });
  await page.keyboard.up('ArrowRight');
  await page.keyboard.press('Escape');
  await waitForState(page, 'ended');
  assert.equal(await page.$eval('#overlay', (e) => e.hidden ? '' : e.textContent),
               'press a key or click to run again');
  assert.equal(await page.evaluate(() => kelvaMusicPlaying()), false);
  await page.click('#overlay');
  await waitForState(page, 'running');
  // A whole new set-up: the look starts at 0 again, with its music.
  assert.equal(await page.evaluate(() => kelvaLevel()), 0);
  assert.equal(await page.evaluate(() => kelvaMusicPlaying()), true);
  await page.keyboard.press('Escape');
  await waitForState(page, 'ended');
  await page.keyboard.press('Space');
  await waitForState(page, 'running');
  // A good file dropped after Escape runs the scene again at once.
  await page.keyboard.press('Escape');
  await waitForState(page, 'ended');
  await dropOn(page, [path.join(DATA, 'kelva0.kv3')]);
  await waitForState(page, 'running');
  assert.equal(await page.$eval('#overlay', (e) => e.hidden), true);
  assert.equal(await page.evaluate(() => kelvaMusicPlaying()), true);
  assert.deepEqual(problems, []);
  await page.close();
});
