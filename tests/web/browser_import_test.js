// The page's imports: a picture, an OBJ object or a module given to the page
// goes through kelva-forge's own import code compiled to WebAssembly, and
// must make the native forge's files byte for byte; the scene then runs on
// them as kelva-render does. A file that cannot be imported keeps the set;
// "Save these files" gives the set as a zip.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { BIN, TMP, DATA, openPage, waitForState, message, dropOn } = require('./harness.js');

const DATA_FILES = ['kelva.mod', 'kelva0.kv3', 'kelvap.kv3', 'kelvat.kv3', 'kelvat2.kv3', 'kelvaf.kv3', 'han.fnt'];
const FORGE = path.join(BIN, 'kelva-forge');

// Frame passes only when the test says: requestAnimationFrame replaced by a
// queue that __step() runs with a clock a pass period and a bit ahead.
function manualFrames(page) {
  return page.evaluateOnNewDocument(() => {
    const queue = new Map();
    let id = 0;
    let now = 0;
    window.requestAnimationFrame = (cb) => { queue.set(++id, cb); return id; };
    window.cancelAnimationFrame = (n) => { queue.delete(n); };
    window.__step = (n) => {
      for (let i = 0; i < n; ++i) {
        now += 1000 / 70 + 1;
        const due = [...queue.values()];
        queue.clear();
        for (const cb of due) cb(now);
      }
    };
  });
}

// The page's current set, {name: Buffer}, read without a user gesture.
async function pageFiles(page) {
  const cdp = await page.createCDPSession();
  const r = await cdp.send('Runtime.evaluate', {
    expression: `kelvaFiles().then((files) => {
      const out = {};
      for (const [name, bytes] of Object.entries(files)) {
        let text = '';
        for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
        out[name] = btoa(text);
      }
      return out;
    })`,
    awaitPromise: true, returnByValue: true, userGesture: false,
  });
  await cdp.detach();
  if (r.exceptionDetails) throw new Error(`kelvaFiles(): ${r.exceptionDetails.text}`);
  return Object.fromEntries(Object.entries(r.result.value).map(([n, b]) => [n, Buffer.from(b, 'base64')]));
}

function dirFiles(dir) {
  return Object.fromEntries(DATA_FILES.map((n) => [n, fs.readFileSync(path.join(dir, n))]));
}

function assertSameSet(actual, expected, what) {
  assert.deepEqual(Object.keys(actual).sort(), [...DATA_FILES].sort(), `${what}: the set's names`);
  for (const name of DATA_FILES)
    assert.ok(actual[name].equals(expected[name]), `${what}: ${name} differs from the native forge's`);
}

