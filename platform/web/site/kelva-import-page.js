// The page's side of bringing your own files: a picture, an OBJ object or a
// module given to the page is imported by kelva-forge's own code
// (kelva-import-worker.js, loaded only when such a file comes), progress
// shown in the message line; "Save these files" downloads the current data
// files as one zip archive (fflate.js, loaded when first asked for); and
// window.kelvaFiles() gives the current set. kelva-page.js hands its files
// and its drop handling over with KelvaImport.attach().
'use strict';

(() => {
  const PICTURES = ['png', 'jpg', 'jpeg', 'jpe', 'bmp', 'gif', 'tga', 'psd', 'pnm', 'ppm', 'pgm', 'hdr', 'pic'];
  const MODULES = ['mod', 'xm', 's3m', 'it'];
  const ARCHIVE = 'kelva-data.zip';

  let page = null;  // what kelva-page.js attached: files(), take(list)
  let attached = null;
  const whenAttached = new Promise((resolve) => { attached = resolve; });
  let worker = null;
  let nextId = 1;
  const pending = new Map();  // import id -> its listener

  // Which import takes a file of this name: by its extension, or the
  // Amiga's "mod." prefix for a module. null for none.
  function kind(name) {
    // The forge's arguments go one a line: no name with a line break in it.
    if (/[\x00-\x1f]/.test(name)) return null;
    const lower = name.toLowerCase();
    const dot = lower.lastIndexOf('.');
    const ext = dot >= 0 ? lower.slice(dot + 1) : '';
    if (PICTURES.includes(ext)) return 'picture';
    if (ext === 'obj') return 'mesh';
    if (MODULES.includes(ext) || lower.startsWith('mod.')) return 'music';
    return null;
  }

  // Through the page's message line once attached (it takes lines away after a while).
  function show(text) {
    if (page && page.say) {
      page.say(text);
      return;
    }
    console.log(text);
    document.getElementById('message').textContent = text;
  }

  function importer() {
    if (!worker) {
      const w = new Worker('kelva-import-worker.js');
      worker = w;
      w.onmessage = (e) => {
        const listen = pending.get(e.data.id);
        if (listen) listen(e.data);
      };
      w.onerror = (e) => {
        // The worker itself failed (its scripts could not be had): every
        // import waiting on it ends with that line.
        e.preventDefault();
        const failure = `the importer could not be loaded${e.message ? ` (${e.message})` : ''}`;
        for (const listen of [...pending.values()]) listen({ status: 1, files: {}, failure });
        w.terminate();
        if (worker === w) worker = null;
      };
    }
    return worker;
  }

  // Imports `file` into a copy of `files` (a Map of the current set) with
  // kelva-forge COMMAND FILE ARGS. Resolves to { ok, files (the new set),
  // summary (the forge's closing lines) }; when it fails, the forge's line
  // is shown and given as `line`, and files is null.
  function run(file, files, args = []) {
    const command = kind(file.name);
    return new Promise((resolve) => {
      show(`importing ${file.name}…`);
      file.arrayBuffer().then((bytes) => {
        const id = nextId++;
        const out = [];
        let lastError = '';
        pending.set(id, (m) => {
          if (m.text !== undefined) {
            if (m.stream === 'out') {
              out.push(m.text);
            } else {
              lastError = m.text;
              show(m.text);  // the forge's progress lines
            }
            return;
          }
          pending.delete(id);
          if (m.status !== 0) {
            // The forge's own line, or the page's when the importer itself failed.
            const line = m.failure ? `${file.name}: cannot be imported: ${m.failure}`
                                   : lastError || `${file.name}: cannot be imported`;
            show(line);
            resolve({ ok: false, files: null, summary: [], line });
            return;
          }
          const set = new Map(files);
          for (const [name, made] of Object.entries(m.files)) set.set(name, made);
          // The files written and their sizes go to the console only.
          for (const text of out) console.log(text);
          resolve({ ok: true, files: set, summary: out.filter((text) => !/^\S+ +\d+ bytes$/.test(text)) });
        });
        // The file's bytes are handed over rather than copied: it may be large.
        importer().postMessage({ id, command, name: file.name, bytes: new Uint8Array(bytes), args,
                                 files: Object.fromEntries(files) }, [bytes]);
      }, (e) => {
        const line = `${file.name}: cannot be read: ${e && e.message ? e.message : e}`;
        show(line);
        resolve({ ok: false, files: null, summary: [], line });
      });
    });
  }

  // --- the archive ------------------------------------------------------------

  let fflate = null;
  function loadZip() {
    if (!fflate) {
      fflate = new Promise((resolve, reject) => {
        const s = document.createElement('script');
        s.src = 'fflate.js';
        s.onload = () => resolve(self.fflate);
        s.onerror = () => reject(new Error('fflate.js could not be loaded'));
        document.head.appendChild(s);
      });
      fflate.catch(() => { fflate = null; });
    }
    return fflate;
  }

  // The current set as one zip, the files at its top: unpacked into a
  // folder, that folder is a data directory for KELVA_DATA.
  async function archive() {
    await whenAttached;
    const zip = await loadZip();
    const entries = {};
    for (const [name, bytes] of page.files()) entries[name] = [bytes, { level: 9 }];
    return zip.zipSync(entries);
  }

  async function save() {
    try {
      const bytes = await archive();
      const url = URL.createObjectURL(new Blob([bytes], { type: 'application/zip' }));
      const a = document.createElement('a');
      a.href = url;
      a.download = ARCHIVE;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 10000);
    } catch (e) {
      show(`${ARCHIVE}: cannot be made: ${e && e.message ? e.message : e}`);
    }
  }

  // --- the buttons --------------------------------------------------------------

  function button(text, title, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.title = title;
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      b.blur();
      onClick();
    });
    // Keys on a focused button are not the scene's.
    b.addEventListener('keydown', (e) => e.stopPropagation());
    return b;
  }

  // "Save these files" beside the page's "your own files", on the start screen.
  function addSaveButton() {
    const saveButton = button('Save these files', `the current data files as ${ARCHIVE}`, save);
    saveButton.id = 'save-files';
    document.getElementById('own-files').after(saveButton);
  }

  function attach(p) {
    page = p;
    if (!document.getElementById('save-files')) addSaveButton();
    attached();
  }

  window.kelvaFiles = async () => {
    await whenAttached;
    return Object.fromEntries(page.files());
  };
  window.kelvaArchive = archive;

  self.KelvaImport = { kind, run, attach, archive };
})();
