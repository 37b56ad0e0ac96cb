// kelva's page: how display memory reaches the canvas, with the desktop
// window's look: the 320 x 200 indices in the colour table's colours,
// enlarged by nearest neighbour to k*320 x k*200, then smoothly into the 4:3
// rectangle between black bars.
//
// Two ways, chosen once per canvas:
// - '2d': a 2D canvas in three steps (putImageData, a nearest drawImage to
//   k*320 x k*200, a bilinear one into the rectangle), each drawing clipped
//   to where the frame changed since the last one drawn. Where WebGL would
//   run on the CPU (SwiftShader, llvmpipe) this costs many times less.
// - 'webgl': WebGL2 in one fragment shader, from the indices and the colours
//   as textures, with the desktop's own taps and integer sums: the desktop
//   window's bytes. The choice where a GPU runs it.
// new KelvaView(canvas, 'webgl' | '2d' | '' for the better one here).
'use strict';

class KelvaView {
  constructor(canvas, wanted = '') {
    this.canvas = canvas;
    this.colourLut = new Uint32Array(256);
    this.colourBytes = new Uint8Array(this.colourLut.buffer);
    this.colourVersion = -1;
    this.showing = false;  // whether a picture is held (not text mode)
    this.indices = new Uint8Array(64000);  // the picture held, and its colours (6-bit)
    this.colours6 = new Uint8Array(768);
    this.gl = wanted === '2d' ? null : KelvaView.webgl(canvas, wanted === 'webgl');
    this.kind = this.gl ? 'webgl' : '2d';
    if (this.gl) {
      this.setUpWebgl();
      // A lost context comes back empty: everything is made again, and the
      // next frame brings its colours and indices.
      canvas.addEventListener('webglcontextlost', (e) => e.preventDefault());
      canvas.addEventListener('webglcontextrestored', () => {
        this.setUpWebgl();
        this.colourVersion = -1;
        this.showing = false;
      });
    } else {
      this.setUp2d();
    }
  }

  // A WebGL2 context on `canvas`, once a scratch canvas has shown that the
  // shaders build (a canvas that has one kind of context never gets another).
  static webgl(canvas, anyRenderer) {
    const options = {
      alpha: false, antialias: false, depth: false, stencil: false, premultipliedAlpha: false,
      preserveDrawingBuffer: false, powerPreference: 'low-power',
    };
    try {
      if (KelvaView.webglWorks === undefined) {
        const scratch = document.createElement('canvas').getContext('webgl2', options);
        KelvaView.webglWorks = scratch !== null && KelvaView.build(scratch) !== null;
        KelvaView.webglOnCpu = scratch !== null && KelvaView.onCpu(scratch);
        if (scratch) scratch.getExtension('WEBGL_lose_context')?.loseContext();
      }
      if (!KelvaView.webglWorks || (KelvaView.webglOnCpu && !anyRenderer)) return null;
      return canvas.getContext('webgl2', options);
    } catch (e) {
      return null;
    }
  }

