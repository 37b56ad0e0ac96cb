/*
 * Fits a 4:3 window into the usable screen area and hands out presentation times that keep
 * successive frames at least one period apart.
 */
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
    // In 800 x 500 the height decides: min(200, 166) is 166 units, so 664 x 498.
    return {0, 0, units * ASPECT_W, units * ASPECT_H};
}

FramePacer::clock::time_point FramePacer::next_present(clock::time_point now) {
    if (!started_) {
        started_ = true;
        next_ = now + period_;
        return now;
    }
    clock::time_point at = std::max(next_, now);
    // Counts from `at`, not from the old deadline.
    next_ = at + period_;
    return at;
}

}  // namespace kelva
