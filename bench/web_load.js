// How long the page takes to its first frame (the start overlay over the
// scene's first picture) on a slow phone line: 1.6 Mbit/s down, 150 ms
// latency, through Chromium's own network emulation, each run with an empty
// cache and no service worker. Prints every run and the median.
//   node bench/web_load.js URL [RUNS]
// (scripts/bench-web-load.sh serves the built site and runs this.)
'use strict';

const puppeteer = require('puppeteer-core');

const [url, runsText = '5'] = process.argv.slice(2);
if (!url) {
  console.error('usage: node bench/web_load.js URL [RUNS]');
  process.exit(2);
}
const RUNS = Number(runsText);
const CONDITIONS = {
  offline: false,
  latency: 150,                          // ms, each request
  downloadThroughput: 1.6e6 / 8,         // bytes/s
  uploadThroughput: 0.75e6 / 8,
};

(async () => {
  const browser = await puppeteer.launch({
    executablePath: '/usr/lib/chromium/chromium',
    headless: true,
    args: [...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
           '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--no-first-run',
           '--disable-background-networking', '--disable-component-update'],
  });
  const times = [];
  try {
    for (let run = 0; run < RUNS; ++run) {
      const context = await browser.createBrowserContext();  // an empty cache each time
      const page = await context.newPage();
      await page.setViewport({ width: 800, height: 600 });
      await page.setBypassServiceWorker(true);
      const cdp = await page.createCDPSession();
      await cdp.send('Network.enable');
      await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
      await cdp.send('Network.emulateNetworkConditions', CONDITIONS);
      // The moment the page first offers the start, the first frame drawn under it.
      await page.evaluateOnNewDocument(() => {
        const look = () => {
          if (window.kelvaState && window.kelvaState() === 'waiting') window.kelvaFirstFrame = performance.now();
          else requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      });
      await page.goto(url, { waitUntil: 'domcontentloaded', timeout: 60000 });
      await page.waitForFunction(() => window.kelvaFirstFrame !== undefined, { timeout: 60000, polling: 50 });
      const ms = await page.evaluate(() => window.kelvaFirstFrame);
      const bytes = await page.evaluate(() => performance.getEntriesByType('resource')
        .reduce((n, e) => n + (e.transferSize || 0), 0) + (performance.getEntriesByType('navigation')[0]?.transferSize || 0));
      times.push(ms);
      console.log(`run ${run + 1}: first frame at ${(ms / 1000).toFixed(2)} s, ${bytes} bytes over the network`);
      await context.close();
    }
  } finally {
    await browser.close();
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`web load: first frame at 1.6 Mbit/s, 150 ms: median ${(median / 1000).toFixed(2)} s of ${RUNS} runs`);
})().catch((e) => {
  console.error(`web load: ${e.message}`);
  process.exit(1);
});
