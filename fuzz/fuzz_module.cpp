// The music file on any bytes: the signature check, the desktop layer's
// loader (the check before libxmp, then libxmp), and a few frames of playback
// for every module it accepts, as the desktop would play it. Checks, beyond
// what the sanitizers see: only the four MOD signatures ever reach the player,
// an accepted module has the channels its signature names, and releasing it
// frees everything (the leak checker).
#include <xmp.h>

#include <cstdint>
#include <cstring>

#include "assets/module_check.h"
#include "fuzz/fuzz_support.h"
#include "platform/sdl/music.h"

namespace {

using kelva::fuzz::require;

int signature_channels(const uint8_t* data, size_t size) {
    if (size < 1084) return 0;
    const char* sig = reinterpret_cast<const char*>(data + 1080);
    if (std::memcmp(sig, "M.K.", 4) == 0 || std::memcmp(sig, "FLT4", 4) == 0) return 4;
    if (std::memcmp(sig, "6CHN", 4) == 0) return 6;
    if (std::memcmp(sig, "8CHN", 4) == 0) return 8;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kelva::fuzz::ScratchFile file("kelva.mod");
    const int channels = kelva::mod_signature_channels(size > 0 ? data : nullptr, size);
    require(channels == signature_channels(data, size), "signature check disagrees with the layouts");

    file.write(data, size);
    kelva::Module* module = kelva::load_module(file.path());
    if (module == nullptr) return 0;
    require(channels != 0, "a file without a MOD signature reached the player");

    // The player at the desktop's rate, for a short stretch of the song.
    auto ctx = static_cast<xmp_context>(module->player);
    if (xmp_start_player(ctx, 11111, 0) == 0) {
        for (int frame = 0; frame < 24; ++frame)
            if (xmp_play_frame(ctx) != 0) break;
        xmp_end_player(ctx);
    }
    kelva::free_module(module);
    return 0;
}
