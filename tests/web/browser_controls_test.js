// The page's player controls: P pauses passes and music together, M mutes,
// - and + step the volume, with a note over the page (never in the canvas);
// none of these keys reaches the scene. Game controllers through a stubbed
// navigator.getGamepads, with the desktop's mapping; the touch buttons.
//   node browser_controls_test.js SITE_DIR BIN_DIR TMP_DIR
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { puppeteer, evaluateNoGesture, waitForState, startedPage } = require('./harness.js');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const screen = (page) => evaluateNoGesture(page, 'Array.from(kelvaScreen())');
const differ = (a, b) => a.reduce((n, v, i) => n + (v !== b[i]), 0);
const note = (page) => evaluateNoGesture(page, `(() => {
  const n = document.getElementById('note');
  return n && !n.hidden ? n.textContent : '';
})()`);
const gain = (page) => evaluateNoGesture(page, 'kelvaAudio.gain.gain.value');

async function waitFor(page, expression, timeout = 5000) {
  const until = Date.now() + timeout;
  for (;;) {
    if (await evaluateNoGesture(page, expression)) return;
    if (Date.now() > until) throw new Error(`timed out waiting for ${expression}`);
    await sleep(20);
  }
}

test('P pauses the passes and the music together and resumes both; the note shows outside the canvas', async () => {
  const { page, problems } = await startedPage();
  await waitForState(page, 'running');
  await waitFor(page, 'kelvaAudio.context.state === "running"');
  await page.keyboard.press('KeyP');
  await waitForState(page, 'paused');
  await waitFor(page, 'kelvaAudio.context.state === "suspended"');
  assert.equal(await note(page), 'paused');
  // The note is an element of the page over the canvas, not in its pixels.
  assert.equal(await evaluateNoGesture(page, 'document.getElementById("note").parentElement === document.body'),
               true);
  const held = await screen(page);
  await sleep(400);
  assert.equal(differ(held, await screen(page)), 0, 'the picture moved while paused');
  assert.equal(await evaluateNoGesture(page, 'kelvaState()'), 'paused');
  assert.equal(await note(page), 'paused', 'the note stays while paused');

  await page.keyboard.press('Pause');
  await waitForState(page, 'running');
  await waitFor(page, 'kelvaAudio.context.state === "running"');
  assert.equal(await note(page), '');
  const before = await screen(page);
  await sleep(300);
  assert.ok(differ(before, await screen(page)) > 100, 'the picture does not move after resuming');
  assert.deepEqual(problems, []);
  await page.close();
});

test('M mutes, - and + step the volume by ten, and none of the keys reaches the scene', async () => {
  const { page, problems } = await startedPage();
  await waitForState(page, 'running');
  assert.equal(await gain(page), 1);
  const cases = [
    { key: 'KeyM', note: 'muted', gain: 0 },
    { key: 'KeyM', note: 'unmuted', gain: 1 },
    { key: 'Minus', note: 'volume 90%', gain: 0.9 },
    { key: 'Minus', times: 4, note: 'volume 50%', gain: 0.5 },
    { key: 'NumpadAdd', note: 'volume 60%', gain: 0.6 },
    { key: 'Equal', note: 'volume 70%', gain: 0.7 },
    { key: 'KeyM', note: 'muted', gain: 0 },
    { key: 'NumpadSubtract', note: 'volume 60%', gain: 0.6 },  // a step ends the mute
    { key: 'Minus', times: 8, note: 'volume 0%', gain: 0 },
  ];
  for (const c of cases) {
    for (let i = 0; i < (c.times || 1); ++i) await page.keyboard.press(c.key);
    assert.equal(await note(page), c.note, c.key);
    assert.ok(Math.abs(await gain(page) - c.gain) < 1e-6, `${c.key}: gain ${await gain(page)}, not ${c.gain}`);
  }
  // Held down, the player's keys are not the scene's (given a few passes to
  // take what came).
  for (const key of ['KeyP', 'KeyM', 'Minus', 'Equal']) {
    await page.keyboard.down(key);
    await sleep(100);
    assert.equal(await evaluateNoGesture(page, 'kelvaKeysHeld()'), 0, `${key} reached the scene`);
    await page.keyboard.up(key);
    if (key === 'KeyP') {
      await waitForState(page, 'paused');
      await page.keyboard.press('KeyP');
      await waitForState(page, 'running');
    }
  }
  // The arrows still do.
  await page.keyboard.down('ArrowRight');
  await waitFor(page, 'kelvaKeysHeld() === 1');
  await page.keyboard.up('ArrowRight');
  assert.deepEqual(problems, []);
  await page.close();
});

