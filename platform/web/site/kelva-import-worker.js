// kelva's importer, off the page's thread: runs kelva-forge's picture, mesh
// or music import (import/kelva-import.wasm) on one file and the current
// data files, in a fresh instance each time so that nothing of one import
// is left for the next. Every line the forge prints is posted as it comes;
// at the end the exit status, and the data files as the import left them.
'use strict';

importScripts('import/kelva-import.js');

let binary = null;  // the importer's wasm, fetched once

function wasm() {
  if (!binary) {
    binary = fetch('import/kelva-import.wasm').then((r) => {
      if (!r.ok) throw new Error(`import/kelva-import.wasm: HTTP ${r.status}`);
      return r.arrayBuffer();
    });
    binary.catch(() => { binary = null; });
  }
  return binary;
}

self.onmessage = async (e) => {
  const { id, command, name, bytes, args, files } = e.data;
  const line = (stream, text) => self.postMessage({ id, stream, text });
  try {
    const M = await createKelvaImport({
      wasmBinary: await wasm(),
      print: (t) => line('out', t),
      printErr: (t) => line('err', t),
    });
    const FS = M.FS;
    FS.mkdir('/work');
    FS.mkdir('/work/data');
    for (const [n, b] of Object.entries(files)) FS.writeFile(`/work/data/${n}`, b);
    FS.writeFile(`/work/${name}`, bytes);
    FS.chdir('/work');
    // A name that starts with a dash would read as an option: given as
    // ./NAME, as one would type it.
    const given = name.startsWith('-') ? `./${name}` : name;
    const status = M.ccall('kelva_import_run', 'number', ['string', 'string', 'string'],
                           [command, 'data', [given, ...args].join('\n')]);
    const made = {};
    if (status === 0) {
      for (const n of FS.readdir('/work/data')) {
        if (n !== '.' && n !== '..') made[n] = FS.readFile(`/work/data/${n}`);
      }
    }
    self.postMessage({ id, status, files: made }, Object.values(made).map((b) => b.buffer));
  } catch (err) {
    // The module could not be had, or it stopped (out of memory, say).
    self.postMessage({ id, status: 1, files: {}, failure: String(err && err.message ? err.message : err) });
  }
};
