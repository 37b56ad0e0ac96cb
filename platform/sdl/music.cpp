#include "platform/sdl/music.h"

#include <SDL2/SDL.h>
#include <xmp.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "assets/module_check.h"
#include "core/file_check.h"

namespace kelva {

namespace {

// What is playing: the device and the module it reads. Touched only by the
// program's thread; the audio thread sees just the context it was handed.
SDL_AudioDeviceID playing_device = 0;
Module* playing_module = nullptr;
bool audio_started = false;  // the SDL audio subsystem is up

xmp_context context_of(Module* m) { return static_cast<xmp_context>(m->player); }

// Runs on SDL's audio thread: libxmp renders straight into SDL's buffer.
void render_audio(void* userdata, Uint8* stream, int len) {
    auto ctx = static_cast<xmp_context>(userdata);
    // 0: the module loops for ever. Past an end (or any player error) the
    // buffer is silence rather than stale bytes.
    if (xmp_play_buffer(ctx, stream, len, 0) != 0) std::memset(stream, 0, len);
}

// The whole file, or false when it cannot be opened or read.
bool read_whole_file(const char* name, std::vector<uint8_t>& bytes) {
    if (!check_regular_file(name)) return false;
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return false;
    bool ok = true;
    try {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        ok = std::ferror(f) == 0;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    std::fclose(f);
    return ok;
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
    if (file_name == nullptr) return nullptr;
    std::vector<uint8_t> bytes;
    if (!read_whole_file(file_name, bytes)) return nullptr;
    // Only the four MOD layouts get as far as the player.
    if (mod_signature_channels(bytes.data(), bytes.size()) == 0) return nullptr;

    xmp_context ctx = xmp_create_context();
    if (ctx == nullptr) return nullptr;
    if (xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())) != 0) {
        xmp_free_context(ctx);
        return nullptr;
    }
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    if (info.mod == nullptr || info.mod->chn <= 0 || info.mod->chn > 0xFFFF) {
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        return nullptr;
    }
    auto* m = new (std::nothrow) Module;
    if (m == nullptr) {
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        return nullptr;
    }
    m->channels = static_cast<uint16_t>(info.mod->chn);
    m->player = ctx;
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
    if (rate < XMP_MIN_SRATE || rate > XMP_MAX_SRATE) return 1;
    if (!audio_started) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 1;
        audio_started = true;
    }
    xmp_context ctx = context_of(module);
    if (xmp_start_player(ctx, rate, 0) != 0) return 1;
    // MOD channels are panned hard left and right; a partial mix keeps a
    // channel that plays alone from sounding in one ear only.
    xmp_set_player(ctx, XMP_PLAYER_MIX, 70);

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
        xmp_end_player(ctx);
        return 1;
    }
    playing_device = dev;
    playing_module = module;
    SDL_PauseAudioDevice(dev, 0);
    return 0;
}

void stop_playback() {
    if (playing_module == nullptr) return;
    // Closing waits for a running callback to return; after it the audio
    // thread is gone and the player can end.
    SDL_CloseAudioDevice(playing_device);
    xmp_end_player(context_of(playing_module));
    playing_device = 0;
    playing_module = nullptr;
    if (audio_started) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_started = false;
    }
}

void free_module(Module* module) {
    if (module == nullptr) return;
    if (module == playing_module) stop_playback();
    xmp_context ctx = context_of(module);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    delete module;
}

}  // namespace kelva
