// What showing the frames costs the page: the share of its main thread kept
// busy (CDP Performance.getMetrics TaskDuration over SECONDS) and the passes
// per second, in Debian's headless chromium without a GPU, at 1280x800 at
// device pixel ratio 1, 1920x1080 at ratio 2 and 2560x1440 at ratio 1.
//   node scripts/bench-web-present.js SITE_DIR [SECONDS [ROUNDS [VIEW...]]]
// VIEW: the page's ?view= choice (webgl, 2d; "" for its default); more than
// one are measured in alternation, side by side. Each figure is the median of
// ROUNDS runs.
'use strict';

const path = require('node:path');
const { spawn } = require('node:child_process');
const http = require('node:http');
const net = require('node:net');
const puppeteer = require(path.join(__dirname, '..', 'tests', 'web', 'node_modules', 'puppeteer-core'));

const [siteArg, secondsArg, roundsArg, ...viewsArg] = process.argv.slice(2);
if (!siteArg) {
  console.error('usage: bench-web-present.js SITE_DIR [SECONDS [ROUNDS [VIEW...]]]');
  process.exit(2);
}
const SITE = path.resolve(siteArg);
const SECONDS = Number(secondsArg || 5);
const ROUNDS = Number(roundsArg || 3);
const VIEWS = viewsArg.length ? viewsArg : [''];
const VIEWPORTS = [
  { width: 1280, height: 800, deviceScaleFactor: 1 },
  { width: 1920, height: 1080, deviceScaleFactor: 2 },
  { width: 2560, height: 1440, deviceScaleFactor: 1 },
];

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

const answers = (url) => new Promise((resolve) => {
  http.get(url, (r) => { r.resume(); resolve(r.statusCode === 200); }).on('error', () => resolve(false));
});

async function measure(browser, base, viewport, view) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.goto(base + (view ? `?view=${view}` : ''));
  await page.waitForFunction(() => window.kelvaState && kelvaState() === 'waiting', { timeout: 20000 });
  await page.click('#overlay');
  await page.waitForFunction(() => kelvaState() === 'running', { timeout: 20000 });
  // Passes counted as the page takes their frames.
  await page.evaluate(() => {
    window.benchTakes = 0;
    const take = KelvaView.prototype.take;
    KelvaView.prototype.take = function (K) { ++window.benchTakes; return take.call(this, K); };
  });
  await new Promise((r) => setTimeout(r, 1000));
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  const metrics = async () => {
    const { metrics: m } = await cdp.send('Performance.getMetrics');
    const get = (n) => m.find((x) => x.name === n).value;
    return { task: get('TaskDuration'), time: get('Timestamp') };
  };
  const kind = await page.evaluate(() => (window.kelvaView ? kelvaView.kind : '2d'));
  const a = await metrics();
  const takes0 = await page.evaluate(() => window.benchTakes);
  await new Promise((r) => setTimeout(r, SECONDS * 1000));
  const b = await metrics();
  const takes1 = await page.evaluate(() => window.benchTakes);
  await cdp.detach();
  await page.close();
  const span = b.time - a.time;
  return { busy: (100 * (b.task - a.task)) / span, passes: (takes1 - takes0) / span, kind };
}

const median = (v) => v.slice().sort((x, y) => x - y)[Math.floor((v.length - 1) / 2)];

(async () => {
  const port = await freePort();
  const server = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', SITE],
                       { stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}/`;
  for (let i = 0; i < 100 && !(await answers(base)); ++i) await new Promise((r) => setTimeout(r, 100));
  const browser = await puppeteer.launch({
    executablePath: '/usr/lib/chromium/chromium',
    headless: true,
    args: [
      ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--disable-extensions', '--no-first-run',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
  try {
    console.log(`site: ${SITE}; main thread busy over ${SECONDS} s, median of ${ROUNDS}`);
    console.log(['viewport'.padEnd(18), ...VIEWS.map((v) => `${(v || 'default').padEnd(8)} busy  passes/s`)].join(' '));
    for (const vp of VIEWPORTS) {
      const runs = VIEWS.map(() => []);
      for (let r = 0; r < ROUNDS; ++r)
        for (let i = 0; i < VIEWS.length; ++i) runs[i].push(await measure(browser, base, vp, VIEWS[i]));
      const cells = runs.map((rs) => `${rs[0].kind.padEnd(6)} ${median(rs.map((x) => x.busy)).toFixed(1).padStart(5)}%` +
                                      ` ${median(rs.map((x) => x.passes)).toFixed(1).padStart(8)}`);
      console.log([`${vp.width}x${vp.height}@${vp.deviceScaleFactor}`.padEnd(18), ...cells].join('   '));
    }
  } finally {
    await browser.close();
    server.kill();
  }
})().catch((e) => {
  console.error(`bench-web-present: ${e.message}`);
  process.exit(1);
});
