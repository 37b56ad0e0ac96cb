// How the 320 x 200 frame looks on a screen of today: shown at 4:3 (each pixel
// 1.2 times as tall as wide), enlarged by whole pixels to the largest integer
// multiple that fits, then smoothly to the final size. The desktop window, the
// screenshot key, the browser page and kelva-render's video all follow it.
#pragma once
#include <cstdint>
#include <vector>

namespace kelva {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

constexpr int ASPECT_W = 4;
constexpr int ASPECT_H = 3;

// The largest 4:3 rectangle centred in out_w x out_h: bars left and right
// (pillarbox) when the output is wider, above and below (letterbox) when it
// is taller. Empty for an empty output.
Rect picture_rect(int out_w, int out_h);

// Integer factor k for the nearest-neighbour stage (320k x 200k) before the
// smooth stage to dest_w x dest_h: the largest k with 320k x 200k inside the
// destination, at least 1, and 320k within max_texture (0 = no limit).
int prescale_factor(int dest_w, int dest_h, int max_texture);

// The smooth stage along one axis: for output pixel i of `out`, the two
// source pixels (of `source`, enlarged k times by nearest neighbour) that a
// bilinear sample at its centre reads, and the second one's weight, 0..256.
struct ScaleTap {
    int first, second, weight;
};
std::vector<ScaleTap> scale_taps(int out, int source, int k);

// The frame as the window shows it, worked on the CPU: `pixels` (64000
// palette indices, 320 a row) in the colours of `colours` (768 6-bit
// components), enlarged by nearest neighbour to 320k x 200k
// (k = prescale_factor(out_w, out_h, 0)), then bilinearly, sampling at pixel
// centres, to out_w x out_h. Writes out_w * out_h * 3 bytes of 8-bit R, G, B,
// rows top down, into `rgb`. Nothing for a size below 1 x 1. A FrameScaler
// (scene/frame_scaler.h) does the work; one kept for many frames of a size
// prepares only once.
void upscale_frame(const uint8_t* pixels, const uint8_t* colours, int out_w, int out_h,
                   uint8_t* rgb);

}  // namespace kelva
