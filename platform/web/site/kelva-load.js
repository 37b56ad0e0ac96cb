// kelva's page: fetches what the scene needs as soon as the page starts
// (kelva.js, kelva.wasm compiled while it streams, the data files), counting
// the bytes for the progress bar. What arrived is kept: a retry fetches only
// what failed. Sizes come from kelva-files.js, which the build writes.
'use strict';

(() => {
  const DATA_FILES = ['kelva.mod', 'kelva0.kv3', 'kelvap.kv3', 'kelvat.kv3', 'kelvat2.kv3', 'kelvaf.kv3',
                      'han.fnt'];
  const listed = (self.KELVA_SITE && self.KELVA_SITE.files) || {};

  // One file that could not be had: its name and why, in words.
  class LoadFailure extends Error {
    constructor(file, why) {
      super(`${file}: ${why}`);
      this.file = file;
      this.why = why;
    }
  }

  function reason(error) {
    if (error instanceof LoadFailure) return error.why;
    if (error && error.name === 'CompileError') return `not a WebAssembly module the browser can run (${error.message})`;
    if (error && error.name === 'TypeError') return `the download failed (${error.message})`;
    return `${error && error.message ? error.message : error}`;
  }

  const progress = { received: 0, total: 0, listeners: new Set() };
  const fileBytes = new Map();  // file -> bytes received on the current try
  for (const file of ['kelva.js', 'kelva.wasm', ...DATA_FILES.map((n) => `data/${n}`)])
    progress.total += listed[file] ? listed[file].size : 0;

  function counted(file, n) {
    fileBytes.set(file, (fileBytes.get(file) || 0) + n);
    progress.received += n;
    for (const listener of progress.listeners) listener(progress.received, progress.total);
  }

  function restart(file) {
    progress.received -= fileBytes.get(file) || 0;
    fileBytes.delete(file);
  }

  async function fetchOk(file) {
    restart(file);
    // The service worker or the HTTP cache may answer; a retry must really ask.
    const response = await fetch(file, { cache: retried.has(file) ? 'reload' : 'default' });
    if (!response.ok) throw new LoadFailure(file, `HTTP ${response.status}${response.statusText ? ` ${response.statusText}` : ''}`);
    return response;
  }

  // The body's bytes, counted as they arrive.
  function countingStream(file, body) {
    return body.pipeThrough(new TransformStream({
      transform(chunk, controller) {
        counted(file, chunk.byteLength);
        controller.enqueue(chunk);
      },
    }));
  }

  async function fetchBytes(file) {
    const response = await fetchOk(file);
    if (!response.body) {
      const bytes = new Uint8Array(await response.arrayBuffer());
      counted(file, bytes.length);
      return bytes;
    }
    return new Uint8Array(await new Response(countingStream(file, response.body)).arrayBuffer());
  }

  async function compileWasm() {
    const file = 'kelva.wasm';
    const response = await fetchOk(file);
    if (WebAssembly.compileStreaming && response.body) {
      return WebAssembly.compileStreaming(new Response(countingStream(file, response.body), {
        headers: { 'Content-Type': 'application/wasm' },
      }));
    }
    const bytes = await response.arrayBuffer();
    counted(file, bytes.byteLength);
    return WebAssembly.compile(bytes);
  }

  // kelva.js through fetch (counted), then run as the page's own script.
  async function runScript() {
    const file = 'kelva.js';
    const bytes = await fetchBytes(file);
    const url = URL.createObjectURL(new Blob([bytes], { type: 'text/javascript' }));
    try {
      await new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = url;
        script.onload = resolve;
        script.onerror = () => reject(new LoadFailure(file, 'the script did not run'));
        document.head.appendChild(script);
      });
    } finally {
      URL.revokeObjectURL(url);
    }
    if (typeof self.createKelva !== 'function') throw new LoadFailure(file, 'the script defines no module');
    return self.createKelva;
  }

  // Each piece once it has arrived; a failed one is dropped and tried again.
  const pieces = new Map();
  const retried = new Set();
  function piece(file, make) {
    if (!pieces.has(file)) {
      const p = make().catch((e) => {
        pieces.delete(file);
        retried.add(file);
        throw new LoadFailure(file, reason(e));
      });
      pieces.set(file, p);
    }
    return pieces.get(file);
  }

  // Everything, or every failure (one per file).
  async function load() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.compile !== 'function') {
      const e = new Error('no WebAssembly');
      e.failures = [{ file: '', why: 'this browser cannot run WebAssembly, which kelva needs' }];
      e.retry = false;
      throw e;
    }
    const jobs = [
      piece('kelva.js', runScript),
      piece('kelva.wasm', compileWasm),
      ...DATA_FILES.map((name) => piece(`data/${name}`, () => fetchBytes(`data/${name}`))),
    ];
    const results = await Promise.allSettled(jobs);
    const failures = results.filter((r) => r.status === 'rejected')
      .map((r) => ({ file: r.reason.file || '', why: r.reason.why || reason(r.reason) }));
    if (failures.length > 0) {
      const e = new Error(failures.map((f) => `${f.file}: ${f.why}`).join('\n'));
      e.failures = failures;
      e.retry = true;
      throw e;
    }
    const data = new Map();
    DATA_FILES.forEach((name, i) => data.set(name, results[2 + i].value));
    return { createKelva: results[0].value, wasm: results[1].value, data };
  }

  // Files fetched anew on the next load: the data files when the set did
  // not start, kelva.js and kelva.wasm when they did not link.
  function forget(files) {
    for (const file of files) {
      pieces.delete(file);
      retried.add(file);
      restart(file);
    }
  }
  const forgetData = () => forget(DATA_FILES.map((name) => `data/${name}`));

  // Started at once, before the page's own script has even arrived.
  const first = load();
  first.catch(() => {});
  let used = false;

  self.KelvaLoad = {
    DATA_FILES,
    progress,
    // The first call takes the load already under way.
    load() {
      if (!used) {
        used = true;
        return first;
      }
      return load();
    },
    forget,
    forgetData,
  };
})();
