// What every browser test file shares: the built site (make web) served over
// http on 127.0.0.1 by make serve-web's server, one Debian chromium driven through puppeteer-core, and
// the helpers that open, poll and drive pages. A test file requires it and
// gets its before/after hooks with it.
//   node TEST_FILE SITE_DIR BIN_DIR TMP_DIR
// BIN_DIR holds the native kelva-render and kelva-music-reference, which the
// page is compared with on the site's own data files (SITE_DIR/data).
'use strict';

const { before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (e) {
  console.error('web tests: puppeteer-core is not installed: make web-test-deps (npm ci in tests/web)');
  process.exit(1);
}

if (process.argv.length !== 5) {
  console.error(`usage: node ${path.basename(process.argv[1] || 'TEST_FILE')} SITE_DIR BIN_DIR TMP_DIR`);
  process.exit(2);
}
const [SITE, BIN, TMP] = process.argv.slice(2).map((p) => path.resolve(p));
const DATA = path.join(SITE, 'data');
const CHROMIUM = '/usr/lib/chromium/chromium';
const SERVE_SCRIPT = path.join(__dirname, '..', '..', 'scripts', 'serve-web.sh');
fs.mkdirSync(TMP, { recursive: true });

let server = null;
let browser = null;
let base = '';

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function answers(url) {
  return new Promise((resolve) => {
    const req = http.get(url, (res) => {
      res.resume();
      resolve(res.statusCode === 200);
    });
    req.on('error', () => resolve(false));
    req.setTimeout(1000, () => {
      req.destroy();
      resolve(false);
    });
  });
}

// The server make serve-web runs (sirv, precompressed files), on `dir`.
function serveSite(dir, port) {
  return spawn('bash', [SERVE_SCRIPT, dir, String(port), '--quiet'], { stdio: ['ignore', 'ignore', 'inherit'] });
}

// Until `url` answers 200 (a server just started).
async function waitForServer(url) {
  for (let i = 0; i < 100 && !(await answers(url)); ++i) await new Promise((r) => setTimeout(r, 100));
  assert.ok(await answers(url), `the server on ${url} did not answer`);
}

before(async () => {
  for (const f of ['index.html', 'kelva.js', 'kelva.wasm', 'kelva-page.js', 'kelva-audio.js', 'data/kelva.mod'])
    assert.ok(fs.existsSync(path.join(SITE, f)), `${SITE}/${f} is missing: run make web`);
  const port = await freePort();
  server = serveSite(SITE, port);
  base = `http://127.0.0.1:${port}/`;
  await waitForServer(base);
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      '--disable-extensions', '--no-pings', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run',
    ],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
});

// A page with everything that goes wrong on it collected.
async function openPage(query = '', setUp = null) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
  page.on('response', (r) => {
    if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`);
  });
  await page.setViewport({ width: 800, height: 600 });
  // Every page from the server, not from the service worker an earlier page
  // installed (a test of the worker turns this off in its setUp).
  await page.setBypassServiceWorker(true);
  if (setUp) await setUp(page);
  await page.goto(base + query);
  return { page, problems };
}

// Reads page state without counting as a user gesture (puppeteer's evaluate does).
async function evaluateNoGesture(page, expression) {
  const cdp = await page.createCDPSession();
  const r = await cdp.send('Runtime.evaluate', { expression, returnByValue: true, userGesture: false });
  await cdp.detach();
  if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.text}`);
  return r.result.value;
}

async function waitForState(page, wanted, timeout = 10000) {
  await page.waitForFunction((s) => window.kelvaState && window.kelvaState() === s, { timeout, polling: 20 },
                             wanted);
}

const message = (page) => page.$eval('#message', (e) => e.textContent);

async function startedPage(query = '', setUp = null) {
  const opened = await openPage(query, setUp);
  await waitForState(opened.page, 'waiting');
  await opened.page.click('#overlay');
  return opened;
}

function sha(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

// The page's first 2 s of music as 16-bit stereo bytes.
async function musicBytes(page) {
  await page.waitForFunction(() => kelvaMusicSamples().length === 2 * 2 * 11111, { polling: 50, timeout: 10000 });
  return Buffer.from(await page.evaluate(() => {
    const s = kelvaMusicSamples();
    let text = '';
    const bytes = new Uint8Array(s.buffer, s.byteOffset, s.byteLength);
    for (let i = 0; i < bytes.length; ++i) text += String.fromCharCode(bytes[i]);
    return btoa(text);
  }), 'base64');
}

async function hearsMusic(page) {
  await page.waitForFunction(() => {
    const a = kelvaAudio.analyser;
    const d = new Float32Array(a.fftSize);
    a.getFloatTimeDomainData(d);
    return d.some((v) => Math.abs(v) > 0.01);
  }, { polling: 50, timeout: 2000 });
}

// Real drops of files from the disk, through the browser's input.
async function dropOn(page, files) {
  const cdp = await page.createCDPSession();
  const drop = { x: 400, y: 300, modifiers: 0, data: { items: [], files, dragOperationsMask: 1 } };
  await cdp.send('Input.dispatchDragEvent', { type: 'dragEnter', ...drop });
  await cdp.send('Input.dispatchDragEvent', { type: 'dragOver', ...drop });
  await cdp.send('Input.dispatchDragEvent', { type: 'drop', ...drop });
  await cdp.detach();
}

module.exports = {
  SITE, BIN, TMP, DATA, CHROMIUM,
  freePort, serveSite, waitForServer,
  puppeteer,
  base: () => base,
  browser: () => browser,
  openPage, evaluateNoGesture, waitForState, message, startedPage, sha, musicBytes, hearsMusic, dropOn,
};
