// The site as it is served and installed: compressed with cache headers, the
// loading bar, the service worker offline and across a new build, the
// manifest and icons, and what a phone needs (wake lock, the file picker,
// the controls hint). Shared set-up in harness.js.
//   node browser_offline_test.js SITE_DIR BIN_DIR TMP_DIR
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');
const {
  SITE, TMP, DATA, puppeteer, base, browser, openPage, evaluateNoGesture, waitForState, message, startedPage,
  hearsMusic, freePort, serveSite, waitForServer,
} = require('./harness.js');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

test('served compressed to browsers that take it, with cache headers', async () => {
  const wasm = fs.readFileSync(path.join(SITE, 'kelva.wasm'));
  const cases = [
    { accept: 'gzip, deflate, br', encoding: 'br', decode: zlib.brotliDecompressSync },
    { accept: 'gzip', encoding: 'gzip', decode: zlib.gunzipSync },
    { accept: '', encoding: undefined, decode: (b) => b },
  ];
  for (const c of cases) {
    const r = await get(`${base()}kelva.wasm`, { 'Accept-Encoding': c.accept });
    assert.equal(r.status, 200, c.accept);
    assert.equal(r.headers['content-encoding'], c.encoding, c.accept);
    assert.equal(r.headers['content-type'], 'application/wasm', c.accept);
    assert.ok(c.decode(r.body).equals(wasm), `${c.accept}: not the site's kelva.wasm`);
    if (c.encoding) assert.ok(r.body.length < wasm.length * 0.6, `${c.encoding}: ${r.body.length} bytes`);
    assert.match(r.headers['cache-control'] || '', /max-age=0|no-cache/, c.accept);
    assert.match(r.headers.vary || '', /Accept-Encoding/i);
    assert.ok(r.headers.etag, c.accept);
    // Asked again with its ETag: a short "not modified".
    const again = await get(`${base()}kelva.wasm`, { 'Accept-Encoding': c.accept, 'If-None-Match': r.headers.etag });
    assert.equal(again.status, 304, c.accept);
  }
  // The whole site as a browser downloads it: a third of its size.
  const listed = (await get(`${base()}kelva-files.js`)).body.toString();
  const files = JSON.parse(/self\.KELVA_SITE = (\{[\s\S]*\});/.exec(listed)[1]).files;
  let raw = 0, sent = 0;
  for (const [file, { size }] of Object.entries(files)) {
    raw += size;
    sent += (await get(`${base()}${file}`, { 'Accept-Encoding': 'gzip, br' })).body.length;
  }
  assert.ok(sent < raw * 0.45, `${sent} of ${raw} bytes sent`);
});

test('the wasm download starts with the page, and a bar counts the bytes', async () => {
  const { page, problems } = await openPage('', async (p) => {
    const cdp = await p.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    // Slow enough to watch the bar fill.
    await cdp.send('Network.emulateNetworkConditions',
                   { offline: false, latency: 40, downloadThroughput: 300 * 1024, uploadThroughput: 100 * 1024 });
  });
  const seen = [];
  while (seen.length < 400) {
    const s = await evaluateNoGesture(page, `(() => {
      const p = document.getElementById('progress');
      return { state: kelvaState(), value: p ? p.value : -1, max: p ? p.max : -1,
               text: (document.getElementById('progress-text') || {}).textContent || '' };
    })()`);
    seen.push(s);
    if (s.state !== 'loading') break;
    await sleep(25);
  }
  assert.equal(seen[seen.length - 1].state, 'waiting');
  const partway = seen.filter((s) => s.state === 'loading' && s.value > 0 && s.value < s.max);
  assert.ok(partway.length >= 3, `the bar never showed a part: ${JSON.stringify(seen.slice(0, 5))}`);
  assert.match(partway[0].text, /^loading… \d+ KB of \d+ KB$/);
  for (let i = 1; i < partway.length; ++i) assert.ok(partway[i].value >= partway[i - 1].value, 'the bar went back');
  const total = partway[0].max;
  const listed = JSON.parse(/self\.KELVA_SITE = (\{[\s\S]*\});/.exec(
    fs.readFileSync(path.join(SITE, 'kelva-files.js'), 'utf8'))[1]).files;
  const expected = ['kelva.js', 'kelva.wasm', ...fs.readdirSync(DATA).filter((f) => !/\.(gz|br)$/.test(f))
    .map((f) => `data/${f}`)].reduce((n, f) => n + listed[f].size, 0);
  assert.equal(total, expected);
  // kelva.wasm was asked for before the loader script had even arrived
  // (the page's preload), and compiled from the one download.
  const timing = await evaluateNoGesture(page, `(() => {
    const at = (name) => performance.getEntriesByType('resource').filter((e) => e.name.endsWith(name));
    return { wasm: at('/kelva.wasm').map((e) => e.startTime), loader: at('/kelva-load.js').map((e) => e.responseEnd) };
  })()`);
  assert.equal(timing.wasm.length, 1, JSON.stringify(timing));
  assert.ok(timing.wasm[0] < timing.loader[0], JSON.stringify(timing));
  assert.deepEqual(problems, []);
  await page.close();
});