// A fresh copy of the site's data files, as a data directory for the native forge.
function nativeSet(name) {
  const dir = path.join(TMP, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  for (const n of DATA_FILES) fs.copyFileSync(path.join(DATA, n), path.join(dir, n));
  return dir;
}

// FILE as one names it in a command line: ./NAME when NAME starts with a dash.
const given = (file) => (path.basename(file).startsWith('-') ? './' : '') + path.basename(file);

// kelva-forge COMMAND FILE --out DIR, run where FILE lies, as a user would.
function forge(command, file, dir) {
  return spawnSync(FORGE, [command, given(file), '--out', dir], { cwd: path.dirname(file), encoding: 'utf8' });
}

const FIXTURES = path.join(TMP, 'fixtures');
fs.mkdirSync(FIXTURES, { recursive: true });

// A photo-like JPEG from ImageMagick: a gradient with shapes, wider than 4:3.
const PHOTO = path.join(FIXTURES, 'photo.jpg');
execFileSync('convert', ['-size', '480x270', 'gradient:#203060-#e0c080', '-fill', '#c03020',
                         '-draw', 'circle 240,135 240,60', '-fill', '#30a040', '-draw', 'rectangle 20,20 120,90',
                         '-quality', '90', PHOTO]);

// A convex object: a box whose sides are quads (split into triangles on
// reading), y up, counter-clockwise seen from outside.
const BOX = path.join(FIXTURES, 'box.obj');
{
  const v = [];
  for (const x of [-1, 1]) for (const y of [-0.6, 0.6]) for (const z of [-0.8, 0.8]) v.push(`v ${x} ${y} ${z}`);
  // Vertex k = 4 * (x > 0) + 2 * (y > 0) + (z > 0), counted from 1.
  const f = ['f 1 2 4 3', 'f 5 7 8 6', 'f 1 5 6 2', 'f 3 4 8 7', 'f 1 3 7 5', 'f 2 6 8 4'];
  fs.writeFileSync(BOX, `# a box\n${v.join('\n')}\n${f.join('\n')}\n`);
}

test('the importer is loaded only when a file is given to import', async () => {
  const { page, problems } = await openPage('', async (p) => {
    p.on('request', (r) => {
      if (/\/(kelva-import-worker\.js|import\/kelva-import\.(js|wasm))$/.test(r.url()))
        p.__importRequests = (p.__importRequests || 0) + 1;
    });
  });
  await waitForState(page, 'waiting');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(page.__importRequests || 0, 0, 'the importer was fetched before any import');
  // A data file dropped is no import either.
  await dropOn(page, [path.join(DATA, 'kelva0.kv3')]);
  await waitForState(page, 'waiting');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(page.__importRequests || 0, 0, 'a dropped data file fetched the importer');
  // A picture is imported, and only then is the importer fetched: the worker, its script and its wasm.
  await dropOn(page, [PHOTO]);
  await page.waitForFunction(() => /^picture: photo\.jpg/m.test(document.getElementById('message').textContent),
                             { polling: 50, timeout: 60000 });
  assert.equal(page.__importRequests, 3);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a dropped JPEG and a picked OBJ make the native forge\'s files; the scene then runs as kelva-render on them',
     async () => {
  const { page, problems } = await openPage('', manualFrames);
  await waitForState(page, 'waiting');
  await page.click('#overlay');
  await waitForState(page, 'running');
  const native = nativeSet('native');

  assert.equal(forge('picture', PHOTO, native).status, 0);
  await dropOn(page, [PHOTO]);
  await page.waitForFunction(() => /^picture: photo\.jpg, 480 x 270/m.test(document.getElementById('message').textContent),
                             { polling: 50, timeout: 60000 });
  await waitForState(page, 'running');
  assertSameSet(await pageFiles(page), dirFiles(native), 'after the dropped JPEG');

  assert.equal(forge('mesh', BOX, native).status, 0);
  const picker = await page.$('input[type=file]');
  await picker.uploadFile(BOX);
  await page.waitForFunction(() => /^object: box\.obj, 12 faces read/m.test(document.getElementById('message').textContent),
                             { polling: 50, timeout: 60000 });
  await waitForState(page, 'running');
  assertSameSet(await pageFiles(page), dirFiles(native), 'after the picked OBJ');

  // The scene restarted on the new set: its frames are kelva-render's on the native files.
  await page.evaluate((n) => window.__step(n), 40);
  const passes = await page.evaluate(() => kelvaPasses());
  assert.ok(passes >= 40, `only ${passes} passes in 40 animation frames`);
  const screen = Buffer.from(await page.evaluate(() => Array.from(kelvaScreen())));
  const raw = path.join(TMP, 'import-frames.raw');
  execFileSync(path.join(BIN, 'kelva-render'), ['--data', native, '--frames', String(passes), '--raw', raw],
               { stdio: 'ignore' });
  const frames = fs.readFileSync(raw);
  assert.equal(frames.length, passes * 64000);
  const last = frames.subarray((passes - 1) * 64000);
  assert.ok(screen.equals(last), `frame ${passes} after the import differs from kelva-render's`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a file that cannot be imported shows the forge\'s own line and keeps the set', async () => {
  const bad = path.join(FIXTURES, 'bad');
  fs.mkdirSync(bad, { recursive: true });
  const cases = [
    ['picture', 'notes.jpg', Buffer.from('these are notes, not a picture\n')],
    ['picture', 'tiny.png', execFileSync('convert', ['-size', '8x8', 'xc:gray', 'png:-'])],
    ['mesh', 'point.obj', Buffer.from('v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n')],
    ['mesh', 'empty.obj', Buffer.from('# nothing\n')],
    ['music', 'noise.mod', Buffer.alloc(4000, 7)],
    ['music', 'tune.xm', Buffer.concat([Buffer.from('Extended Module: a tune\x1a'), Buffer.alloc(2000, 1)])],
  ];
  const { page, problems } = await openPage();
  await waitForState(page, 'waiting');
  await page.click('#overlay');
  await waitForState(page, 'running');
  const before = await pageFiles(page);
  const native = nativeSet('native-bad');
  for (const [command, name, bytes] of cases) {
    const file = path.join(bad, name);
    fs.writeFileSync(file, bytes);
    const run = forge(command, file, native);
    assert.notEqual(run.status, 0, `the native forge took ${name}`);
    const line = run.stderr.trim().split('\n').pop();
    await dropOn(page, [file]);
    await page.waitForFunction((l) => document.getElementById('message').textContent === l,
                               { polling: 20, timeout: 60000 }, line)
      .catch(async () => assert.fail(`${name}: the page said "${await message(page)}", the forge "${line}"`));
    await waitForState(page, 'running');
    const after = await pageFiles(page);
    for (const n of DATA_FILES) assert.ok(after[n].equals(before[n]), `${name}: ${n} changed`);
  }
  assertSameSet(dirFiles(native), before, 'the native set after the refusals');
  assert.deepEqual(problems, []);
  await page.close();
});

test('"Save these files" downloads the set as a zip that unpacks to a data directory', async () => {
  const { page, problems } = await openPage();
  await waitForState(page, 'waiting');
  const downloads = path.join(TMP, 'downloads');
  fs.rmSync(downloads, { recursive: true, force: true });
  fs.mkdirSync(downloads, { recursive: true });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  // A picture imported first, so that the archive holds the set as it is now.
  await dropOn(page, [PHOTO]);
  await page.waitForFunction(() => /^picture: photo\.jpg/m.test(document.getElementById('message').textContent),
                             { polling: 50, timeout: 60000 });
  const set = await pageFiles(page);
  const [save] = await page.$$('xpath/.//button[text()="Save these files"]');
  assert.ok(save, 'no "Save these files" button');
  await save.click();
  const zip = path.join(downloads, 'kelva-data.zip');
  for (let i = 0; i < 200 && !fs.existsSync(zip); ++i) await new Promise((r) => setTimeout(r, 50));
  assert.ok(fs.existsSync(zip), 'no kelva-data.zip was downloaded');
  const unpacked = path.join(TMP, 'unpacked');
  fs.rmSync(unpacked, { recursive: true, force: true });
  const names = execFileSync('python3', ['-c', `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    z.extractall(sys.argv[2])
    print("\\n".join(z.namelist()))`, zip, unpacked]).toString().trim().split('\n');
  assert.deepEqual(names.sort(), [...DATA_FILES].sort());
  assertSameSet(dirFiles(unpacked), set, 'the unpacked archive');
  // A data directory for the desktop's programs as it stands.
  execFileSync(path.join(BIN, 'kelva-render'), ['--data', unpacked, '--frames', '3'], { stdio: 'ignore' });
  await cdp.detach();
  assert.deepEqual(problems, []);
  await page.close();
});

// Inputs of every kind the imports take, each through the page and the
// native forge in turn, the set after each compared whole: pictures to
// shrink, enlarge and crop either way, with alpha, few colours and many tied
// ones; an object that gets simplified and one of polygons and relative
// indices; a module.
test('pictures, objects and a module of every kind give the native forge\'s files', async () => {
  const dir = path.join(FIXTURES, 'kinds');
  fs.mkdirSync(dir, { recursive: true });
  const made = (name, args) => {
    execFileSync('convert', [...args, path.join(dir, name)]);
    return name;
  };
  const write = (name, bytes) => {
    fs.writeFileSync(path.join(dir, name), bytes);
    return name;
  };
  const mod = Buffer.from(fs.readFileSync(path.join(DATA, 'kelva.mod')));
  Buffer.from('a tune of our own\0\0\0').copy(mod, 0);
  const prism = [];
  for (let k = 0; k < 8; ++k) {
    const a = (2 * Math.PI * k) / 8;
    prism.push(`v ${Math.cos(a).toFixed(6)} -0.5 ${Math.sin(a).toFixed(6)}`, `v ${Math.cos(a).toFixed(6)} 0.5 ${Math.sin(a).toFixed(6)}`);
  }
  const faces = ['f 15 13 11 9 7 5 3 1', 'f 2 4 6 8 10 12 14 16'];
  for (let k = 0; k < 8; ++k) {
    const j = (k + 1) % 8;
    faces.push(`f ${-(16 - 2 * k)} ${-(16 - 2 * k - 1)} ${-(16 - 2 * j - 1)} ${-(16 - 2 * j)}`);
  }
  const cases = [
    ['picture', made('plasma.png', ['-size', '1200x900', '-seed', '3', 'plasma:fractal'])],
    ['picture', made('portrait.jpg', ['-size', '300x500', '-seed', '5', 'plasma:red-blue'])],
    ['picture', made('alpha.png', ['-size', '400x240', 'radial-gradient:#ff8000-#0040ff00'])],
    ['picture', made('palette.gif', ['-size', '200x150', '-seed', '9', 'plasma:', '-colors', '40'])],
    ['picture', made('grey.bmp', ['-size', '640x480', 'gradient:', '-colorspace', 'Gray', '-type', 'TrueColor'])],
    ['picture', made('small.tga', ['-size', '16x16', '-seed', '2', 'plasma:'])],
    ['picture', made('-dash.png', ['-size', '64x48', 'gradient:yellow-purple'])],
    ['mesh', write('sphere.obj', execFileSync('bash', [path.join(__dirname, '..', '..', 'scripts', 'sphere-obj.sh'), '80', '75']))],
    ['mesh', write('prism.obj', `# an octagonal prism\n${prism.join('\n')}\n${faces.join('\n')}\n`)],
    ['music', write('tune.mod', mod)],
  ];
  const { page, problems } = await openPage();
  await waitForState(page, 'waiting');
  await page.click('#overlay');
  await waitForState(page, 'running');
  const native = nativeSet('native-kinds');
  const said = { picture: 'picture', mesh: 'object', music: 'music' };
  for (const [command, name] of cases) {
    const file = path.join(dir, name);
    const run = forge(command, file, native);
    assert.equal(run.status, 0, `the native forge refused ${name}: ${run.stderr}`);
    await dropOn(page, [file]);
    await page.waitForFunction((l) => document.getElementById('message').textContent.includes(l),
                               { polling: 50, timeout: 60000 }, `${said[command]}: ${given(file)}`);
    await waitForState(page, 'running');
    assertSameSet(await pageFiles(page), dirFiles(native), `after ${name}`);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('the forge\'s progress shows while the scene runs on; a file given meanwhile is refused with a line', async () => {
  const sphere = path.join(FIXTURES, 'kinds', 'sphere.obj');
  if (!fs.existsSync(sphere)) {
    fs.mkdirSync(path.dirname(sphere), { recursive: true });
    fs.writeFileSync(sphere, execFileSync('bash', [path.join(__dirname, '..', '..', 'scripts', 'sphere-obj.sh'), '80', '75']));
  }
  const { page, problems } = await openPage('', (p) => p.evaluateOnNewDocument(() => {
    // Every text the message line shows, with the page's state at the time.
    window.__shown = [];
    document.addEventListener('DOMContentLoaded', () => {
      const line = document.getElementById('message');
      new MutationObserver(() => window.__shown.push([line.textContent, window.kelvaState ? kelvaState() : ''])).observe(
        line, { childList: true, characterData: true, subtree: true });
    });
  }));
  await waitForState(page, 'waiting');
  await page.click('#overlay');
  await waitForState(page, 'running');
  const native = nativeSet('native-progress');
  assert.equal(forge('mesh', sphere, native).status, 0);
  await dropOn(page, [sphere]);
  await page.waitForFunction(() => window.__shown.some(([t]) => t.startsWith('kelva-forge: ')), { polling: 20, timeout: 60000 });
  await dropOn(page, [PHOTO]);
  await page.waitForFunction(() => /^object: sphere\.obj/m.test(document.getElementById('message').textContent),
                             { polling: 50, timeout: 120000 });
  await waitForState(page, 'running');
  const shown = await page.evaluate(() => window.__shown);
  const texts = shown.map(([t]) => t);
  assert.ok(texts.includes('importing sphere.obj…'), texts.join('\n'));
  const progress = shown.filter(([t]) => t.startsWith('kelva-forge: '));
  assert.ok(progress.length >= 2, `progress lines: ${texts.join(' | ')}`);
  assert.ok(progress.every(([, s]) => s === 'running'), 'the scene did not run on while the import worked');
  assert.ok(texts.includes('photo.jpg: not taken: an import is still at work; give it again when it is done'),
            texts.join('\n'));
  // Only the object came in.
  assertSameSet(await pageFiles(page), dirFiles(native), 'after the object');
  assert.deepEqual(problems, []);
  await page.close();
});

test('an importer that cannot be fetched gives a line and keeps the set; the next import fetches it again', async () => {
  let blocked = true;
  const { page, problems } = await openPage('', async (p) => {
    await p.setRequestInterception(true);
    p.on('request', (r) => {
      if (blocked && /\/import\/kelva-import\.(js|wasm)$/.test(r.url())) r.abort('internetdisconnected');
      else r.continue();
    });
  });
  await waitForState(page, 'waiting');
  await page.click('#overlay');
  await waitForState(page, 'running');
  const before = await pageFiles(page);
  await dropOn(page, [PHOTO]);
  await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('photo.jpg: cannot be imported: '),
                             { polling: 20, timeout: 30000 });
  await waitForState(page, 'running');
  const after = await pageFiles(page);
  for (const n of DATA_FILES) assert.ok(after[n].equals(before[n]), `${n} changed`);
  blocked = false;
  await dropOn(page, [PHOTO]);
  await page.waitForFunction(() => /^picture: photo\.jpg/m.test(document.getElementById('message').textContent),
                             { polling: 50, timeout: 60000 });
  // What the blocked fetches left in the console is all there is.
  assert.ok(problems.every((p) => /import\/kelva-import|net::ERR_INTERNET_DISCONNECTED/.test(p)), problems.join('\n'));
  await page.close();
});
