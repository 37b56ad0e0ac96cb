// The pace rule on a fake clock: 70 passes a second at any display rate, at
// most four passes for one present after a stall, and a count that starts
// anew rather than racing, held or resumed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scene/pacing.h"

namespace kelva {
namespace {

constexpr int64_t MS = 1'000'000;
constexpr int64_t SECOND = 1000 * MS;
constexpr int64_t T0 = 123'456'789'012;  // any steady clock's reading

TEST(PassPacing, CountsAndTimesAgreeExactly) {
    // floor(t x 70 / 1 s), and the first time at which n passes are due.
    struct Case {
        int64_t elapsed, passes;
    };
    const Case cases[] = {
        {-5 * SECOND, 0}, {0, 0}, {14'285'714, 0}, {14'285'715, 1}, {SECOND - 1, 69},
        {SECOND, 70},     {10 * SECOND, 700},      {10 * SECOND + 14'285'714, 700},
        // A clock running for 200 years does not overflow the arithmetic.
        {200LL * 365 * 24 * 3600 * SECOND, 200LL * 365 * 24 * 3600 * 70},
    };
    for (const Case& c : cases) EXPECT_EQ(passes_in(c.elapsed), c.passes) << c.elapsed;
    for (int64_t n : {1LL, 2LL, 69LL, 70LL, 71LL, 7001LL, 441'504'000'000LL}) {
        EXPECT_EQ(passes_in(time_of_passes(n)), n) << n;
        EXPECT_EQ(passes_in(time_of_passes(n) - 1), n - 1) << n;
    }
}

// Presents at `hz` for `seconds` (a display that calls back at its refresh,
// as the browser does); the passes run before each present.
std::vector<int> presents_at(double hz, double seconds, PassPacer& p, int64_t from = T0) {
    std::vector<int> per_present;
    for (int64_t f = 0;; ++f) {
        const int64_t t = from + static_cast<int64_t>(std::ceil(static_cast<double>(f) * 1e9 / hz));
        if (t > from + static_cast<int64_t>(seconds * 1e9)) break;
        per_present.push_back(p.step(t));
    }
    return per_present;
}

TEST(PassPacing, SeventyASecondAtEveryRefreshRate) {
    struct Case {
        double hz;
        int least_per_present, most_per_present;
    };
    // Below 70 Hz some presents cover two passes; above it some cover none
    // (the refresh repeats the frame).
    const Case cases[] = {{30, 2, 3}, {50, 1, 2},  {60, 1, 2},  {70, 1, 1},
                          {75, 0, 1}, {120, 0, 1}, {144, 0, 1}, {240, 0, 1}};
    for (const Case& c : cases) {
        PassPacer p;
        const std::vector<int> runs = presents_at(c.hz, 10, p);
        int least = 99, most = 0;
        for (size_t i = 1; i < runs.size(); ++i) {
            least = std::min(least, runs[i]);
            most = std::max(most, runs[i]);
        }
        EXPECT_EQ(runs.front(), 0) << c.hz << " Hz: the first present starts the count";
        EXPECT_EQ(p.passes(), 700) << c.hz << " Hz";
        EXPECT_EQ(least, c.least_per_present) << c.hz << " Hz";
        EXPECT_EQ(most, c.most_per_present) << c.hz << " Hz";
    }
}

TEST(PassPacing, AStallRunsFourPassesAtMostThenStartsTheCountAnew) {
    struct Case {
        int64_t gap;        // the present after the first comes this late
        int first, second;  // passes for it, and for one more at the same time
        bool anew;          // the count starts anew at it
    };
    const int64_t pass = time_of_passes(1);  // 1/70 s, rounded up
    const Case cases[] = {
        {3 * pass + MS, 3, 0, false},  // 3 behind: all at once
        {4 * pass + MS, 4, 0, false},
        {5 * pass + MS, 4, 1, false},  // four now, the fifth at the next present
        {8 * pass + MS, 4, 4, false},
        {9 * pass + MS, 4, 0, true},   // five still behind: the count anew
        {300 * MS, 4, 0, true},        // a 300 ms stall
        {3600 * SECOND, 4, 0, true},   // an hour in a debugger
    };
    for (const Case& c : cases) {
        PassPacer p;
        p.step(T0);
        const int64_t t = T0 + c.gap;
        EXPECT_EQ(p.step(t), c.first) << c.gap;
        EXPECT_EQ(p.step(t), c.second) << c.gap;
        const int64_t next = c.anew ? t + pass : T0 + time_of_passes(p.passes() + 1);
        EXPECT_EQ(p.next_due(t), next) << c.gap;
        EXPECT_EQ(p.step(next - 1), 0) << c.gap;
        EXPECT_EQ(p.step(next), 1) << c.gap;
    }

    // At 60 Hz with one 300 ms gap: afterwards 70 a second again, no race.
    PassPacer p;
    presents_at(60, 3, p);
    const int64_t before = p.passes();
    const int64_t resume = T0 + 3 * SECOND + 300 * MS;
    const std::vector<int> after = presents_at(60, 5, p, resume);
    EXPECT_EQ(after.front(), 4);
    for (size_t i = 1; i < after.size(); ++i) EXPECT_LE(after[i], 2) << "present " << i;
    EXPECT_EQ(p.passes() - before, 4 + 350);
}

TEST(PassPacing, HeldThenResumedWithoutABurst) {
    PassPacer p;
    presents_at(144, 1, p);
    EXPECT_EQ(p.passes(), 70);
    p.hold();
    p.hold();
    EXPECT_TRUE(p.held());
    const int64_t t = T0 + SECOND;
    EXPECT_EQ(p.step(t + 5 * SECOND), 0);  // frames while held run nothing
    EXPECT_EQ(p.next_due(t + 5 * SECOND), t + 5 * SECOND + 14'285'715);
    p.resume(t + 10 * SECOND);
    p.resume(t + 10 * SECOND);  // a second resume does not restart it again
    EXPECT_FALSE(p.held());
    EXPECT_EQ(p.step(t + 10 * SECOND), 0);
    EXPECT_EQ(p.passes(), 70);
    const std::vector<int> after = presents_at(144, 2, p, t + 10 * SECOND);
    for (int n : after) EXPECT_LE(n, 1);
    EXPECT_EQ(p.passes(), 70 + 140);

    // Held before the count started: no count until the hold ends, then the
    // first step starts it.
    PassPacer fresh;
    fresh.hold();
    EXPECT_EQ(fresh.step(T0), 0);
    EXPECT_EQ(fresh.step(T0 + SECOND), 0);
    EXPECT_FALSE(fresh.started());
    fresh.resume(T0 + 2 * SECOND);
    EXPECT_EQ(fresh.step(T0 + 3 * SECOND), 0);
    EXPECT_TRUE(fresh.started());
    EXPECT_EQ(fresh.step(T0 + 3 * SECOND + SECOND / 7), 4);
    // A new start ends a hold.
    fresh.hold();
    fresh.start(T0);
    EXPECT_FALSE(fresh.held());
}

TEST(PassPacing, AClockThatStepsBackRunsNothing) {
    PassPacer p;
    p.step(T0);
    EXPECT_EQ(p.step(T0 + SECOND / 7), 4);  // 10 due: four, then anew
    EXPECT_EQ(p.step(T0 - SECOND), 0);
    EXPECT_EQ(p.step(T0), 0);
    EXPECT_EQ(p.passes(), 4);
    // Animation frames may be stamped before the start; none is due then.
    PassPacer q;
    q.start(T0);
    EXPECT_EQ(q.step(T0 - 5 * MS), 0);
    EXPECT_EQ(q.step(T0 + 15 * MS), 1);
    q.reset();
    EXPECT_FALSE(q.started());
    EXPECT_EQ(q.passes(), 0);
}

}  // namespace
}  // namespace kelva
