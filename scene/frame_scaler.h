// The window's look (scene/window_look.h) worked on the CPU in one pass:
// palette look-up, nearest-neighbour enlargement and the smooth stage
// straight into the caller's pixels, 32-bit ones in any byte order or 8-bit
// R, G, B. The desktop window's CPU path, the screenshot key and
// kelva-render's video all draw with it. Prepared once per output size; one
// scaler per thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/display.h"
#include "scene/window_look.h"

namespace kelva {

// How one output pixel lies in memory: `size` bytes, red, green and blue at
// the bytes given (all different, below `size`). A 4-byte pixel's fourth
// byte is written as 255.
struct PixelLayout {
    int red = 2, green = 1, blue = 0;  // ARGB8888 / XRGB8888 on a little-endian machine
    int size = 4;                      // 4, or 3 for packed 24-bit pixels
};
// 8-bit R, G, B in that order, as image files and encoders take them.
constexpr PixelLayout RGB24{0, 1, 2, 3};

class FrameScaler {
public:
    // `indices` (320 x 200 palette indices) in `colours` (256 entries of
    // 0xAARRGGBB) over the whole of `out_w` x `out_h` pixels, rows `pitch`
    // bytes apart: nearest neighbour to 320k x 200k (k = prescale_factor(out_w,
    // out_h, 0)), then bilinearly, sampling at pixel centres. Nothing for a
    // size below 1 x 1.
    void scale(const uint8_t* indices, const uint32_t* colours, PixelLayout layout, void* pixels,
               size_t pitch, int out_w, int out_h);
    // The same as a window shows it: the picture at 4:3 (picture_rect) with
    // black bars around it.
    void draw(const uint8_t* indices, const uint32_t* colours, PixelLayout layout, void* pixels,
              size_t pitch, int out_w, int out_h);

private:
    void prepare(int w, int h);
    void set_colours(const uint32_t* colours, PixelLayout layout);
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
    uint8_t bytes_[256][4] = {};       // each colour as its first four bytes lie in memory
    uint32_t pixel_[256] = {};         // the same four bytes as one word
};

}  // namespace kelva
