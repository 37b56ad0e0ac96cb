// The desktop window's size and the timing of its presents; the 4:3 picture
// inside it and its two-stage enlargement are scene/window_look.h. Plain
// arithmetic, free of SDL.
#pragma once
#include <cstdint>

#include "scene/pacing.h"
#include "scene/window_look.h"

namespace kelva {

constexpr int PREFERRED_WINDOW_W = 960;
constexpr int PREFERRED_WINDOW_H = 720;

// 960 x 720, or the largest 4:3 size that fits in usable_w x usable_h
// (at least 4 x 3; a non-positive area gives the preferred size).
Rect window_size(int usable_w, int usable_h);

// show()'s timing: passes follow the clock at 70 a second (PassPacer), each
// present shows the newest of them. show() runs after every pass; it presents
// only once the passes due have all run (at most MAX_CATCH_UP for one present),
// then waits until the next pass is due. A present that blocks for the
// display's refresh (vsync) only delays that wait, never the count. Times are
// nanoseconds on a steady clock, handed in so that a fake clock can drive it.
class DisplayPacer {
public:
    // Forgets the count: a fresh window starts it at its first present.
    void reset();
    // Called by show() once a pass has composed its frame: false while more
    // passes are already due, so that this frame is skipped, not presented.
    bool present_now();
    // After the present: waits through `sleep(until)` until a pass is due,
    // reading the clock with `now()`. While held it returns at once, no pass
    // due: whatever holds the passes (a pause) keeps the loop waiting itself,
    // handling events meanwhile, and presents the held frame as it likes.
    template <class Now, class Sleep>
    void wait_for_pass(Now now, Sleep sleep) {
        for (;;) {
            owed_ = 0;
            if (pacer_.held()) return;
            const int64_t t = now();
            owed_ = pacer_.step(t);
            if (owed_ > 0) return;
            sleep(pacer_.next_due(t));
        }
    }
    // Stops the count (no passes fall due) and starts it anew at `now`,
    // without a catch-up burst for the time held.
    void hold() { pacer_.hold(); }
    void resume(int64_t now) { pacer_.resume(now); }
    bool held() const { return pacer_.held(); }
    // Passes counted since the first present.
    int64_t passes() const { return pacer_.passes(); }

private:
    PassPacer pacer_;
    int owed_ = 0;  // passes still to run before the next present
};

// The steady clock in nanoseconds, and a sleep until such a time.
int64_t steady_now_ns();
void sleep_until_ns(int64_t t);

}  // namespace kelva
