/*
 * Converts elapsed nanoseconds to due passes and back in integers, and grants passes from the gap
 * between those due and those run. step() adds base_ to the passes due since origin_ and subtracts
 * count_, so wherever origin_ moves in mid-count, base_ must take count_ as well.
 */
#include "scene/pacing.h"

#include <algorithm>

namespace kelva {

namespace {
constexpr int64_t SECOND = 1'000'000'000;
constexpr int64_t RATE = PassPacer::PASSES_PER_SECOND;
}  // namespace

int64_t passes_in(int64_t elapsed_ns) {
    if (elapsed_ns <= 0) return 0;
    // Whole seconds are split off so that only a remainder below one second is multiplied by RATE:
    // 1.5 s gives 70 + 35 = 105.
    return elapsed_ns / SECOND * RATE + elapsed_ns % SECOND * RATE / SECOND;
}

int64_t time_of_passes(int64_t passes) {
    if (passes <= 0) return 0;
    const int64_t rest = passes % RATE;
    // Rounds up so that passes_in() of the result reaches `passes`: one pass gives 14285715 ns,
    // while 14285714 ns would still count as 0.
    return passes / RATE * SECOND + (rest * SECOND + RATE - 1) / RATE;
}

void PassPacer::reset() { *this = PassPacer(); }

void PassPacer::start(int64_t now) {
    *this = PassPacer();
    started_ = true;
    origin_ = now;
}

int PassPacer::step(int64_t now) {
    if (held_) return 0;
    if (!started_) {
        start(now);
        return 0;
    }
    const int64_t behind = base_ + passes_in(now - origin_) - count_;
    if (behind <= 0) return 0;
    const int run = static_cast<int>(std::min<int64_t>(behind, MAX_CATCH_UP));
    count_ += run;
    // At 9 behind, 4 run and the other 5 are dropped; at 8 behind, the remaining 4 are kept for
    // the next step.
    if (behind - run > MAX_CATCH_UP) {
        origin_ = now;
        base_ = count_;
    }
    return run;
}

int64_t PassPacer::next_due(int64_t now) const {
    if (!started_ || held_) return now + time_of_passes(1);
    return origin_ + time_of_passes(count_ - base_ + 1);
}

void PassPacer::hold() { held_ = true; }

void PassPacer::resume(int64_t now) {
    if (!held_) return;
    held_ = false;
    if (!started_) return;  // the next step starts the count
    origin_ = now;
    base_ = count_;
}

}  // namespace kelva