// A standard-mapping controller the page sees through navigator.getGamepads,
// plugged in later by the test (window.plugPad / window.unplugPad).
async function stubGamepads(page) {
  await page.evaluateOnNewDocument(() => {
    const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
    window.pad = { index: 0, id: 'stub pad', connected: true, mapping: 'standard', timestamp: 0,
                   axes: [0, 0, 0, 0], buttons };
    const pads = [null, null, null, null];
    navigator.getGamepads = () => pads;
    window.plugPad = () => {
      pads[0] = window.pad;
      const e = new Event('gamepadconnected');
      e.gamepad = window.pad;
      window.dispatchEvent(e);
    };
    window.unplugPad = () => { pads[0] = null; };
    window.setButton = (i, down) => { buttons[i].pressed = down; buttons[i].value = down ? 1 : 0; };
  });
}

test('a controller plugged in while the scene runs: d-pad and stick morph, Start pauses, A mutes, Back ends', async () => {
  const { page, problems } = await startedPage('', stubGamepads);
  await waitForState(page, 'running');
  await evaluateNoGesture(page, 'plugPad()');
  await evaluateNoGesture(page, 'setButton(15, true)');  // d-pad right
  await waitFor(page, 'kelvaLevel() === 16');
  await evaluateNoGesture(page, 'setButton(15, false)');
  await waitFor(page, 'kelvaKeysHeld() === 0');
  // The stick inside its dead zone does nothing; beyond it, left.
  await evaluateNoGesture(page, 'pad.axes[0] = -0.3');
  await sleep(200);
  assert.equal(await evaluateNoGesture(page, 'kelvaLevel()'), 16, 'the stick moved inside the dead zone');
  await evaluateNoGesture(page, 'pad.axes[0] = -0.9');
  await waitFor(page, 'kelvaLevel() < 16');
  // Unplugged while held: the key is let go.
  await evaluateNoGesture(page, 'unplugPad()');
  await waitFor(page, 'kelvaKeysHeld() === 0');
  const level = await evaluateNoGesture(page, 'kelvaLevel()');
  await sleep(200);
  assert.equal(await evaluateNoGesture(page, 'kelvaLevel()'), level, 'the level moves with the controller gone');
  await evaluateNoGesture(page, 'pad.axes[0] = 0; plugPad()');

  const press = async (button) => {
    await evaluateNoGesture(page, `setButton(${button}, true)`);
    await sleep(100);
    await evaluateNoGesture(page, `setButton(${button}, false)`);
    await sleep(100);
  };
  await press(9);  // Start
  await waitForState(page, 'paused');
  await waitFor(page, 'kelvaAudio.context.state === "suspended"');
  await press(9);
  await waitForState(page, 'running');
  await press(0);  // A
  assert.equal(await gain(page), 0);
  assert.equal(await note(page), 'muted');
  await press(1);  // B
  assert.equal(await gain(page), 1);
  await press(8);  // Back
  await waitForState(page, 'ended');
  assert.equal(await evaluateNoGesture(page, 'kelvaMusicPlaying()'), false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('on a touch screen the pause and mute buttons do what P and M do', async () => {
  const { page, problems } = await (async () => {
    const opened = await require('./harness.js').openPage('', async (p) => {
      await p.emulate(puppeteer.KnownDevices['Pixel 5']);
    });
    await waitForState(opened.page, 'waiting');
    await opened.page.touchscreen.tap(100, 300);
    return opened;
  })();
  await waitForState(page, 'running');
  assert.equal(await page.$eval('#player', (e) => getComputedStyle(e).display), 'flex');
  const tap = async (selector) => {
    const box = await (await page.$(selector)).boundingBox();
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  };
  await tap('#pause-button');
  await waitForState(page, 'paused');
  await tap('#pause-button');
  await waitForState(page, 'running');
  await tap('#mute-button');
  assert.equal(await gain(page), 0);
  await tap('#mute-button');
  assert.equal(await gain(page), 1);
  assert.equal(await evaluateNoGesture(page, 'kelvaState()'), 'running', 'a tap on a button restarted or ended');
  assert.deepEqual(problems, []);
  await page.close();
});
