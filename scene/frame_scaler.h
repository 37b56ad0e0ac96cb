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
    // draw(), but only where the frame differs from the one the last redraw()
    // drew into the same pixels (same address, pitch, size, layout and
    // colours); everything, bars included, when any of those changed or
    // `full` says the pixels no longer hold that drawing. Sets `updated` to
    // the rectangles of the output it wrote, none when nothing changed. The
    // result is the same bytes as draw() gives.
    void redraw(const uint8_t* indices, const uint32_t* colours, PixelLayout layout, void* pixels,
                size_t pitch, int out_w, int out_h, bool full, std::vector<Rect>* updated);
    // The next redraw() draws everything.
    void forget() { drawn_ = false; }

    // Source rows are compared in bands of this many; each band that differs
    // is redrawn over the columns where it differs.
    static constexpr int BAND = 8;

private:
    void prepare(int w, int h);
    // Output columns [x0, x1) of output rows [y0, y1), the picture's output
    // at `base`.
    void scale_part(const uint8_t* indices, PixelLayout layout, uint8_t* base, size_t pitch,
                    int x0, int x1, int y0, int y1);
    // The output range [*lo, *hi) whose taps read source pixels first..last.
    static void covered(const std::vector<ScaleTap>& taps, int first, int last, int* lo, int* hi);
    void set_colours(const uint32_t* colours, PixelLayout layout);
    const uint32_t* across_row(const uint8_t* indices, int source_row, int x0, int x1);
    void blend_rows(const uint8_t* indices, const ScaleTap& down, const uint32_t* top,
                    const uint32_t* bottom, uint32_t* out, int x0, int x1) const;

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

    // What the last redraw() drew, to compare the next frame with.
    bool drawn_ = false;
    std::vector<uint8_t> shown_ = std::vector<uint8_t>(320 * 200);
    uint32_t shown_colours_[256] = {};
    PixelLayout shown_layout_;
    const void* shown_pixels_ = nullptr;
    size_t shown_pitch_ = 0;
    int shown_w_ = 0, shown_h_ = 0;
};

}  // namespace kelva
