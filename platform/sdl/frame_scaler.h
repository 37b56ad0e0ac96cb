// The window's look (scene/window_look.h) drawn on the CPU straight into a
// window's 32-bit pixels: palette look-up, nearest-neighbour enlargement and
// the smooth stage in one pass, black bars around the 4:3 picture. Gives the
// same pixels as upscale_frame() at the picture's size. Free of SDL.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/window_look.h"

namespace kelva {

// Where red, green and blue sit among the four bytes of a pixel in memory
// (0..3, all different); the fourth byte is written as 255.
struct PixelLayout {
    int red = 2, green = 1, blue = 0;  // ARGB8888 / XRGB8888 on a little-endian machine
};

class FrameScaler {
public:
    // `indices`: 320 x 200 palette indices; `colours`: 256 entries of
    // 0xAARRGGBB; into `out_w` x `out_h` pixels, rows `pitch` bytes apart.
    void draw(const uint8_t* indices, const uint32_t* colours, PixelLayout layout, void* pixels,
              size_t pitch, int out_w, int out_h);

private:
    void prepare(int w, int h);
    const uint32_t* across_row(const uint8_t* indices, int source_row);
    void blend_rows(const uint8_t* indices, const ScaleTap& down, const uint32_t* top,
                    const uint32_t* bottom, uint32_t* out) const;

    // The nearest stage makes runs of equal pixels, so a smooth tap whose two
    // source pixels are the same gives that pixel exactly: the look is mostly
    // copying, and only taps across a pixel border blend.
    int w_ = 0, h_ = 0;  // the picture's size the taps are for
    std::vector<ScaleTap> across_, down_;
    std::vector<int> border_columns_;  // columns whose tap blends two source pixels
    std::vector<uint32_t> rows_[2];    // two source rows enlarged across, as pixels
    int row_of_[2] = {-1, -1};
    std::vector<uint32_t> line_;       // one blended row on its way out
    uint8_t bytes_[256][4] = {};       // each colour as it lies in memory
    uint32_t pixel_[256] = {};         // the same four bytes as one word
};

}  // namespace kelva
