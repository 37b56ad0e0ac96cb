// "kelva.mod": the demo's music, a 4-channel 31-sample "M.K." module composed
// here as a small score and with every sample synthesised by the forge.
#pragma once
#include <cstdint>
#include <vector>

namespace kelva::forge {

struct MusicFigures {
    int channels = 4;
    int patterns = 0;
    int orders = 0;
    double seconds = 0;  // playing time until the song repeats
};

// The whole "kelva.mod" file, deterministic (same bytes every run).
std::vector<uint8_t> make_music(MusicFigures* figures = nullptr);

}  // namespace kelva::forge