// A page that the service worker may answer.
const withWorker = (p) => p.setBypassServiceWorker(false);

async function workerReady(page) {
  await page.waitForFunction(async () => {
    const r = await navigator.serviceWorker.getRegistration();
    return r && r.active && r.active.state === 'activated';
  }, { polling: 100, timeout: 20000 });
}

test('once loaded, it runs offline with music', async () => {
  const { page } = await openPage('', withWorker);
  await waitForState(page, 'waiting');
  await workerReady(page);
  await page.setOfflineMode(true);
  await page.reload();
  await waitForState(page, 'waiting');
  assert.equal(await evaluateNoGesture(page, 'navigator.serviceWorker.controller !== null'), true);
  await page.click('#overlay');
  await waitForState(page, 'running');
  await hearsMusic(page);
  assert.equal(await evaluateNoGesture(page, 'kelvaMusicPlaying()'), true);
  await page.setOfflineMode(false);
  await page.close();
});

test('a new build replaces the cached one whole, never mixed', async () => {
  // A copy of the site on a server (and so an origin) of its own.
  const site = path.join(TMP, 'site-builds');
  fs.rmSync(site, { recursive: true, force: true });
  fs.cpSync(SITE, site, { recursive: true });
  const port = await freePort();
  const url = `http://127.0.0.1:${port}/`;
  let server = serveSite(site, port);
  await waitForServer(url);
  // Through the page's fetch, so through its service worker (a gesture is of no matter here).
  const read = (page, file) => page.evaluate((f) => fetch(f).then((r) => r.text()), file);
  const context = await browser().createBrowserContext();
  try {
    const page = await context.newPage();
    await page.goto(url);
    await waitForState(page, 'waiting');
    await workerReady(page);
    const oldPage = await read(page, 'kelva-page.js');
    const oldView = await read(page, 'kelva-view.js');

    const restart = async (change) => {
      server.kill();
      change();
      server = serveSite(site, port);
      await waitForServer(url);
    };
    const listFiles = () => execFileSync('python3', [path.join(__dirname, '..', '..', 'scripts', 'site-files.py'), site]);
    const workerSettled = (p) => p.evaluate(async () => {
      const r = await navigator.serviceWorker.getRegistration();
      await r.update().catch(() => {});
      while (r.installing) await new Promise((resolve) => setTimeout(resolve, 50));
      return { waiting: r.waiting !== null, version: self.KELVA_SITE.version };
    });

    // A build whose list does not match what is served (a file changed after
    // the list was made): its worker fails to install, the old build stays whole.
    await restart(() => {
      fs.appendFileSync(path.join(site, 'kelva-page.js'), '// build 2\n');
      listFiles();
      fs.appendFileSync(path.join(site, 'kelva-view.js'), '// not listed\n');
      for (const copy of ['kelva-view.js.gz', 'kelva-view.js.br']) fs.rmSync(path.join(site, copy), { force: true });
    });
    assert.equal((await workerSettled(page)).waiting, false);
    await page.reload();
    await waitForState(page, 'waiting');
    assert.equal(await read(page, 'kelva-page.js'), oldPage);
    assert.equal(await read(page, 'kelva-view.js'), oldView);
    assert.equal((await page.evaluate(() => caches.keys())).length, 1);

    // The next build proper changes two files.
    await restart(() => {
      fs.writeFileSync(path.join(site, 'kelva-view.js'), `${oldView}// build 2\n`);
      listFiles();
    });

    // While a page of the old build is open, the old build answers, whole.
    await page.reload();
    await waitForState(page, 'waiting');
    assert.equal(await read(page, 'kelva-page.js'), oldPage);
    assert.equal(await read(page, 'kelva-view.js'), oldView);
    await page.waitForFunction(async () => {
      const r = await navigator.serviceWorker.getRegistration();
      return r && r.waiting !== null;
    }, { polling: 100, timeout: 20000 });
    await page.close();

    // Once none is open, the new build takes over: every file is the new one.
    const next = await context.newPage();
    await next.goto(url);
    await waitForState(next, 'waiting');
    for (let i = 0; i < 100 && !(await read(next, 'kelva-page.js')).endsWith('// build 2\n'); ++i) {
      await sleep(100);
      await next.reload();
      await waitForState(next, 'waiting');
    }
    assert.ok((await read(next, 'kelva-page.js')).endsWith('// build 2\n'));
    assert.ok((await read(next, 'kelva-view.js')).endsWith('// build 2\n'));
    assert.equal(await evaluateNoGesture(next, 'navigator.serviceWorker.controller !== null'), true);
    assert.deepEqual(await next.evaluate(() => caches.keys()), [`kelva-${JSON.parse(/self\.KELVA_SITE = (\{[\s\S]*\});/
      .exec(fs.readFileSync(path.join(site, 'kelva-files.js'), 'utf8'))[1]).version}`]);
    // What the cache holds is byte for byte the new build.
    const cached = await next.evaluate(async () => {
      const cache = await caches.open((await caches.keys())[0]);
      const out = {};
      for (const r of await cache.keys()) out[new URL(r.url).pathname.slice(1)] =
        Array.from(new Uint8Array(await (await cache.match(r)).arrayBuffer()).subarray(-16));
      return out;
    });
    assert.ok(Object.keys(cached).length >= 15, Object.keys(cached).join(', '));
    for (const [file, tail] of Object.entries(cached)) {
      const bytes = fs.readFileSync(path.join(site, file));
      assert.deepEqual(tail, Array.from(bytes.subarray(-16)), file);
    }
    await next.close();
  } finally {
    await context.close();
    server.kill();
  }
});

