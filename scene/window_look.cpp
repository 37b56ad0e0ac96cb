#include "scene/window_look.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "scene/frame_scaler.h"

namespace kelva {

Rect picture_rect(int out_w, int out_h) {
    if (out_w <= 0 || out_h <= 0) return {};
    Rect r;
    // Compare out_w / out_h with 4 / 3 without division.
    if (static_cast<long long>(out_w) * ASPECT_H > static_cast<long long>(out_h) * ASPECT_W) {
        r.h = out_h;  // wider than 4:3: pillarbox
        r.w = static_cast<int>((static_cast<long long>(out_h) * ASPECT_W * 2 + ASPECT_H) /
                               (2 * ASPECT_H));
        r.w = std::clamp(r.w, 1, out_w);
    } else {
        r.w = out_w;  // taller (or exactly 4:3): letterbox
        r.h = static_cast<int>((static_cast<long long>(out_w) * ASPECT_H * 2 + ASPECT_W) /
                               (2 * ASPECT_W));
        r.h = std::clamp(r.h, 1, out_h);
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

int prescale_factor(int dest_w, int dest_h, int max_texture) {
    // Never larger than the destination in either direction: the smooth stage
    // then only ever enlarges, by less than (k + 1) / k.
    int k = std::max(std::min(dest_w / 320, dest_h / 200), 1);
    if (max_texture > 0) k = std::max(1, std::min(k, max_texture / 320));
    return k;
}

std::vector<ScaleTap> scale_taps(int out, int source, int k) {
    std::vector<ScaleTap> t(std::max(out, 0));
    const int scaled = source * k;
    for (int i = 0; i < out; ++i) {
        // Centre of output pixel i in scaled pixels, less half a pixel, in 1/256ths.
        const int64_t pos = ((2 * static_cast<int64_t>(i) + 1) * scaled * 256) / (2 * out) - 128;
        int64_t a = pos >= 0 ? pos >> 8 : -1;
        const int weight = pos >= 0 ? static_cast<int>(pos & 255) : 0;
        const int64_t b = std::min<int64_t>(a + 1, scaled - 1);
        a = std::clamp<int64_t>(a, 0, scaled - 1);
        t[i] = {static_cast<int>(a / k), static_cast<int>(b / k), weight};
    }
    return t;
}

void upscale_frame(const uint8_t* pixels, const uint8_t* colours, int out_w, int out_h,
                   uint8_t* rgb) {
    if (out_w < 1 || out_h < 1) return;
    uint32_t argb[256];
    for (int i = 0; i < 256; ++i)
        argb[i] = pack_argb(colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);
    FrameScaler scaler;
    scaler.scale(pixels, argb, RGB24, rgb, static_cast<size_t>(out_w) * 3, out_w, out_h);
}

}  // namespace kelva
