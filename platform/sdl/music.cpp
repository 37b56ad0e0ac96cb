#include "platform/sdl/music.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <new>

#include "platform/xmp/module_player.h"

namespace kelva {

namespace {

// What is playing: the device and the module it reads. Touched only by the
// program's thread; the audio thread sees just the context it was handed.
SDL_AudioDeviceID playing_device = 0;
Module* playing_module = nullptr;
bool audio_started = false;  // the SDL audio subsystem is up

// The controls: set by the program's thread, read by the audio thread.
std::atomic<int> volume_percent{100};
std::atomic<bool> muted{false};
bool paused = false;  // the program's thread only

// Runs on SDL's audio thread: the player renders straight into SDL's buffer,
// then the samples (signed 16-bit) are scaled by the volume.
void render_audio(void* userdata, Uint8* stream, int len) {
    player::render(userdata, stream, len);
    const int gain = muted.load(std::memory_order_relaxed) ? 0
                                                           : volume_percent.load(std::memory_order_relaxed);
    if (gain == 100) return;
    auto* samples = reinterpret_cast<Sint16*>(stream);
    for (int i = 0; i < len / 2; ++i) samples[i] = static_cast<Sint16>(samples[i] * gain / 100);
}

bool driver_is(const char* name) {
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver != nullptr && std::strcmp(driver, name) == 0;
}

}  // namespace

int detect_sound_device(uint16_t* port, uint8_t* irq, uint8_t* dma) {
    if (!audio_started) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 1;
        audio_started = true;
    }
    // -1: the driver cannot list its outputs but opens a default one. The disk
    // and dummy drivers have no hardware and still take the sound.
    int outputs = SDL_GetNumAudioDevices(0);
    if (outputs == 0 && !driver_is("disk") && !driver_is("dummy")) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_started = false;
        return 1;
    }
    if (port != nullptr) *port = 0;
    if (irq != nullptr) *irq = 0;
    if (dma != nullptr) *dma = 0;
    return 0;
}

Module* load_module(const char* file_name) {
    const player::Loaded loaded = player::load_file(file_name);
    if (loaded.context == nullptr) return nullptr;
    auto* m = new (std::nothrow) Module;
    if (m == nullptr) {
        player::release(loaded.context);
        return nullptr;
    }
    m->channels = loaded.channels;
    m->player = loaded.context;
    return m;
}

int start_playback(Module* module, int channels, int rate, uint16_t port, uint8_t irq,
                   uint8_t dma, int mode) {
    (void)port, (void)irq, (void)dma;  // SDL finds its own output
    if (module == nullptr || playing_module != nullptr) return 1;
    // The player mixes the module's own channels; a count that is not the
    // module's would mean the caller holds some other module's handle.
    if (channels != module->channels) return 1;
    if (mode != 0) return 1;  // only self-servicing playback exists here
    void* ctx = module->player;
    if (!player::start(ctx, rate)) return 1;  // a rate the player cannot take
    if (!audio_started) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            player::stop(ctx);
            return 1;
        }
        audio_started = true;
    }

    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = render_audio;
    want.userdata = ctx;
    SDL_AudioSpec have;
    // No allowed changes: SDL converts 11111 Hz signed 16-bit stereo to
    // whatever the hardware takes, so libxmp always renders what it was asked.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        player::stop(ctx);
        return 1;
    }
    playing_device = dev;
    playing_module = module;
    SDL_PauseAudioDevice(dev, paused ? 1 : 0);
    return 0;
}

void stop_playback() {
    if (playing_module == nullptr) return;
    // Closing waits for a running callback to return; after it the audio
    // thread is gone and the player can end.
    SDL_CloseAudioDevice(playing_device);
    player::stop(playing_module->player);
    playing_device = 0;
    playing_module = nullptr;
    if (audio_started) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_started = false;
    }
}

void sound_output_removed(uint32_t device) {
    if (playing_module != nullptr && device == playing_device) stop_playback();
}

void set_music_paused(bool p) {
    paused = p;
    // A paused device stops calling back: the player holds its place.
    if (playing_module != nullptr) SDL_PauseAudioDevice(playing_device, p ? 1 : 0);
}

void set_music_muted(bool m) { muted.store(m, std::memory_order_relaxed); }

void set_music_volume(int percent) {
    volume_percent.store(percent < 0 ? 0 : percent > 100 ? 100 : percent, std::memory_order_relaxed);
}

void free_module(Module* module) {
    if (module == nullptr) return;
    if (module == playing_module) stop_playback();
    player::release(module->player);
    delete module;
}

}  // namespace kelva
