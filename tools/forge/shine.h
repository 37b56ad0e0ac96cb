// How bright the metal look reads: the luminance of the object's pixels over a
// run of frames, as a share of white in the display's colours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "tools/forge/files.h"
#include "tools/forge/sweep.h"

namespace kelva::forge {

// A screen rectangle, limits inclusive.
struct ScreenBox {
    int left, top, right, bottom;
};

// The box every vertex of the object stays in at every angle, from a sweep,
// cut to the 320 x 200 screen.
ScreenBox object_box(const SweepRanges& ranges);

// 0.2126 R + 0.7152 G + 0.0722 B of a 6-bit colour widened to 8 bits as the
// display shows it, over the same of white: 0 for black, 1 for white.
double display_luminance(const uint8_t* colour6);

struct ShineFigures {
    size_t pixels = 0;              // object pixels counted over all frames
    double median = 0, p10 = 0, p90 = 0;  // luminance percentiles, 0..1
    double above80 = 0, below20 = 0;      // shares of pixels above 0.8 and below 0.2
    double spread() const { return p90 - p10; }
};

// Collects object pixels: those inside the box that are not the flat
// background `background` (index 16 at level 0).
class ShineMeter {
public:
    explicit ShineMeter(ScreenBox box, int background = 16) : box_(box), background_(background) {}
    // One 320 x 200 frame of palette indices and its 768-byte 6-bit colour table.
    void add_frame(const uint8_t* pixels, const uint8_t* colours);
    // Percentiles by nearest rank (the smallest value with at least p of the
    // pixels at or below it). All zero when no pixel was counted.
    ShineFigures figures() const;

private:
    ScreenBox box_;
    int background_;
    std::vector<double> values_;
};

// The level-0 run the demo shows with no key pressed, frames `first`..`last`
// (counting from 1, the spin advanced by 6 before each), from the forged
// files through the scene's own set-up and frame composition on a headless
// display. Leaves the caller's device in place; the scene's buffers are
// reused. Same figures as a kelva-render run's frames give.
Status measure_level0(const std::vector<ForgedFile>& files, const SweepRanges& ranges, ShineFigures& out,
                      int first = 100, int last = 199);

// How the glass look lets the picture through: over the object's pixels of
// one frame, the correlation between the frame's luminance and the luminance
// of the picture at the same place.
struct GlassFigures {
    size_t pixels = 0;          // object pixels of the frame
    double correlation = 0;     // Pearson, -1..1; 0 when either side is flat
    double frame_mean = 0, picture_mean = 0;  // mean luminance, 0..1
};

// Frame and picture luminance at the pixels where `mask` is non-zero, all
// three 320 x 200 (the picture's top-left 320 x 200); `colours` as above.
GlassFigures glass_figures(const uint8_t* frame, const uint8_t* picture_window, const uint8_t* mask,
                           const uint8_t* colours);

// Level 16 as a viewer reaches it: Right held from the start of a run, so the
// level rises by one a frame to 16 and stays, the spin advanced by 6 before
// each of `passes` frames. The figures of the last frame, over the pixels the
// glass pass draws in it.
Status measure_level16(const std::vector<ForgedFile>& files, GlassFigures& out, int passes = 200);

// How often the level-0 run of measure_level0 (frames `first`..`last`)
// shows each texel of the reflection, in cells of 2 x 2 texels: 256 x 240
// counts, row after row. The metal's pixels over those frames are the
// picture's texels weighted so.
constexpr int REFLECTION_CELLS_WIDE = 256, REFLECTION_CELLS_HIGH = 240;
Status reflection_weights(const std::vector<ForgedFile>& files, std::vector<uint32_t>& weights, int first = 100,
                          int last = 199);

// "median 52%, p10 18%, p90 91%, 14% above 80%, 9% below 20%, spread 73 points"
std::string describe(const ShineFigures& f);

// "correlation 0.48 with the picture behind, over 9000 pixels (frame 31%, picture 35%)"
std::string describe(const GlassFigures& f);

}  // namespace kelva::forge