test('it installs: description, manifest and icons drawn by the forge', async () => {
  const { page, problems } = await openPage();
  await waitForState(page, 'waiting');
  const cdp = await page.createCDPSession();
  const { errors, data } = await cdp.send('Page.getAppManifest');
  assert.deepEqual(errors, []);
  const manifest = JSON.parse(data);
  assert.equal(manifest.name, 'kelva');
  assert.equal(manifest.display, 'fullscreen');
  assert.equal(manifest.orientation, 'landscape');
  for (const side of [192, 512]) {
    const icon = manifest.icons.find((i) => i.sizes === `${side}x${side}`);
    assert.ok(icon, `no ${side} icon`);
    const png = fs.readFileSync(path.join(SITE, icon.src));
    assert.equal(png.readUInt32BE(16), side);
    assert.equal(png.readUInt32BE(20), side);
  }
  const head = await evaluateNoGesture(page, `(() => ({
    description: document.querySelector('meta[name=description]').content,
    icon: document.querySelector('link[rel=icon]').href,
    touch: document.querySelector('link[rel=apple-touch-icon]').href,
  }))()`);
  assert.ok(head.description.length > 20);
  for (const href of [head.icon, head.touch]) assert.equal((await get(href)).status, 200, href);
  assert.deepEqual(problems, []);
  await page.close();
});

