// The desktop window's size and the frame pacing; the 4:3 picture inside it
// and its two-stage enlargement are scene/window_look.h. Plain arithmetic,
// free of SDL.
#pragma once
#include <chrono>

#include "scene/window_look.h"

namespace kelva {

constexpr int PREFERRED_WINDOW_W = 960;
constexpr int PREFERRED_WINDOW_H = 720;

// 960 x 720, or the largest 4:3 size that fits in usable_w x usable_h
// (at least 4 x 3; a non-positive area gives the preferred size).
Rect window_size(int usable_w, int usable_h);

// Paces presentation to at most one frame per period on a steady clock. A
// frame that comes late is shown at once and the next deadline counts from
// then, so a stall never leaves a backlog of fast frames behind it.
class FramePacer {
public:
    using clock = std::chrono::steady_clock;
    explicit FramePacer(clock::duration period) : period_(period) {}
    // When the frame arriving at `now` may be shown (never before `now`).
    clock::time_point next_present(clock::time_point now);
    clock::duration period() const { return period_; }

private:
    clock::duration period_;
    clock::time_point next_{};
    bool started_ = false;
};

// 70 frames a second at most.
constexpr std::chrono::nanoseconds FRAME_PERIOD{1'000'000'000 / 70};

}  // namespace kelva
