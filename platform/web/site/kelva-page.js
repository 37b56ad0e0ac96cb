// kelva's page: loads kelva.wasm and the data files, has display memory drawn
// on the canvas (kelva-view.js), turns keys, touches and dropped files into
// what the scene takes, and plays the music. Modes by query:
//   ?keys=LIST&frames=N&raw=1  test run, unpaced, silent: window.kelvaRaw
//   ?bench=1                   kelva-render's --bench lines
'use strict';

(() => {
  const DATA_FILES = ['kelva.mod', 'kelva0.kv3', 'kelvap.kv3', 'kelvat.kv3', 'kelvat2.kv3', 'kelvaf.kv3',
                      'han.fnt'];
  const DATA_DIR = '/data';
  const TRY_DIR = '/try';
  const MUSIC_BLOCK = 1024;            // frames the page renders at a time
  const MUSIC_LOW = 3072;              // the worklet asks for more below this
  const LOG_FRAMES = 2 * 11111;        // the first 2 s of music kept for the tests
  // Keys whose default would scroll the page or move the focus.
  const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Space', 'PageUp',
                               'PageDown', 'Home', 'End', 'Tab']);

  const params = new URLSearchParams(location.search);
  const testMode = params.has('raw') || params.has('keys') || params.has('frames');
  const benchMode = params.get('bench') === '1';

  const canvas = document.getElementById('screen');
  const overlay = document.getElementById('overlay');
  const messageLine = document.getElementById('message');
  const fullscreenButton = document.getElementById('fullscreen');

  let K = null;          // the wasm module
  let state = 'loading'; // loading, waiting, starting, running, ended, test
  let passTimer = 0;
  const holds = new Set(); // why the passes and the music are held ('hidden')
  const held = new Set();  // codes whose make bytes went to the scene

  // --- messages -------------------------------------------------------------

  function say(text) {
    console.log(text);
    messageLine.textContent = text;
  }
  let printed = null;  // while set, the module's lines are collected here
  let benchPrint = null;
  function print(text) {
    if (printed) printed.push(text);
    else say(text);
  }

  // --- drawing --------------------------------------------------------------

  const screenView = new self.KelvaView(canvas);
  const takeFrame = () => screenView.take(K);
  const compose = () => screenView.compose(K);

  window.addEventListener('resize', compose);

  // --- music ----------------------------------------------------------------

  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  let audio = null;       // the AudioContext, made at load: suspended until the gesture
  let analyser = null;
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
    // true once the worklet's module is in, false where there is none or it failed.
    workletReady = audio.audioWorklet
      ? audio.audioWorklet.addModule('kelva-audio.js').then(() => true, () => false)
      : Promise.resolve(false);
    window.kelvaAudio = { context: audio, analyser };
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
      node.connect(analyser);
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
      node.connect(analyser);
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

  // Escape: the scene has been torn down; the music stops after it.
  function ended() {
    stopPasses();
    holds.clear();
    releaseKeys(false);
    stopMusic();
    state = 'ended';
    takeFrame();
    compose();
    showOverlay('press a key or click to run again');
  }

  async function start() {
    if (state !== 'waiting' && state !== 'ended') return;
    state = 'starting';
    overlay.hidden = true;
    messageLine.textContent = '';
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

  // The first frame under the start overlay.
  function preview() {
    if (K._kelva_web_preview(0)) takeFrame();
    K._kelva_web_end();
    compose();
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

  window.addEventListener('keydown', (e) => {
    if (SCROLL_KEYS.has(e.code)) e.preventDefault();
    if (e.ctrlKey || e.metaKey || (e.altKey && e.code !== 'AltLeft' && e.code !== 'AltRight')) return;
    if (e.code === 'KeyF') {
      if (!e.repeat) toggleFullscreen();
      e.preventDefault();
      return;
    }
    if (state === 'waiting' || state === 'ended') {
      if (!e.repeat) start();
      return;
    }
    if (state !== 'running') return;
    if (sendKey(e.code, true)) held.add(e.code);
  });

  window.addEventListener('keyup', (e) => {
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

  overlay.addEventListener('click', () => start());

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
      fullscreenButton.blur();
    });
  }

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

  // Dropped files replace the data files of the same names and the scene
  // runs again; when the new set fails, its message stays and the previous
  // set runs again.
  async function dropped(list) {
    if (state === 'loading' || state === 'starting' || state === 'test') return;
    const files = readSet(DATA_DIR);
    const taken = [];
    for (const file of list) {
      if (!DATA_FILES.includes(file.name)) {
        say(`${file.name}: not one of the data files (${DATA_FILES.join(', ')})`);
        continue;
      }
      files.set(file.name, new Uint8Array(await file.arrayBuffer()));
      taken.push(file.name);
    }
    if (taken.length === 0) return;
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
      messageLine.textContent = '';
      for (const line of lines) say(line);
      if (starts) {
        overlay.hidden = true;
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
    for (const line of lines) say(line);
  }

  window.addEventListener('dragover', (e) => {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    if (e.dataTransfer && e.dataTransfer.files.length > 0) dropped([...e.dataTransfer.files]);
  });

  // --- test run and bench -----------------------------------------------------

  function testRun() {
    state = 'test';
    overlay.hidden = true;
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
      overlay.hidden = true;
      window.kelvaBench = lines.slice();
      document.title = 'done';
    };
    // Lets the page show the overlay before the first level blocks it.
    setTimeout(() => step(0), 50);
  }

  // --- loading ----------------------------------------------------------------

  async function loadData() {
    const files = new Map();
    await Promise.all(DATA_FILES.map(async (name) => {
      try {
        const response = await fetch(`data/${name}`);
        if (response.ok) files.set(name, new Uint8Array(await response.arrayBuffer()));
      } catch (e) {
        // a missing file is reported by the set-up, as on the desktop
      }
    }));
    return files;
  }

  async function main() {
    if (!testMode && !benchMode) makeAudio();
    const [module, files] = await Promise.all([
      createKelva({ print: (t) => (benchPrint ? benchPrint(t) : print(t)), printErr: (t) => console.error(t) }),
      loadData(),
    ]);
    K = module;
    writeSet(DATA_DIR, files);
    K.FS.chdir(DATA_DIR);
    window.kelvaMusicSamples = () => musicLog.slice(0, musicLogged);
    // What the browser tests read.
    window.kelvaState = () => state;
    window.kelvaLevel = () => K._kelva_web_level();
    window.kelvaKeysHeld = () => K._kelva_web_keys_held();
    window.kelvaScreen = () => K.HEAPU8.slice(K._kelva_web_screen(), K._kelva_web_screen() + 64000);
    window.kelvaMusicPlaying = () => musicNode !== null;
    // The passes run since the scene's start, and the music frames taken from the player.
    window.kelvaPasses = () => K._kelva_web_passes();
    window.kelvaMusicFrames = () => musicRendered;
    window.kelvaMusicNode = () => (musicNode ? (musicNode.port ? 'AudioWorklet' : 'ScriptProcessorNode') : '');
    if (testMode) return testRun();
    if (benchMode) return bench();
    preview();
    state = 'waiting';
    showOverlay('click or press a key to start');
  }

  main().catch((e) => {
    say(`kelva: ${e && e.message ? e.message : e}`);
  });
})();
