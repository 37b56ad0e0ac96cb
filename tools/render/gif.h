// kelva-render --gif: an animated GIF of the presented frames, their palette
// indices as they stand (no quantisation), written with giflib.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"

namespace kelva::render {

// Browsers show any delay below 20 ms as 100 ms.
constexpr int GIF_MIN_DELAY_CS = 2;

// The delay in centiseconds of written frame j (from 0) when every `every`-th
// pass of `rate` passes per second is written: frame j stands at
// j * every / rate seconds, rounded to the nearest centisecond, and lasts
// until the next one does, so the delays add up to the real time. At 70
// passes/s and every 2nd pass: 30, 30, 30, 20, 30, 30, 30 ms, over and over.
int gif_delay_cs(int j, int every, int rate);
// Whether no delay comes out below 20 ms: every / rate >= 1/50 s.
bool gif_timing_possible(int every, int rate);

class GifWriter {
public:
    GifWriter();
    ~GifWriter();  // an unfinished file is removed
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Starts `path` (under a temporary name until finish) for frames scaled
    // `scale` times (1..4) by nearest neighbour; every `every`-th pass of
    // `rate` passes per second gets written. `four_three`: 320 x 240 (times
    // `scale`), output row Y showing frame row Y * 5 / 6, so every fifth row
    // twice, the indices unchanged.
    Status open(const std::string& path, int scale, int every, int rate, bool four_three = false);
    // Appends one frame: 64000 palette indices, 320 a row, and the 768 6-bit
    // components of the colour table. The first frame's colours become the
    // global table; a frame whose colours differ from it gets a local table.
    // Only the rectangle that differs from the previous frame is stored (the
    // whole frame when the colours changed between the two).
    Status add(const uint8_t* pixels, const uint8_t* colours);
    // Ends the file and gives it its name.
    Status finish();

private:
    struct Gif;
    std::unique_ptr<Gif> gif_;
    int scale_ = 1, every_ = 2, rate_ = 70;
    bool four_three_ = false;
    int frames_ = 0;
    std::vector<uint8_t> previous_;          // last frame's indices
    std::vector<uint8_t> previous_colours_;  // its colours (6-bit)
    std::vector<uint8_t> global_colours_;    // the global table (6-bit)
    std::vector<uint8_t> line_;              // one scaled row
};

}  // namespace kelva::render
