// When the page runs a frame pass: at most one per animation frame and at
// most `perSecond` a second on average, whatever the display's rate. A pass
// that falls a whole period behind (a hidden tab, a slow frame) starts the
// count anew instead of catching up, so the motion, one step per pass, never
// hurries.
'use strict';

class KelvaPacer {
  constructor(perSecond) {
    this.period = 1000 / perSecond;
    this.next = -Infinity;
  }

  // Called once per animation frame with its time in ms: true when a pass is due.
  due(now) {
    // Half a millisecond of slack for the jitter of the frame clock.
    if (now < this.next - 0.5) return false;
    this.next = now - this.next > this.period ? now + this.period : this.next + this.period;
    return true;
  }

  reset() {
    this.next = -Infinity;
  }
}

if (typeof module !== 'undefined' && module.exports) module.exports = { KelvaPacer };
else self.KelvaPacer = KelvaPacer;
