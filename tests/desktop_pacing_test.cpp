// The desktop's show() timing on a fake clock and a fake display: the frame
// loop (a pass, then show) as SdlDevice runs it, with a present that blocks
// for the display's refresh (the GPU path's vsync) or returns at once (the CPU
// path), at today's refresh rates, and with a display that stalls once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/sdl/desktop.h"

namespace kelva {
namespace {

constexpr int64_t MS = 1'000'000;
constexpr int64_t SECOND = 1000 * MS;

struct FakeDisplay {
    double hz = 60;
    bool vsync = true;        // a present blocks until the next refresh
    int64_t pass_cost = 2 * MS;
    int64_t stall_at = -1;    // the first present from then on blocks...
    int64_t stall = 0;        // ...this much longer, once
};

struct Trace {
    std::vector<int64_t> pass_times;  // when each pass began
    std::vector<int> per_present;     // passes each present covered
    int64_t stall_end = -1;
    int spins = 0;                    // sleeps that did not move the clock on
};

Trace run(const FakeDisplay& d, int64_t seconds) {
    int64_t now = 987'654'321'000;  // the fake clock
    const auto refresh = static_cast<int64_t>(1e9 / d.hz);
    const int64_t end = now + seconds * SECOND + SECOND / 2;
    int64_t stall_at = d.stall_at < 0 ? -1 : now + d.stall_at;
    Trace trace;
    auto present = [&] {
        if (stall_at >= 0 && now >= stall_at) {
            now += d.stall;
            stall_at = -1;
            trace.stall_end = now;
        }
        if (d.vsync) now = (now / refresh + 1) * refresh;
    };
    DisplayPacer pacer;
    auto clock = [&] { return now; };
    auto sleep = [&](int64_t until) {
        if (until <= now) ++trace.spins;
        now = std::max(now + 1, until);
    };
    // The fresh window's black screen, then pass after pass.
    if (pacer.present_now()) {
        present();
        pacer.wait_for_pass(clock, sleep);
    }
    int since_present = 0;
    while (now < end) {
        trace.pass_times.push_back(now);
        now += d.pass_cost;
        ++since_present;
        if (!pacer.present_now()) continue;
        present();
        trace.per_present.push_back(since_present);
        since_present = 0;
        pacer.wait_for_pass(clock, sleep);
    }
    return trace;
}

int64_t passes_between(const Trace& t, int64_t from, int64_t to) {
    return std::count_if(t.pass_times.begin(), t.pass_times.end(),
                         [&](int64_t p) { return p >= from && p < to; });
}

TEST(DesktopPacing, SeventyPassesASecondAtEveryRefreshRateOnBothPaths) {
    for (bool vsync : {true, false}) {
        for (double hz : {50.0, 60.0, 75.0, 120.0, 144.0, 240.0}) {
            for (int64_t cost : {MS / 10, 2 * MS, 9 * MS}) {
                FakeDisplay d;
                d.hz = hz;
                d.vsync = vsync;
                d.pass_cost = cost;
                const Trace t = run(d, 10);
                const int64_t first = t.pass_times.front();
                const int64_t n = passes_between(t, first, first + 10 * SECOND);
                const char* path = vsync ? "GPU" : "CPU";
                // 70 a second within 0.5%.
                EXPECT_GE(n, 697) << path << " " << hz << " Hz, pass " << cost << " ns";
                EXPECT_LE(n, 703) << path << " " << hz << " Hz, pass " << cost << " ns";
                EXPECT_EQ(t.spins, 0) << path << " " << hz << " Hz";
                const int most = *std::max_element(t.per_present.begin(), t.per_present.end());
                // Below 70 Hz with vsync some presents show the second of two
                // passes; otherwise every pass is presented, unless the passes
                // are so slow that with the wait for the refresh they fall
                // behind now and then.
                if (cost < 5 * MS)
                    EXPECT_EQ(most, vsync && hz < 70 ? 2 : 1) << path << " " << hz << " Hz, pass " << cost;
                else
                    EXPECT_LE(most, vsync ? 3 : 1) << path << " " << hz << " Hz, pass " << cost;
            }
        }
    }
}

TEST(DesktopPacing, AStallOf300MsRunsFourPassesThenSeventyASecondAgain) {
    for (bool vsync : {true, false}) {
        for (double hz : {60.0, 144.0}) {
            FakeDisplay d;
            d.hz = hz;
            d.vsync = vsync;
            d.stall_at = 3 * SECOND;
            d.stall = 300 * MS;
            const Trace t = run(d, 10);
            const char* path = vsync ? "GPU" : "CPU";
            ASSERT_GT(t.stall_end, 0);
            const int most = *std::max_element(t.per_present.begin(), t.per_present.end());
            EXPECT_EQ(most, 4) << path << " " << hz << " Hz: the present after the stall";
            // The 21 passes the stall missed are not made up: four, then on.
            EXPECT_LE(passes_between(t, t.stall_end, t.stall_end + 100 * MS), 4 + 8) << path;
            const int64_t after = passes_between(t, t.stall_end + SECOND, t.stall_end + 6 * SECOND);
            EXPECT_GE(after, 348) << path << " " << hz << " Hz";
            EXPECT_LE(after, 352) << path << " " << hz << " Hz";
            const int64_t first = t.pass_times.front();
            const int64_t n = passes_between(t, first, first + 10 * SECOND);
            EXPECT_GE(n, 700 - 21 + 4 - 3) << path << " " << hz << " Hz";
            EXPECT_LE(n, 700 - 21 + 4 + 3) << path << " " << hz << " Hz";
        }
    }
}

TEST(DesktopPacing, AMachineTooSlowForSeventyNeverRaces) {
    // 30 ms a pass: at most four passes a present, never more than 70 a
    // second, and the loop keeps going rather than piling up a backlog.
    FakeDisplay d;
    d.pass_cost = 30 * MS;
    const Trace t = run(d, 10);
    const int most = *std::max_element(t.per_present.begin(), t.per_present.end());
    EXPECT_LE(most, 4);
    const int64_t first = t.pass_times.front();
    EXPECT_LE(passes_between(t, first, first + 10 * SECOND), 700);
    EXPECT_GE(passes_between(t, first, first + 10 * SECOND), 250);
}

TEST(DesktopPacing, HeldTheWaitReturnsAtOnceAndTheCountGoesOnWithoutABurst) {
    DisplayPacer pacer;
    int64_t now = 5 * SECOND;
    int sleeps = 0;
    auto clock = [&] { return now; };
    auto sleep = [&](int64_t until) {
        ++sleeps;
        now = until;
    };
    EXPECT_TRUE(pacer.present_now());
    pacer.wait_for_pass(clock, sleep);  // starts the count, one pass due
    EXPECT_EQ(now, 5 * SECOND + time_of_passes(1));
    EXPECT_EQ(pacer.passes(), 1);

    // A pause holds it: the held frame may be presented again and again, and
    // the wait neither sleeps nor lets a pass fall due, for as long as it lasts.
    pacer.hold();
    EXPECT_TRUE(pacer.present_now());  // the pass run before the hold is shown
    sleeps = 0;
    for (int i = 0; i < 100; ++i) {
        now += 100 * MS;  // the pause's own wait for events
        EXPECT_TRUE(pacer.present_now());
        pacer.wait_for_pass(clock, sleep);
    }
    EXPECT_EQ(sleeps, 0);
    EXPECT_EQ(pacer.passes(), 1);

    // Resumed ten seconds later: the pass the loop runs on leaving the pause,
    // then the next a period after the resume, not the 700 missed.
    const int64_t resumed = now;
    pacer.resume(resumed);
    EXPECT_FALSE(pacer.held());
    EXPECT_TRUE(pacer.present_now());
    pacer.wait_for_pass(clock, sleep);
    EXPECT_EQ(now, resumed + time_of_passes(1));
    EXPECT_EQ(pacer.passes(), 2);
    EXPECT_TRUE(pacer.present_now());
}

}  // namespace
}  // namespace kelva
