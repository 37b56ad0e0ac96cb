// kelva-music-reference: renders the first seconds of a module with the
// desktop's module player, for the browser test to compare the page's samples
// with. Writes 11111 Hz interleaved signed 16-bit stereo, little-endian.
//   kelva-music-reference MODULE SECONDS OUT
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/xmp/module_player.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: kelva-music-reference MODULE SECONDS OUT\n", stderr);
        return 2;
    }
    const int seconds = std::atoi(argv[2]);
    if (seconds < 1 || seconds > 600) {
        std::fprintf(stderr, "kelva-music-reference: \"%s\" is not 1 to 600 seconds\n", argv[2]);
        return 2;
    }
    namespace player = kelva::player;
    const player::Loaded loaded = player::load_file(argv[1]);
    if (loaded.context == nullptr) {
        std::fprintf(stderr, "kelva-music-reference: %s: not a module the player takes\n", argv[1]);
        return 1;
    }
    if (!player::start(loaded.context, player::DEMO_RATE)) {
        std::fprintf(stderr, "kelva-music-reference: the player does not start\n");
        return 1;
    }
    std::vector<char> pcm(static_cast<size_t>(seconds) * player::DEMO_RATE * 4);
    player::render(loaded.context, pcm.data(), static_cast<int>(pcm.size()));
    player::stop(loaded.context);
    player::release(loaded.context);
    std::FILE* out = std::fopen(argv[3], "wb");
    bool written = out != nullptr && std::fwrite(pcm.data(), 1, pcm.size(), out) == pcm.size();
    if (out != nullptr && std::fclose(out) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "kelva-music-reference: cannot write %s\n", argv[3]);
        if (out != nullptr) std::remove(argv[3]);
        return 1;
    }
    return 0;
}
