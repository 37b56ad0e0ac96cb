// How the 320 x 200 frame sits in a desktop window: the window's size, the
// 4:3 picture rectangle inside whatever the renderer really outputs, the
// integer pre-scale that keeps pixels crisp, and the frame pacing. Plain
// arithmetic, free of SDL.
#pragma once
#include <chrono>

namespace kelva {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// 320 x 200 shown at 4:3: each pixel 1.2 times as tall as wide.
constexpr int ASPECT_W = 4;
constexpr int ASPECT_H = 3;
constexpr int PREFERRED_WINDOW_W = 960;
constexpr int PREFERRED_WINDOW_H = 720;

// 960 x 720, or the largest 4:3 size that fits in usable_w x usable_h
// (at least 4 x 3; a non-positive area gives the preferred size).
Rect window_size(int usable_w, int usable_h);

// The largest 4:3 rectangle centred in out_w x out_h: bars left and right
// (pillarbox) when the output is wider, above and below (letterbox) when it
// is taller. Empty for an empty output.
Rect picture_rect(int out_w, int out_h);

// Integer factor k for the nearest-neighbour stage (320k x 200k) before the
// smooth stage to dest_w x dest_h: the largest k with 320k x 200k inside the
// destination, at least 1, and 320k within max_texture (0 = no limit).
int prescale_factor(int dest_w, int dest_h, int max_texture);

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
