// kelva's page: how display memory reaches the canvas, with the desktop
// window's look. Stage 1: the 320 x 200 indices in the colour table's
// colours; stage 2: nearest neighbour to k*320 x k*200; stage 3: smoothly
// into the 4:3 rectangle between black bars.
'use strict';

class KelvaView {
  constructor(canvas) {
    this.canvas = canvas;
    this.view = canvas.getContext('2d', { alpha: false });
    this.frame = document.createElement('canvas');
    this.frame.width = 320;
    this.frame.height = 200;
    this.frameContext = this.frame.getContext('2d', { alpha: false });
    this.image = this.frameContext.createImageData(320, 200);
    this.image32 = new Uint32Array(this.image.data.buffer);
    this.scaled = document.createElement('canvas');
    this.scaledContext = this.scaled.getContext('2d', { alpha: false });
    this.colourLut = new Uint32Array(256);
    this.colourVersion = -1;
    this.showing = false;  // whether `frame` holds a picture (not text mode)
  }

  // The colour look-up from the module's colour table (6-bit components).
  loadColours(K) {
    const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);
    const heap = K.HEAPU8;
    const c = K._kelva_web_colours();
    for (let i = 0; i < 256; ++i) {
      this.colourLut[i] = 0xff000000 | (widen(heap[c + 3 * i + 2]) << 16) | (widen(heap[c + 3 * i + 1]) << 8) |
                          widen(heap[c + 3 * i]);
    }
  }

  // 64,000 palette indices in the module's current colours into stage 1.
  fill(indices) {
    for (let i = 0; i < 64000; ++i) this.image32[i] = this.colourLut[indices[i]];
    this.frameContext.putImageData(this.image, 0, 0);
    this.showing = true;
  }

  // Display memory as it stands; nothing in text mode.
  take(K) {
    if (K._kelva_web_mode() !== 0x13) {
      this.showing = false;
      return;
    }
    const version = K._kelva_web_colour_version();
    if (version !== this.colourVersion) {
      this.colourVersion = version;
      this.loadColours(K);
    }
    const screen = K._kelva_web_screen();
    this.fill(K.HEAPU8.subarray(screen, screen + 64000));
  }

  // A frame of a test run, in the colours the run left.
  showIndices(K, indices) {
    this.loadColours(K);
    this.colourVersion = -1;
    this.fill(indices);
  }

  // Stages 2 and 3 onto the canvas, sized to the device pixels it covers.
  compose(K) {
    const canvas = this.canvas;
    const view = this.view;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    view.fillStyle = '#000';
    view.fillRect(0, 0, w, h);
    if (!this.showing || !K) return;
    const p = K._kelva_web_look(w, h, KelvaView.MAX_TEXTURE) >> 2;
    const [x, y, rw, rh, k] = K.HEAP32.subarray(p, p + 5);
    if (rw <= 0 || rh <= 0) return;
    if (this.scaled.width !== 320 * k || this.scaled.height !== 200 * k) {
      this.scaled.width = 320 * k;
      this.scaled.height = 200 * k;
    }
    this.scaledContext.imageSmoothingEnabled = false;
    this.scaledContext.drawImage(this.frame, 0, 0, 320 * k, 200 * k);
    view.imageSmoothingEnabled = true;
    view.imageSmoothingQuality = 'low';  // bilinear
    view.drawImage(this.scaled, x, y, rw, rh);
  }
}
KelvaView.MAX_TEXTURE = 8192;

self.KelvaView = KelvaView;
