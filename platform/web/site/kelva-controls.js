// kelva's player controls on the page, apart from the scene: P or Pause
// pauses (the passes stop and the music is suspended together), M mutes,
// - and + step the volume by 10%, touch buttons for pause and mute, and
// game controllers through the Gamepad API with the desktop's mapping: the
// d-pad and the left stick (with a dead zone) as the arrow keys, Start
// pauses, Back/Select ends like Escape, A or B mutes. A short note shows
// each change in the page's corner, over the page, never in the canvas.
//   const controls = new KelvaControls(hooks)
// hooks: running() (the scene's passes run), paused(), pause(), resume(),
// sendKey(code, down) (to the scene; true when it took the key), and
// gain (a GainNode the music passes through, or null without sound).
'use strict';

(() => {
  const NOTE_MS = 2000;
  const DEAD_ZONE = 0.37;  // of the stick's travel, as the desktop's 12000 of 32767
  // The standard gamepad's buttons.
  const A = 0, B = 1, BACK = 8, START = 9, UP = 12, DOWN = 13, LEFT = 14, RIGHT = 15;
  const DIRECTIONS = [['ArrowLeft', LEFT], ['ArrowRight', RIGHT], ['ArrowUp', UP], ['ArrowDown', DOWN]];

  class KelvaControls {
    constructor(hooks) {
      this.hooks = hooks;
      this.muted = false;
      this.volume = 100;
      this.padHeld = new Set();   // arrow codes the controllers hold
      this.padButtons = new Map(); // gamepad index -> buttons pressed at the last poll
      this.noteTimer = 0;
      this.escapeHeld = false;
      this.makeElements();
      window.addEventListener('gamepadconnected', () => this.poll());
      const loop = () => {
        this.poll();
        requestAnimationFrame(loop);
      };
      requestAnimationFrame(loop);
    }

    makeElements() {
      const style = document.createElement('style');
      style.textContent = `
        #note { position: fixed; top: 8px; left: 8px; z-index: 4; padding: 2px 8px; border-radius: 4px;
                background: rgba(32, 32, 32, 0.85); color: #f0f0f0; font: 15px/1.4 ui-monospace, monospace;
                pointer-events: none; }
        #note[hidden] { display: none; }
        #player { display: none; position: fixed; top: 8px; left: 50%; transform: translateX(-50%);
                  z-index: 3; gap: 8px; }
        #player button { width: 56px; height: 44px; opacity: 0.75; -webkit-touch-callout: none; }
        @media (pointer: coarse) { #player { display: flex; } }`;
      document.head.appendChild(style);
      this.note = document.createElement('div');
      this.note.id = 'note';
      this.note.setAttribute('role', 'status');
      this.note.hidden = true;
      document.body.appendChild(this.note);
      const player = document.createElement('div');
      player.id = 'player';
      const button = (id, label, text, act) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.id = id;
        b.setAttribute('aria-label', label);
        b.textContent = text;
        b.addEventListener('pointerdown', (e) => {
          e.preventDefault();
          e.stopPropagation();
          act();
        });
        b.addEventListener('click', (e) => e.stopPropagation());
        b.addEventListener('contextmenu', (e) => e.preventDefault());
        player.appendChild(b);
        return b;
      };
      this.pauseButton = button('pause-button', 'Pause', '❚❚', () => this.togglePause());
      this.muteButton = button('mute-button', 'Mute', '🔇', () => this.toggleMute());
      document.body.appendChild(player);
    }

    showNote(text, stay = false) {
      clearTimeout(this.noteTimer);
      this.note.textContent = text;
      this.note.hidden = false;
      if (!stay) this.noteTimer = setTimeout(() => { this.note.hidden = true; }, NOTE_MS);
    }

    togglePause() {
      if (this.hooks.paused()) {
        this.hooks.resume();
        clearTimeout(this.noteTimer);
        this.note.hidden = true;
      } else if (this.hooks.running()) {
        this.releasePad();
        this.hooks.pause();
        this.showNote('paused', true);
      }
    }

    applyGain() {
      const gain = this.hooks.gain && this.hooks.gain();
      if (gain) gain.gain.value = this.muted ? 0 : this.volume / 100;
    }

    toggleMute() {
      this.muted = !this.muted;
      this.applyGain();
      if (!this.hooks.paused()) this.showNote(this.muted ? 'muted' : 'unmuted');
    }

    // Steps of ten, an off-step volume to the next multiple of ten; a step
    // also ends a mute.
    stepVolume(direction) {
      let v = direction < 0 ? Math.ceil(this.volume / 10) * 10 - 10 : Math.floor(this.volume / 10) * 10 + 10;
      this.volume = Math.max(0, Math.min(100, v));
      this.muted = false;
      this.applyGain();
      if (!this.hooks.paused()) this.showNote(`volume ${this.volume}%`);
    }

    // A key event: true when it was one of the player's keys (which then
    // never reaches the scene).
    key(e, down) {
      const k = e.key;
      let act = null;
      if (e.code === 'Pause' || k === 'p' || k === 'P') act = () => this.togglePause();
      else if (k === 'm' || k === 'M') act = () => this.toggleMute();
      else if (k === '-' || e.code === 'NumpadSubtract') act = () => this.stepVolume(-1);
      else if (k === '+' || k === '=' || e.code === 'NumpadAdd') act = () => this.stepVolume(+1);
      if (!act) {
        // Escape while paused: the passes resume to take it.
        if (down && e.code === 'Escape' && this.hooks.paused()) this.hooks.resume();
        return false;
      }
      if (!this.hooks.running() && !this.hooks.paused()) return false;  // the page's own use of it
      const stepping = k === '-' || k === '+' || k === '=' || e.code === 'NumpadSubtract' || e.code === 'NumpadAdd';
      if (down && (!e.repeat || stepping)) act();
      e.preventDefault();
      return true;
    }

    releasePad() {
      for (const code of this.padHeld) this.hooks.sendKey(code, false);
      this.padHeld.clear();
    }

    // Every controller's state, once per animation frame.
    poll() {
      if (this.escapeHeld) {
        this.escapeHeld = false;
        this.hooks.sendKey('Escape', false);
      }
      const pads = navigator.getGamepads ? Array.from(navigator.getGamepads() || []) : [];
      const want = new Set();
      const seen = new Set();
      for (const pad of pads) {
        if (!pad || pad.connected === false) continue;
        seen.add(pad.index);
        const pressed = (i) => !!(pad.buttons[i] && (pad.buttons[i].pressed || pad.buttons[i].value > 0.5));
        const x = pad.axes[0] || 0, y = pad.axes[1] || 0;
        const stick = { ArrowLeft: x < -DEAD_ZONE, ArrowRight: x > DEAD_ZONE, ArrowUp: y < -DEAD_ZONE,
                        ArrowDown: y > DEAD_ZONE };
        for (const [code, button] of DIRECTIONS) if (pressed(button) || stick[code]) want.add(code);
        const before = this.padButtons.get(pad.index) || new Set();
        const now = new Set([A, B, BACK, START].filter(pressed));
        const went = (i) => now.has(i) && !before.has(i);
        if (went(START)) this.togglePause();
        if (went(A) || went(B)) this.toggleMute();
        if (went(BACK) && (this.hooks.running() || this.hooks.paused())) {
          if (this.hooks.paused()) this.hooks.resume();
          // Back ends the scene like Escape: pressed now, let go at the next poll.
          if (this.hooks.sendKey('Escape', true)) this.escapeHeld = true;
        }
        this.padButtons.set(pad.index, now);
      }
      for (const index of Array.from(this.padButtons.keys())) if (!seen.has(index)) this.padButtons.delete(index);
      if (!this.hooks.running()) {
        this.padHeld.clear();
        return;
      }
      for (const code of this.padHeld) {
        if (!want.has(code)) {
          this.padHeld.delete(code);
          this.hooks.sendKey(code, false);
        }
      }
      for (const code of want) {
        if (!this.padHeld.has(code) && this.hooks.sendKey(code, true)) this.padHeld.add(code);
      }
    }
  }

  self.KelvaControls = KelvaControls;
})();