  // Whether the context's renderer draws on the CPU.
  static onCpu(gl) {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER)).toLowerCase();
    return ['swiftshader', 'llvmpipe', 'softpipe', 'software', 'basic render'].some((n) => name.includes(n));
  }

  // The shader program, or null when it does not build.
  static build(gl) {
    const compile = (type, source) => {
      const s = gl.createShader(type);
      gl.shaderSource(s, source);
      gl.compileShader(s);
      return gl.getShaderParameter(s, gl.COMPILE_STATUS) ? s : null;
    };
    const vertex = compile(gl.VERTEX_SHADER, KelvaView.VERTEX);
    const fragment = compile(gl.FRAGMENT_SHADER, KelvaView.FRAGMENT);
    if (!vertex || !fragment) return null;
    const program = gl.createProgram();
    gl.attachShader(program, vertex);
    gl.attachShader(program, fragment);
    gl.linkProgram(program);
    return gl.getProgramParameter(program, gl.LINK_STATUS) ? program : null;
  }

  // Desynchronized: the page shows the canvas's own pixels rather than a copy
  // of the whole of them per frame, which would cost far more than the few
  // rectangles that change.
  setUp2d() {
    this.view = this.canvas.getContext('2d', { alpha: false, desynchronized: true });
    this.canvas.addEventListener('contextrestored', () => { this.redrawAll = true; });
    this.frameCanvas = document.createElement('canvas');
    this.frameCanvas.width = 320;
    this.frameCanvas.height = 200;
    this.frameContext = this.frameCanvas.getContext('2d', { alpha: false });
    this.image = this.frameContext.createImageData(320, 200);
    this.image32 = new Uint32Array(this.image.data.buffer);
    this.scaled = document.createElement('canvas');
    this.scaledContext = this.scaled.getContext('2d', { alpha: false });
    this.shown = new Uint8Array(64000);  // the indices last drawn, in
    this.shownColours = new Uint32Array(256);
    this.redrawAll = true;
    this.shownLook = '';
  }

  // The colour look-up from the module's colour table (6-bit components).
  loadColours(K) {
    const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);
    const heap = K.HEAPU8;
    const c = K._kelva_web_colours();
    this.colours6.set(heap.subarray(c, c + 768));
    for (let i = 0; i < 256; ++i) {
      this.colourLut[i] = 0xff000000 | (widen(heap[c + 3 * i + 2]) << 16) | (widen(heap[c + 3 * i + 1]) << 8) |
                          widen(heap[c + 3 * i]);
    }
    this.coloursChanged = true;
  }

  // 64,000 palette indices in the module's current colours.
  fill(indices) {
    this.indices.set(indices);
    if (this.gl) this.fillWebgl(indices);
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

  // The picture onto the canvas, sized to the device pixels it covers.
  compose(K) {
    const canvas = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      this.redrawAll = true;
    }
    let look = null;
    if (this.showing && K) {
      const p = K._kelva_web_look(w, h, KelvaView.MAX_TEXTURE) >> 2;
      const [x, y, rw, rh, k] = K.HEAP32.subarray(p, p + 5);
      if (rw > 0 && rh > 0) look = { x, y, w: rw, h: rh, k };
    }
    if (this.gl) this.composeWebgl(w, h, look);
    else this.compose2d(K, w, h, look);
  }

  // The runs of source rows (first, count) where the held frame differs
  // from the one drawn last, in bands of 8 rows.
  changedRows() {
    const now = this.indices, was = this.shown;
    const runs = [];
    for (let band = 0; band < 200; band += 8) {
      let differs = false;
      for (let i = band * 320, end = (band + 8) * 320; i < end && !differs; ++i) differs = now[i] !== was[i];
      if (!differs) continue;
      const last = runs[runs.length - 1];
      if (last && last[0] + last[1] === band) last[1] += 8;
      else runs.push([band, 8]);
    }
    return runs;
  }

  compose2d(K, w, h, look) {
    const view = this.view;
    if (!look) {
      view.fillStyle = '#000';
      view.fillRect(0, 0, w, h);
      this.redrawAll = true;  // the last picture is no longer shown
      return;
    }
    const key = `${look.x},${look.y},${look.w},${look.h},${look.k}`;
    let full = this.redrawAll || key !== this.shownLook;
    for (let i = 0; i < 256 && !full; ++i) full = this.colourLut[i] !== this.shownColours[i];
    const runs = full ? [[0, 200]] : this.changedRows();
    if (!runs.length) return;
    const k = look.k;
    for (let i = 0; i < 64000; ++i) this.image32[i] = this.colourLut[this.indices[i]];
    this.frameContext.putImageData(this.image, 0, 0);
    if (this.scaled.width !== 320 * k || this.scaled.height !== 200 * k) {
      this.scaled.width = 320 * k;
      this.scaled.height = 200 * k;
    }
    // Whole drawings each time, clipped to the rows that changed, across the
    // whole width: a row's pixels are worked from its left end on, so that
    // a clip at another column would give some pixel borders other blends.
    const clipped = (context, y, ch, draw) => {
      context.save();
      context.beginPath();
      context.rect(0, y, context.canvas.width, ch);
      context.clip();
      draw();
      context.restore();
    };
    const sc = this.scaledContext;
    sc.imageSmoothingEnabled = false;
    for (const [y, n] of runs)
      clipped(sc, y * k, n * k, () => sc.drawImage(this.frameCanvas, 0, 0, 320 * k, 200 * k));
    view.imageSmoothingEnabled = true;
    view.imageSmoothingQuality = 'low';  // bilinear
    const smooth = () => view.drawImage(this.scaled, look.x, look.y, look.w, look.h);
    if (full) {
      view.fillStyle = '#000';
      view.fillRect(0, 0, w, h);
      smooth();
    } else {
      // An output row samples the two scaled rows around its centre: one
      // source row's margin is more than enough.
      const sy = look.h / 200;
      for (const [y, n] of runs) {
        const y0 = Math.max(0, Math.floor(look.y + (y - 1) * sy));
        const y1 = Math.min(h, Math.ceil(look.y + (y + n + 1) * sy));
        clipped(view, y0, y1 - y0, smooth);
      }
    }
    this.shown.set(this.indices);
    this.shownColours.set(this.colourLut);
    this.shownLook = key;
    this.redrawAll = false;
  }

  // The canvas as it shows the current picture: { width, height, data } with
  // 8-bit R, G, B, A rows top down (drawn anew, so that a WebGL canvas can
  // be read back after it has been shown).
  pixels(K) {
    this.compose(K);
    const { width, height } = this.canvas;
    if (!this.gl) return { width, height, data: this.view.getImageData(0, 0, width, height).data };
    const gl = this.gl;
    const flipped = new Uint8Array(width * height * 4);
    gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, flipped);
    const data = new Uint8ClampedArray(flipped.length);
    const row = width * 4;
    for (let y = 0; y < height; ++y) data.set(flipped.subarray((height - 1 - y) * row, (height - y) * row), y * row);
    return { width, height, data };
  }

  // --- WebGL2 ------------------------------------------------------------------

  setUpWebgl() {
    const gl = this.gl;
    const program = KelvaView.build(gl);
    if (!program) return;  // lost meanwhile: the restore makes it again
    gl.useProgram(program);
    this.originAt = gl.getUniformLocation(program, 'origin');
    this.heightAt = gl.getUniformLocation(program, 'height');
    const texture = (unit, name, format, type, w, h) => {
      const t = gl.createTexture();
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      gl.uniform1i(gl.getUniformLocation(program, name), unit);
      return { t, unit, format, type, w, h };
    };
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    this.indexTexture = texture(0, 'indices', gl.RED_INTEGER, gl.UNSIGNED_BYTE);
    gl.texStorage2D(gl.TEXTURE_2D, 1, gl.R8UI, 320, 200);
    this.colourTexture = texture(1, 'colours', gl.RGBA_INTEGER, gl.UNSIGNED_BYTE);
    gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8UI, 256, 1);
    this.acrossTexture = texture(2, 'across');
    this.downTexture = texture(3, 'down');
    gl.activeTexture(gl.TEXTURE0);
    gl.bindVertexArray(gl.createVertexArray());
    gl.clearColor(0, 0, 0, 1);
    this.tapsFor = null;
  }

  fillWebgl(indices) {
    const gl = this.gl;
    if (this.coloursChanged) {
      gl.activeTexture(gl.TEXTURE1);
      // The look-up's words hold R, G, B, A in memory order on a little-endian machine.
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 256, 1, gl.RGBA_INTEGER, gl.UNSIGNED_BYTE, this.colourBytes);
      this.coloursChanged = false;
    }
    gl.activeTexture(gl.TEXTURE0);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 320, 200, gl.RED_INTEGER, gl.UNSIGNED_BYTE, indices);
  }

  // The taps of one axis as an RGBA16UI row: first and second source pixel
  // and the second's weight, as the desktop's scaler takes them.
  static taps(out, source, k) {
    const t = new Uint16Array(out * 4);
    const scaled = source * k;
    for (let i = 0; i < out; ++i) {
      const pos = Math.floor(((2 * i + 1) * scaled * 256) / (2 * out)) - 128;
      let a = pos >= 0 ? Math.floor(pos / 256) : -1;
      const weight = pos >= 0 ? pos & 255 : 0;
      const b = Math.min(a + 1, scaled - 1);
      a = Math.min(Math.max(a, 0), scaled - 1);
      t[4 * i] = Math.floor(a / k);
      t[4 * i + 1] = Math.floor(b / k);
      t[4 * i + 2] = weight;
    }
    return t;
  }

  composeWebgl(w, h, look) {
    const gl = this.gl;
    if (gl.isContextLost()) return;
    gl.disable(gl.SCISSOR_TEST);
    gl.viewport(0, 0, w, h);
    gl.clear(gl.COLOR_BUFFER_BIT);
    if (!look) return;
    const key = `${look.w}x${look.h}x${look.k}`;
    if (this.tapsFor !== key) {
      // Rows of 1024 taps, so that no size is wider than a texture may be.
      for (const [unit, n, source] of [[2, look.w, 320], [3, look.h, 200]]) {
        const rows = Math.ceil(n / 1024);
        const taps = new Uint16Array(rows * 1024 * 4);
        taps.set(KelvaView.taps(n, source, look.k));
        gl.activeTexture(gl.TEXTURE0 + unit);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16UI, 1024, rows, 0, gl.RGBA_INTEGER, gl.UNSIGNED_SHORT, taps);
      }
      gl.activeTexture(gl.TEXTURE0);
      this.tapsFor = key;
    }
    // GL counts rows from the bottom.
    const bottom = h - look.y - look.h;
    gl.viewport(look.x, bottom, look.w, look.h);
    gl.uniform2i(this.originAt, look.x, bottom);
    gl.uniform1i(this.heightAt, look.h);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }
}
KelvaView.MAX_TEXTURE = 8192;

