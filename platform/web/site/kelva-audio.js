// The music's way to the speakers. The page renders the module at 11111 Hz
// (libxmp in kelva.wasm) in blocks and hands them here; this queue plays
// them at the output's rate, stepping through the samples with linear
// interpolation when the output runs at another rate. Loaded twice: as the
// AudioWorklet module (where it registers the processor), and by the page
// for the ScriptProcessorNode fallback (where it only defines the queue), and
// by node for its unit test.
'use strict';

class KelvaMusicQueue {
  constructor(sourceRate, outputRate) {
    this.step = sourceRate / outputRate;
    this.blocks = [];   // [left Float32Array, right Float32Array]
    this.offset = 0;    // read position in the first block, in source frames
    this.queued = 0;    // source frames queued, from the read position on
    this.last = [0, 0]; // the sample before the read position, for interpolation
  }

  push(left, right) {
    this.blocks.push([left, right]);
    this.queued += left.length;
  }

  // Fills `left` and `right` (equal lengths); silence once the queue runs dry.
  read(left, right) {
    for (let i = 0; i < left.length; ++i) {
      if (this.blocks.length === 0) {
        left[i] = 0;
        right[i] = 0;
        continue;
      }
      const [l, r] = this.blocks[0];
      const whole = Math.floor(this.offset);
      const frac = this.offset - whole;
      const l0 = l[whole], r0 = r[whole];
      let l1 = l0, r1 = r0;
      if (frac > 0) {
        if (whole + 1 < l.length) {
          l1 = l[whole + 1];
          r1 = r[whole + 1];
        } else if (this.blocks.length > 1) {
          l1 = this.blocks[1][0][0];
          r1 = this.blocks[1][1][0];
        }
      }
      left[i] = l0 + (l1 - l0) * frac;
      right[i] = r0 + (r1 - r0) * frac;
      this.offset += this.step;
      while (this.blocks.length > 0 && this.offset >= this.blocks[0][0].length) {
        this.offset -= this.blocks[0][0].length;
        this.queued -= this.blocks[0][0].length;
        this.blocks.shift();
      }
    }
  }

  // Source frames still to play.
  available() {
    return Math.max(0, this.queued - this.offset);
  }
}

if (typeof registerProcessor === 'function') {
  // Asks the page for another block whenever less than `low` frames are left;
  // one request is open at a time.
  class KelvaMusicProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const o = options.processorOptions;
      this.queue = new KelvaMusicQueue(o.sourceRate, sampleRate);
      this.low = o.low;
      this.asked = false;
      this.playing = true;
      this.port.onmessage = (e) => {
        if (e.data === 'stop') {
          this.playing = false;
          return;
        }
        this.queue.push(e.data.left, e.data.right);
        this.asked = false;
      };
    }

    process(inputs, outputs) {
      if (!this.playing) return false;
      const out = outputs[0];
      const left = out[0];
      const right = out.length > 1 ? out[1] : new Float32Array(left.length);
      this.queue.read(left, right);
      if (!this.asked && this.queue.available() < this.low) {
        this.asked = true;
        this.port.postMessage('more');
      }
      return true;
    }
  }
  registerProcessor('kelva-music', KelvaMusicProcessor);
} else if (typeof module !== 'undefined' && module.exports) {
  module.exports = { KelvaMusicQueue };
} else {
  self.KelvaMusicQueue = KelvaMusicQueue;
}