// A wake lock that counts what the page asks of it.
const fakeWakeLock = (p) => p.evaluateOnNewDocument(() => {
  window.wakeLog = [];
  const lock = {
    request: async (type) => {
      window.wakeLog.push(`request ${type}`);
      const sentinel = new EventTarget();
      sentinel.release = async () => {
        window.wakeLog.push('release');
        sentinel.dispatchEvent(new Event('release'));
      };
      return sentinel;
    },
  };
  Object.defineProperty(navigator, 'wakeLock', { value: lock, configurable: true });
});

test('a wake lock is held while the scene runs, and let go on Escape and when hidden', async () => {
  const { page } = await startedPage('', fakeWakeLock);
  await waitForState(page, 'running');
  await page.waitForFunction(() => wakeLog.length === 1, { polling: 20, timeout: 5000 });
  assert.deepEqual(await evaluateNoGesture(page, 'wakeLog'), ['request screen']);
  // Hidden (another tab in front), then shown again.
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: false });
  await evaluateNoGesture(page, `Object.defineProperty(document, 'hidden', { value: true, configurable: true }),
                                 document.dispatchEvent(new Event('visibilitychange'))`);
  await page.waitForFunction(() => wakeLog.length === 2, { polling: 20, timeout: 5000 });
  await evaluateNoGesture(page, `Object.defineProperty(document, 'hidden', { value: false, configurable: true }),
                                 document.dispatchEvent(new Event('visibilitychange'))`);
  await page.waitForFunction(() => wakeLog.length === 3, { polling: 20, timeout: 5000 });
  await waitForState(page, 'running');
  await page.keyboard.press('Escape');
  await waitForState(page, 'ended');
  await page.waitForFunction(() => wakeLog.length === 4, { polling: 20, timeout: 5000 });
  assert.deepEqual(await evaluateNoGesture(page, 'wakeLog'), ['request screen', 'release', 'request screen', 'release']);
  await page.close();
});

test('"your own files" picks files as a drop takes them, and starts nothing by itself', async () => {
  const { page, problems } = await openPage();
  await waitForState(page, 'waiting');
  const notes = path.join(TMP, 'notes.txt');
  fs.writeFileSync(notes, 'not a data file\n');
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#own-files')]);
  assert.equal(chooser.isMultiple(), true);
  await sleep(200);
  assert.equal(await evaluateNoGesture(page, 'kelvaState()'), 'waiting');
  await chooser.accept([path.join(DATA, 'kelva0.kv3'), notes]);
  await page.waitForFunction(() => document.getElementById('message').textContent.split('\n').length === 2,
                             { polling: 20, timeout: 5000 });
  const lines = (await message(page)).split('\n');
  assert.ok(lines.includes('kelva0.kv3: taken'), lines.join(' | '));
  assert.ok(lines.some((l) => l.startsWith('notes.txt: not one of the data files')), lines.join(' | '));
  assert.equal(await evaluateNoGesture(page, 'kelvaState()'), 'waiting');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the start overlay hints at the controls, for keys or for touch', async () => {
  const hint = (page) => evaluateNoGesture(page, `(() => {
    const e = document.getElementById('hint');
    return getComputedStyle(document.getElementById('start-extras')).display === 'none' ? '' : e.textContent;
  })()`);
  const desk = await openPage();
  await waitForState(desk.page, 'waiting');
  assert.equal(await hint(desk.page), '← → morph · ↑ ↓ tilt · Esc ends · F fullscreen');
  await desk.page.click('#overlay');
  await waitForState(desk.page, 'running');
  assert.equal(await hint(desk.page), '');
  await desk.page.close();
  const phone = await openPage('', (p) => p.emulate(puppeteer.KnownDevices['Pixel 5 landscape']));
  await waitForState(phone.page, 'waiting');
  assert.equal(await hint(phone.page), '◀ ▶ morph · ▲ ▼ tilt · Esc ends');
  await phone.page.close();
});
