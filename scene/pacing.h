// The pace of the frame loop on every platform: 70 passes a second of real
// time, counted from a start, whatever the display's refresh. The platform
// asks before each present how many passes to run first and shows the newest;
// a display slower than 70 Hz thus gets some presents that cover two passes,
// a faster one repeats a frame now and then. Time is passed in (nanoseconds
// on any steady clock), so a fake clock drives it in tests.
#pragma once
#include <cstdint>

namespace kelva {

class PassPacer {
public:
    static constexpr int64_t PASSES_PER_SECOND = 70;
    // The most passes run for one present; further behind than that after
    // them, the count starts anew rather than racing to catch up.
    static constexpr int MAX_CATCH_UP = 4;

    // Forgets any count: the next step() starts it.
    void reset();
    // Starts the count at `now`: the n-th pass falls due n/70 s later.
    void start(int64_t now);
    // The passes to run before the present at `now` (0 to MAX_CATCH_UP),
    // counted as run. Gives 0 while held; otherwise the first call starts the
    // count (0 passes). A clock that steps back gives 0, never a burst.
    int step(int64_t now);
    // When the next pass falls due, seen at `now`: while held or before the
    // first step, one period from `now` (a 70 Hz wake-up that never spins).
    int64_t next_due(int64_t now) const;

    // Hold stops the count (a hidden tab, a pause); resume starts it anew at
    // `now`, with no catch-up for the time held (held before the count
    // started, the next step starts it). Either is harmless twice; start()
    // and reset() end a hold.
    void hold();
    void resume(int64_t now);
    bool held() const { return held_; }
    bool started() const { return started_; }

    // Passes run since the last start().
    int64_t passes() const { return count_; }

private:
    int64_t origin_ = 0;  // where the present count began
    int64_t base_ = 0;    // passes run before origin_
    int64_t count_ = 0;   // passes run since start()
    bool started_ = false;
    bool held_ = false;
};

// floor(elapsed x 70 / 1 s) for elapsed >= 0 nanoseconds, without overflow.
int64_t passes_in(int64_t elapsed_ns);
// The least elapsed time, in nanoseconds, in which `passes` passes fall due.
int64_t time_of_passes(int64_t passes);

}  // namespace kelva
