#include "platform/sdl/desktop.h"

#include <algorithm>

namespace kelva {

Rect window_size(int usable_w, int usable_h) {
    if (usable_w <= 0 || usable_h <= 0) return {0, 0, PREFERRED_WINDOW_W, PREFERRED_WINDOW_H};
    if (usable_w >= PREFERRED_WINDOW_W && usable_h >= PREFERRED_WINDOW_H)
        return {0, 0, PREFERRED_WINDOW_W, PREFERRED_WINDOW_H};
    // Whole 4:3 units so that the window is exactly of that shape.
    int units = std::min(usable_w / ASPECT_W, usable_h / ASPECT_H);
    units = std::max(units, 1);
    return {0, 0, units * ASPECT_W, units * ASPECT_H};
}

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

FramePacer::clock::time_point FramePacer::next_present(clock::time_point now) {
    if (!started_) {
        started_ = true;
        next_ = now + period_;
        return now;
    }
    clock::time_point at = std::max(next_, now);
    next_ = at + period_;
    return at;
}

}  // namespace kelva