// One triangle over the whole viewport.
KelvaView.VERTEX = `#version 300 es
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
  gl_Position = vec4(p, 0.0, 1.0);
}`;

// Each output pixel from its two taps across and down: the four source
// pixels' colours mixed in 1/256ths across, then down, rounded, in integers.
KelvaView.FRAGMENT = `#version 300 es
precision highp float;
precision highp int;
precision highp usampler2D;
uniform usampler2D indices;
uniform usampler2D colours;
uniform usampler2D across;
uniform usampler2D down;
uniform ivec2 origin;
uniform int height;
out vec4 colour;
uvec3 at(uint x, uint y) {
  uint i = texelFetch(indices, ivec2(x, y), 0).r;
  return texelFetch(colours, ivec2(i, 0u), 0).rgb;
}
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) - origin;
  int row = height - 1 - p.y;
  uvec4 a = texelFetch(across, ivec2(p.x & 1023, p.x >> 10), 0);
  uvec4 d = texelFetch(down, ivec2(row & 1023, row >> 10), 0);
  uint wa = a.z, wd = d.z;
  uvec3 upper = at(a.x, d.x) * (256u - wa) + at(a.y, d.x) * wa;
  uvec3 lower = at(a.x, d.y) * (256u - wa) + at(a.y, d.y) * wa;
  uvec3 c = (upper * (256u - wd) + lower * wd + 32768u) >> 16;
  colour = vec4(vec3(c) / 255.0, 1.0);
}`;

self.KelvaView = KelvaView;
