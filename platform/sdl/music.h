// The music player: MOD modules through libxmp, rendered inside SDL's audio
// callback on the audio thread. The five operations start-up uses.
#pragma once
#include <cstdint>

namespace kelva {

// A module in memory. Start-up reads `channels`; the rest is the player's.
struct Module {
    uint16_t channels = 0;  // 4, 6 or 8, as the loaded module gives it
    void* player = nullptr;  // the libxmp context holding the module
};

// 0 when an audio output is available. SDL needs no port, interrupt line or
// DMA channel, so the three values are filled with zeros.
int detect_sound_device(uint16_t* port, uint8_t* irq, uint8_t* dma);

// The module in `file_name`, or null when the file cannot be read, does not
// carry one of the signatures "M.K.", "FLT4", "6CHN", "8CHN" at byte 1080, the
// player cannot load it, or memory runs out.
Module* load_module(const char* file_name);

// Starts playing `module` in the background at `rate` samples per second
// (SDL converts to what the hardware takes). Mode 0 is the only mode: the
// player services itself. 0 when the music is playing; non-zero when the
// audio device could not be opened or the arguments cannot be played.
int start_playback(Module* module, int channels, int rate, uint16_t port, uint8_t irq,
                   uint8_t dma, int mode);

// Stops the music: the audio device closes (its callback has returned and
// will not run again) before the player ends. Nothing when not playing.
void stop_playback();

// The sound output `device` (an SDL audio device id) went away, a headset
// unplugged say: when it is the one playing, the music stops as by
// stop_playback() and the program goes on silently.
void sound_output_removed(uint32_t device);

// The listener's controls, kept across start_playback and stop_playback.
// Paused: the module holds where it is and the output is silent until
// resumed. Muted: the module plays on, silently. The volume is in per cent,
// 0..100 (values outside are clamped), the output's samples scaled by it.
void set_music_paused(bool paused);
void set_music_muted(bool muted);
void set_music_volume(int percent);

// Releases the module; null is ignored. A module still playing is stopped first.
void free_module(Module* module);

}  // namespace kelva
