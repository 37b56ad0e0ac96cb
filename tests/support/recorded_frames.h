// A headless run of the scene on the forged data, every frame kept with the
// colours it was shown in (as the window's 32-bit pixels): what the
// presentation tests draw and compare the window with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kelva::test {

struct RecordedFrame {
    std::vector<uint8_t> indices;  // 320 x 200 palette indices
    uint32_t colours[256];         // pack_argb of each colour-table entry
};

// The first `count` frames of a run with the key list `keys` (kelva-render's
// --keys form; empty for none), run in the forged data directory.
std::vector<RecordedFrame> record_frames(const std::string& keys, int count);

}  // namespace kelva::test
