/*
 * Fits the window to the usable screen area, drops frames while DisplayPacer still owes passes,
 * and reads and sleeps on one steady clock.
 */
#include "platform/sdl/desktop.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kelva {

Rect window_size(int usable_w, int usable_h) {
    if (usable_w <= 0 || usable_h <= 0) return {0, 0, PREFERRED_WINDOW_W, PREFERRED_WINDOW_H};
    if (usable_w >= PREFERRED_WINDOW_W && usable_h >= PREFERRED_WINDOW_H)
        return {0, 0, PREFERRED_WINDOW_W, PREFERRED_WINDOW_H};
    // Whole 4:3 units so that the window is exactly of that shape.
    int units = std::min(usable_w / ASPECT_W, usable_h / ASPECT_H);
    // A usable 1366 x 700 gives min(341, 233) = 233 units, hence 932 x 699; below 4 x 3 the
    // division gives 0.
    units = std::max(units, 1);
    return {0, 0, units * ASPECT_W, units * ASPECT_H};
}

void DisplayPacer::reset() {
    pacer_.reset();
    owed_ = 0;
}

// With 3 owed, two calls skip and the third presents; 0 or 1 presents at once.
bool DisplayPacer::present_now() {
    if (owed_ > 1) {
        --owed_;
        return false;
    }
    owed_ = 0;
    return true;
}

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_until_ns(int64_t t) {
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t)));
}

}  // namespace kelva
