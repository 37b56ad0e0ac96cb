// kelva's page: takes kelva.wasm and the data files from the loader
// (kelva-load.js), has display memory drawn on the canvas (kelva-view.js),
// turns keys, touches and dropped or picked files into what the scene takes,
// and plays the music. Modes by query:
//   ?keys=LIST&frames=N&raw=1  test run, unpaced, silent: window.kelvaRaw
//   ?bench=1                   kelva-render's --bench lines
//   ?view=2d or ?view=webgl    how the canvas is drawn (default: WebGL2 where it works)
'use strict';

(() => {
  const DATA_FILES = self.KelvaLoad.DATA_FILES;
  const DATA_DIR = '/data';
  const TRY_DIR = '/try';
  const MUSIC_BLOCK = 1024;            // frames the page renders at a time
  const MUSIC_LOW = 3072;              // the worklet asks for more below this
  const LOG_FRAMES = 2 * 11111;        // the first 2 s of music kept for the tests
  const MESSAGE_MS = 6000;             // how long a message line stays
  // Keys whose default would scroll the page.
  const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Space', 'PageUp',
                               'PageDown', 'Home', 'End']);
  // Keys that never start the scene: Escape ends it, Tab moves the focus,
  // modifiers only modify.
  const NO_START_KEYS = new Set(['Escape', 'Tab', 'ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight',
                                 'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight', 'CapsLock', 'ContextMenu']);

  const params = new URLSearchParams(location.search);
  const testMode = params.has('raw') || params.has('keys') || params.has('frames');
  const benchMode = params.get('bench') === '1';

  const canvas = document.getElementById('screen');
  const overlay = document.getElementById('overlay');
  const messageLine = document.getElementById('message');
  const fullscreenButton = document.getElementById('fullscreen');
  const errorScreen = document.getElementById('error');
  const startExtras = document.getElementById('start-extras');

  let K = null;          // the wasm module
  let state = 'loading'; // loading, failed, waiting, starting, running, paused, ended, test
  let passTimer = 0;
  const holds = new Set(); // why the passes and the music are held ('hidden')
  const held = new Set();  // codes whose make bytes went to the scene

  // --- messages -------------------------------------------------------------

  // The message line: one line or several, gone after a few seconds (test
  // runs and the bench keep theirs).
  let messageTimer = 0;
  function showMessage(text) {
    clearTimeout(messageTimer);
    messageLine.textContent = text;
    if (text && !testMode && !benchMode) messageTimer = setTimeout(() => { messageLine.textContent = ''; }, MESSAGE_MS);
  }
  function clearMessage() {
    showMessage('');
  }
  function say(text) {
    console.log(text);
    showMessage(text);
  }
  function sayLines(lines) {
    for (const line of lines) console.log(line);
    showMessage(lines.join('\n'));
  }
  let printed = null;  // while set, the module's lines are collected here
  let benchPrint = null;
  function print(text) {
    if (printed) printed.push(text);
    else say(text);
  }

  // --- drawing --------------------------------------------------------------

  const screenView = new self.KelvaView(canvas, params.get('view') || '');
  const takeFrame = () => screenView.take(K);
  const compose = () => screenView.compose(K);

  window.addEventListener('resize', compose);

  // --- music ----------------------------------------------------------------

  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  let audio = null;       // the AudioContext, made at load: suspended until the gesture
  let analyser = null;
  let musicGain = null;   // mute and volume (kelva-controls.js), before the analyser
  let workletReady = Promise.resolve(false);
  let musicNode = null;
  const musicLog = new Int16Array(LOG_FRAMES * 2);
  let musicLogged = 0;
  let musicBuffer = 0;    // MUSIC_BLOCK frames of the module's 16-bit stereo in wasm memory
  let musicRendered = 0;  // frames taken from the player since the page loaded

  function makeAudio() {
    if (!AudioContextClass) return;
    try {
      // The module's own rate: the browser converts it to the output's, as SDL does.
      audio = new AudioContextClass({ sampleRate: 11111 });
    } catch (e) {
      try {
        audio = new AudioContextClass();
      } catch (e2) {
        audio = null;
        return;
      }
    }
    analyser = audio.createAnalyser();
    analyser.fftSize = 2048;
    analyser.connect(audio.destination);
    musicGain = audio.createGain();
    musicGain.connect(analyser);
    // true once the worklet's module is in, false where there is none or it failed.
    workletReady = audio.audioWorklet
      ? audio.audioWorklet.addModule('kelva-audio.js').then(() => true, () => false)
      : Promise.resolve(false);
    window.kelvaAudio = { context: audio, analyser, gain: musicGain };
  }

  // One block from the player, as two float channels; the first seconds are logged.
  function renderMusic(frames) {
    if (!musicBuffer) musicBuffer = K._malloc(MUSIC_BLOCK * 4);
    const left = new Float32Array(frames);
    const right = new Float32Array(frames);
    for (let done = 0; done < frames;) {
      const n = Math.min(MUSIC_BLOCK, frames - done);
      K._kelva_web_music_render(musicBuffer, n * 4);
      const s = K.HEAP16.subarray(musicBuffer >> 1, (musicBuffer >> 1) + 2 * n);
      for (let i = 0; i < n; ++i) {
        left[done + i] = s[2 * i] / 32768;
        right[done + i] = s[2 * i + 1] / 32768;
      }
      const keep = Math.min(2 * n, musicLog.length - musicLogged);
      if (keep > 0) {
        musicLog.set(s.subarray(0, keep), musicLogged);
        musicLogged += keep;
      }
      done += n;
    }
    musicRendered += frames;
    return [left, right];
  }

  async function startMusic() {
    musicLogged = 0;
    if (await workletReady) {
      const node = new AudioWorkletNode(audio, 'kelva-music', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: { sourceRate: 11111, low: MUSIC_LOW },
      });
      const send = (frames) => {
        const [left, right] = renderMusic(frames);
        node.port.postMessage({ left, right }, [left.buffer, right.buffer]);
      };
      node.port.onmessage = () => {
        if (musicNode === node) send(MUSIC_BLOCK);
      };
      send(MUSIC_LOW + MUSIC_BLOCK);
      node.connect(musicGain);
      musicNode = node;
    } else {
      // No AudioWorklet: a ScriptProcessorNode on the page's own thread.
      const queue = new self.KelvaMusicQueue(11111, audio.sampleRate);
      const node = audio.createScriptProcessor(1024, 0, 2);
      node.onaudioprocess = (e) => {
        const out = e.outputBuffer;
        const need = Math.ceil(out.length * 11111 / audio.sampleRate) + 2;
        while (queue.available() < need) {
          const [left, right] = renderMusic(MUSIC_BLOCK);
          queue.push(left, right);
        }
        queue.read(out.getChannelData(0), out.getChannelData(1));
      };
      node.connect(musicGain);
      musicNode = node;
    }
  }

  function stopMusic() {
    if (!musicNode) return;
    if (musicNode.port) musicNode.port.postMessage('stop');
    else musicNode.onaudioprocess = null;
    musicNode.disconnect();
    musicNode = null;
  }

  // --- the scene --------------------------------------------------------------

  function showOverlay(text) {
    overlay.textContent = text;
    overlay.hidden = false;
    startExtras.hidden = state !== 'waiting' && state !== 'ended';
    document.body.classList.remove('running');
    releaseWakeLock();  // whichever way the scene stopped
  }

  function hideOverlay() {
    overlay.hidden = true;
    startExtras.hidden = true;
  }

  // The desktop's start: sound, module, scene. False when no scene runs (the
  // module has printed why).
  async function startScene() {
    const sound = audio !== null;
    // Not awaited: a browser that still refuses leaves the context
    // suspended, and the scene runs while the music waits for it.
    if (sound && audio.state !== 'running') audio.resume().catch(() => {});
    const outcome = K._kelva_web_start(sound ? 1 : 0);
    if (outcome === 0) return false;
    if (outcome === 1) await startMusic();
    return true;
  }

  // The count starts at the first animation frame: 70 passes a second from
  // then, whatever the display's rate (the rule is the wasm's, as on the
  // desktop); each frame shows the newest pass.
  function beginPasses() {
    state = 'running';
    document.body.classList.add('running');
    holdWakeLock();
    holds.clear();
    K._kelva_web_pace_reset();
    if (document.hidden) hold('hidden');
    passTimer = requestAnimationFrame(tick);
  }

  function tick(now) {
    if (state !== 'running') return;
    passTimer = requestAnimationFrame(tick);
    const due = K._kelva_web_pace(now);
    if (due === 0) return;
    for (let i = 0; i < due; ++i) {
      if (!K._kelva_web_pass()) {
        ended();
        return;
      }
    }
    takeFrame();
    compose();
  }

  // The passes and the music stop together while anything holds them (a
  // hidden tab), the suspended context asking the player for nothing, and go
  // on together once nothing does, the count anew from then: no catch-up
  // burst for the time held.
  function hold(reason) {
    if (state !== 'running' || holds.has(reason)) return;
    holds.add(reason);
    if (holds.size > 1) return;
    K._kelva_web_pace_hold();
    if (audio && musicNode) audio.suspend().catch(() => {});
  }

  function release(reason) {
    if (!holds.delete(reason) || holds.size > 0 || state !== 'running') return;
    if (audio && musicNode) audio.resume().catch(() => {});
    K._kelva_web_pace_resume(performance.now());
  }

  function stopPasses() {
    cancelAnimationFrame(passTimer);
    passTimer = 0;
  }

  // Pause and resume (kelva-controls.js): the passes and the music together,
  // held as a hidden tab holds them. The picture holds as the last pass left
  // it; the count goes on from there.
  function pause() {
    if (state !== 'running') return;
    releaseKeys();
    hold('pause');
    stopPasses();
    state = 'paused';
  }
  function resume() {
    if (state !== 'paused') return;
    state = 'running';
    release('pause');
    passTimer = requestAnimationFrame(tick);
  }
  const controls = new self.KelvaControls({
    running: () => state === 'running',
    paused: () => state === 'paused',
    pause,
    resume,
    sendKey: (code, down) => sendKey(code, down),
    gain: () => musicGain,
  });

  // Escape: the scene has been torn down; the music stops after it.
  function ended() {
    stopPasses();
    holds.clear();
    releaseKeys(false);
    stopMusic();
    releaseWakeLock();
    state = 'ended';
    takeFrame();
    compose();
    showOverlay('press a key or click to run again');
  }

  async function start() {
    if (state !== 'waiting' && state !== 'ended') return;
    state = 'starting';
    hideOverlay();
    clearMessage();
    canvas.focus();
    if (await startScene()) {
      takeFrame();
      compose();
      beginPasses();
    } else {
      state = 'ended';
      takeFrame();
      compose();
      showOverlay('press a key or click to run again');
    }
  }

  // --- keys and touch ---------------------------------------------------------

  function sendKey(code, down) {
    if (!K) return false;
    return K.ccall('kelva_web_key', 'number', ['string', 'number'], [code, down ? 1 : 0]) !== 0;
  }

  // Every held key let go, as when the page loses the focus.
  function releaseKeys(send = true) {
    for (const code of held) if (send) sendKey(code, false);
    held.clear();
    for (const b of document.querySelectorAll('#touch button.held')) b.classList.remove('held');
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  // Enter and Space on a control (the fullscreen button, the file picker)
  // are that control's; the page does not take them.
  function onControl(e) {
    const t = e.target;
    return t instanceof Element && t !== overlay && t.closest('button, input, a, select, textarea') !== null &&
           (e.code === 'Enter' || e.code === 'NumpadEnter' || e.code === 'Space');
  }

  window.addEventListener('keydown', (e) => {
    if (onControl(e)) return;
    if (SCROLL_KEYS.has(e.code)) e.preventDefault();
    if (e.ctrlKey || e.metaKey || (e.altKey && e.code !== 'AltLeft' && e.code !== 'AltRight')) return;
    if (e.code === 'KeyF') {
      if (!e.repeat) toggleFullscreen();
      e.preventDefault();
      return;
    }
    if (controls.key(e, true)) return;
    if (state === 'waiting' || state === 'ended') {
      if (!e.repeat && !NO_START_KEYS.has(e.code)) start();
      return;
    }
    if (e.code === 'Tab') return;
    if (state !== 'running') return;
    if (sendKey(e.code, true)) held.add(e.code);
  });

  window.addEventListener('keyup', (e) => {
    if (controls.key(e, false)) return;
    if (!held.has(e.code)) return;
    held.delete(e.code);
    sendKey(e.code, false);
  });

  window.addEventListener('blur', () => releaseKeys());
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      releaseKeys();
      hold('hidden');
    } else {
      release('hidden');
    }
  });

  // A click starts only when its press began on the overlay: the tap that
  // ended the scene (on-screen Esc) must not run it again once the overlay
  // has come up under the finger.
  let overlayPressed = false;
  overlay.addEventListener('pointerdown', () => {
    overlayPressed = !overlay.hidden;
  });
  overlay.addEventListener('click', (e) => {
    const pressed = overlayPressed;
    overlayPressed = false;
    if (pressed || e.detail === 0) start();
  });

  for (const button of document.querySelectorAll('#touch button')) {
    const code = button.dataset.code;
    const up = () => {
      if (!button.classList.contains('held')) return;
      button.classList.remove('held');
      if (held.delete(code)) sendKey(code, false);
    };
    button.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      if (state !== 'running') return;
      button.setPointerCapture(e.pointerId);
      button.classList.add('held');
      if (!held.has(code) && sendKey(code, true)) held.add(code);
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('lostpointercapture', up);
    button.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  if (document.fullscreenEnabled) {
    fullscreenButton.hidden = false;
    fullscreenButton.addEventListener('click', (e) => {
      e.stopPropagation();
      toggleFullscreen();
      if (state === 'running') canvas.focus();
    });
  }

  // The button's label says what a press does.
  function labelFullscreen() {
    const full = document.fullscreenElement != null;
    fullscreenButton.textContent = full ? 'exit fullscreen' : 'fullscreen';
    fullscreenButton.title = full ? 'exit fullscreen (F)' : 'fullscreen (F)';
    fullscreenButton.setAttribute('aria-pressed', full ? 'true' : 'false');
  }
  document.addEventListener('fullscreenchange', labelFullscreen);
  labelFullscreen();

  // The button sits in a black bar beside or above the 4:3 picture where one
  // has room for it; where none has (a 4:3 window), it is shown over the
  // picture only while the scene is not running or the button has the focus.
  function placeFullscreenButton() {
    const w = window.innerWidth, h = window.innerHeight;
    const bw = fullscreenButton.offsetWidth || 110, bh = fullscreenButton.offsetHeight || 32;
    const side = (w - h * 4 / 3) / 2, top = (h - w * 3 / 4) / 2;
    const inBar = side >= bw + 16 || top >= bh + 16;
    fullscreenButton.classList.toggle('over-picture', !inBar);
  }
  window.addEventListener('resize', placeFullscreenButton);
  document.addEventListener('fullscreenchange', placeFullscreenButton);
  placeFullscreenButton();

  // --- wake lock ----------------------------------------------------------------

  // The screen stays on while the scene runs; the lock goes on Escape or when
  // the page is hidden (the browser drops it then anyway) and comes back when
  // it is shown again.
  let wakeLock = null;
  let wakeWanted = false;
  async function holdWakeLock() {
    wakeWanted = true;
    if (!navigator.wakeLock || wakeLock || document.hidden) return;
    try {
      const lock = await navigator.wakeLock.request('screen');
      if (!wakeWanted || wakeLock) {
        lock.release().catch(() => {});
        return;
      }
      wakeLock = lock;
      lock.addEventListener('release', () => {
        if (wakeLock === lock) wakeLock = null;
      });
    } catch (e) {
      // refused (battery saver, no permission): the demo runs all the same
    }
  }
  function releaseWakeLock(keepWanted = false) {
    wakeWanted = keepWanted;
    if (!wakeLock) return;
    const lock = wakeLock;
    wakeLock = null;
    lock.release().catch(() => {});
  }
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) releaseWakeLock(state === 'running');
    else if (state === 'running' && wakeWanted) holdWakeLock();
  });

  // --- files ------------------------------------------------------------------

  function writeSet(dir, files) {
    const FS = K.FS;
    if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
    for (const name of FS.readdir(dir)) if (name !== '.' && name !== '..') FS.unlink(`${dir}/${name}`);
    for (const [name, bytes] of files) FS.writeFile(`${dir}/${name}`, bytes);
  }

  function readSet(dir) {
    const files = new Map();
    for (const name of DATA_FILES) {
      const path = `${dir}/${name}`;
      if (K.FS.analyzePath(path).exists) files.set(name, K.FS.readFile(path));
    }
    return files;
  }

  let importing = false;  // while the forge's importer works on given files

  // Dropped files replace the data files of the same names and the scene
  // runs again; when the new set fails, its message stays and the previous
  // set runs again. Pictures, OBJ objects and modules are imported first, by
  // the forge's own code (kelva-import-page.js), into the set with the
  // dropped data files; one that fails leaves the set as it was.
  async function dropped(list) {
    if (importing) {
      say(`${list.map((f) => f.name).join(', ')}: not taken: an import is still at work; give it again when it is done`);
      return;
    }
    if (state === 'loading' || state === 'failed' || state === 'starting' || state === 'test') return;
    let files = readSet(DATA_DIR);
    const taken = [];
    const imports = [];
    const notes = [];  // one line for each file that is not taken
    for (const file of list) {
      if (!DATA_FILES.includes(file.name)) {
        if (self.KelvaImport && self.KelvaImport.kind(file.name)) {
          imports.push(file);
          continue;
        }
        notes.push(`${file.name}: not one of the data files (${DATA_FILES.join(', ')})`);
        continue;
      }
      files.set(file.name, new Uint8Array(await file.arrayBuffer()));
      taken.push(file.name);
    }
    let summary = [];
    if (imports.length > 0) {
      importing = true;
      try {
        for (const file of imports) {
          const made = await self.KelvaImport.run(file, files);
          if (!made.ok) {
            notes.push(made.line);
            continue;
          }
          files = made.files;
          summary = made.summary;
          taken.push(file.name);
        }
      } finally {
        importing = false;
      }
      // A start the user made meanwhile is let finish first.
      while (state === 'starting') await new Promise((r) => setTimeout(r, 20));
    }
    if (taken.length === 0) {
      sayLines(notes);
      return;
    }
    resume();  // a paused scene gives way to the new set
    // The importer's summary and what the set-up said, then a line for each
    // taken file they did not name.
    const report = (lines, ok) => {
      const said = ok ? [...summary, ...lines] : lines;
      const named = (name) => said.some((l) => l.includes(name));
      sayLines([...said, ...taken.filter((n) => !named(n)).map((n) => `${n}: ${ok ? 'taken' : 'not taken: ' +
                'the files dropped with it did not start'}`), ...notes]);
    };
    // Running or ended: the sound is allowed already, so the new set starts
    // at once. Before the first gesture it is only tried (module and first
    // frame) and the start overlay stays.
    const was = state;
    const starts = was !== 'waiting';
    if (was === 'running') {
      stopPasses();
      releaseKeys();
      K._kelva_web_end();
      stopMusic();
    }
    state = 'starting';
    writeSet(TRY_DIR, files);
    K.FS.chdir(TRY_DIR);
    printed = [];
    let ok;
    if (starts) {
      ok = await startScene();
    } else {
      ok = K._kelva_web_preview(1) !== 0;
      if (ok) takeFrame();
      K._kelva_web_end();
    }
    const lines = printed;
    printed = null;
    if (ok) {
      writeSet(DATA_DIR, files);
      // The scene reads its files at set-up only; it runs on from the copy.
      K.FS.chdir(DATA_DIR);
      report(lines, true);
      if (starts) {
        hideOverlay();
        takeFrame();
        compose();
        beginPasses();
      } else {
        compose();
        state = 'waiting';
      }
      return;
    }
    K.FS.chdir(DATA_DIR);
    if (was === 'running') {
      printed = [];
      const again = await startScene();
      printed = null;
      if (again) {
        takeFrame();
        compose();
        beginPasses();
      } else {
        state = 'ended';
        showOverlay('press a key or click to run again');
      }
    } else {
      state = was;
    }
    report(lines, false);
  }

  window.addEventListener('dragover', (e) => {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    if (e.dataTransfer && e.dataTransfer.files.length > 0) dropped([...e.dataTransfer.files]);
  });

  // A phone cannot drop files: the picker takes what a drop takes.
  const picker = document.getElementById('file-picker');
  document.getElementById('own-files').addEventListener('click', (e) => {
    e.stopPropagation();
    picker.value = '';
    picker.click();
  });
  picker.addEventListener('change', () => {
    if (picker.files && picker.files.length > 0) dropped([...picker.files]);
  });

  // How to drive it, for the input at hand.
  const coarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
  document.getElementById('hint').textContent = coarse
    ? '◀ ▶ morph · ▲ ▼ tilt · Esc ends'
    : '← → morph · ↑ ↓ tilt · Esc ends · F fullscreen';

  // --- test run and bench -----------------------------------------------------

  function testRun() {
    state = 'test';
    hideOverlay();
    const keys = params.get('keys') || '';
    const framesText = params.get('frames');
    let frames = -1;
    if (framesText !== null) {
      if (!/^[0-9]{1,9}$/.test(framesText)) {
        say(`frames: "${framesText}" is not a number of frames (0 or more)`);
        document.title = 'failed';
        return;
      }
      frames = Number(framesText);
    }
    const count = K.ccall('kelva_web_test', 'number', ['string', 'number'], [keys, frames]);
    if (count < 0) {
      document.title = 'failed';
      return;
    }
    const p = K._kelva_web_recorded();
    window.kelvaRaw = K.HEAPU8.slice(p, p + K._kelva_web_recorded_size());
    K._kelva_web_test_done();
    if (count > 0) {
      // The last frame, in the colours the run left.
      const raw = window.kelvaRaw;
      screenView.showIndices(K, raw.subarray(raw.length - 64000));
      compose();
    }
    say(`kelva: ${count} frames`);
    document.title = 'done';
  }

  function bench() {
    state = 'test';
    // What to run comes from the module: the same levels, frames and runs as kelva-render --bench.
    const first = K._kelva_web_bench_levels() >> 2;
    const levels = Array.from(K.HEAP32.subarray(first, first + K._kelva_web_bench_level_count()));
    const named = levels.slice(0, -1).join(', ') + (levels.length > 1 ? ' and ' : '') + levels[levels.length - 1];
    showOverlay(`bench: ${K._kelva_web_bench_frames()} frames at levels ${named}, ` +
                `median of ${K._kelva_web_bench_runs()} runs…`);
    const lines = [];
    benchPrint = (text) => {
      lines.push(text);
      console.log(text);
      messageLine.textContent = lines.join('\n');
    };
    const step = (i) => {
      if (i < levels.length) {
        if (!K._kelva_web_bench(levels[i])) {
          document.title = 'failed';
          return;
        }
        setTimeout(() => step(i + 1), 0);
        return;
      }
      K._kelva_web_bench_end();
      hideOverlay();
      window.kelvaBench = lines.slice();
      document.title = 'done';
    };
    // Lets the page show the overlay before the first level blocks it.
    setTimeout(() => step(0), 50);
  }

  // --- loading ----------------------------------------------------------------

  // While the site loads: a bar with the bytes received out of the total.
  const progressBar = document.createElement('progress');
  progressBar.id = 'progress';
  progressBar.setAttribute('aria-label', 'loading');
  const progressText = document.createElement('div');
  progressText.id = 'progress-text';
  const kilobytes = (n) => `${Math.round(n / 1024)} KB`;
  function showProgress(received, total) {
    if (state !== 'loading') return;
    if (total > 0) {
      progressBar.max = total;
      progressBar.value = Math.min(received, total);
      progressText.textContent = `loading… ${kilobytes(received)} of ${kilobytes(total)}`;
    } else {
      progressBar.removeAttribute('value');
      progressText.textContent = `loading… ${kilobytes(received)}`;
    }
  }
  self.KelvaLoad.progress.listeners.add(showProgress);

  function showLoading() {
    state = 'loading';
    errorScreen.hidden = true;
    overlay.replaceChildren(progressText, progressBar);
    overlay.hidden = false;
    startExtras.hidden = true;
    const p = self.KelvaLoad.progress;
    showProgress(p.received, p.total);
  }

  // What failed and why, with Retry where fetching again can help.
  function showFailure(lines, retry) {
    state = 'failed';
    hideOverlay();
    clearMessage();
    document.getElementById('error-lines').textContent = lines.join('\n');
    const button = document.getElementById('retry');
    button.hidden = !retry;
    errorScreen.hidden = false;
    if (retry) button.focus();
    if (testMode || benchMode) document.title = 'failed';
    for (const line of lines) console.log(line);
  }
  document.getElementById('retry').addEventListener('click', (e) => {
    e.stopPropagation();
    if (state === 'failed') main();
  });

  // The module made once, from the loader's compiled kelva.wasm.
  let modulePromise = null;
  function makeModule(site) {
    if (!modulePromise) {
      // kelva.js and kelva.wasm of two builds do not link: that fails the load too.
      let refused = null;
      const linkFailed = new Promise((resolve, reject) => {
        refused = reject;
      });
      modulePromise = Promise.race([linkFailed, site.createKelva({
        print: (t) => (benchPrint ? benchPrint(t) : print(t)),
        printErr: (t) => console.error(t),
        instantiateWasm: (imports, done) => {
          WebAssembly.instantiate(site.wasm, imports).then((instance) => done(instance, site.wasm), (e) => {
            const failure = new Error(e.message);
            failure.failures = [{ file: 'kelva.wasm', why: `does not fit kelva.js (${e.message})` }];
            refused(failure);
          });
          return {};
        },
      })]);
      modulePromise.catch(() => {
        modulePromise = null;
      });
    }
    return modulePromise;
  }

  let hooksMade = false;
  function makeHooks() {
    if (hooksMade) return;
    hooksMade = true;
    window.kelvaMusicSamples = () => musicLog.slice(0, musicLogged);
    // What the browser tests read.
    window.kelvaLevel = () => K._kelva_web_level();
    window.kelvaKeysHeld = () => K._kelva_web_keys_held();
    window.kelvaView = screenView;
    window.kelvaCanvas = () => screenView.pixels(K);
    window.kelvaScreen = () => K.HEAPU8.slice(K._kelva_web_screen(), K._kelva_web_screen() + 64000);
    window.kelvaMusicPlaying = () => musicNode !== null;
    // The passes run since the scene's start, and the music frames taken from the player.
    window.kelvaPasses = () => K._kelva_web_passes();
    window.kelvaMusicFrames = () => musicRendered;
    window.kelvaMusicNode = () => (musicNode ? (musicNode.port ? 'AudioWorklet' : 'ScriptProcessorNode') : '');
    if (self.KelvaImport) self.KelvaImport.attach({ files: () => readSet(DATA_DIR), take: dropped, say });
  }

  async function main() {
    showLoading();
    let site;
    try {
      site = await self.KelvaLoad.load();
      K = await makeModule(site).catch((e) => {
        self.KelvaLoad.forget(['kelva.js', 'kelva.wasm']);
        throw e;
      });
    } catch (e) {
      showFailure(e.failures ? e.failures.map((f) => (f.file ? `${f.file}: ${f.why}` : f.why))
                             : [`kelva: ${e && e.message ? e.message : e}`], e.retry !== false);
      return;
    }
    writeSet(DATA_DIR, site.data);
    K.FS.chdir(DATA_DIR);
    makeHooks();
    if (testMode) return testRun();
    if (benchMode) return bench();
    // The whole set is tried before the start is offered: a set-up that
    // fails (a damaged file) is shown with the module's line, and a retry
    // fetches the data files again.
    printed = [];
    const ok = K._kelva_web_preview(0) !== 0;
    if (ok) takeFrame();
    K._kelva_web_end();
    const lines = printed;
    printed = null;
    compose();
    if (!ok) {
      self.KelvaLoad.forgetData();
      showFailure(lines.length > 0 ? lines : ['the data files did not start'], true);
      return;
    }
    state = 'waiting';
    showOverlay('click or press a key to start');
    keepOffline();
  }

  // Installed, the site runs offline from the service worker's copy. Asked
  // for once the first frame is up: its download of the whole site (the
  // importer too) must not share the line with the first one.
  function keepOffline() {
    if (!('serviceWorker' in navigator) || testMode || benchMode || location.protocol === 'file:') return;
    navigator.serviceWorker.register('kelva-sw.js', { updateViaCache: 'none' }).catch((e) => {
      console.log(`kelva: no offline copy (${e.message})`);
    });
  }

  window.kelvaState = () => state;
  if (!testMode && !benchMode) makeAudio();
  main().catch((e) => {
    showFailure([`kelva: ${e && e.message ? e.message : e}`], true);
  });

})();
