// The desktop's pace: passes a second through DisplayPacer, on a display that
// blocks each present until its next refresh (the GPU path's vsync) or
// returns at once (the CPU path), at today's refresh rates. Simulated runs go
// on a fake clock; real-time runs sleep on the steady clock as the program
// does; 10 s each, optionally with one present stalled for 300 ms. Counters:
// the passes begun in the 10 s, passes_per_s, and the most passes one
// present covered.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "platform/sdl/desktop.h"

namespace {

constexpr int64_t MS = 1'000'000;
constexpr int64_t SECOND = 1000 * MS;

struct Result {
    int64_t passes = 0;  // begun in the 10 s
    double passes_per_s = 0;
    int most = 0;
};

// `now` and `sleep` are the clock; a present blocks to the next refresh when
// `vsync`, and the one at `stall_at` (if any) for `stall` more.
template <class Now, class Sleep>
Result pace(double hz, bool vsync, int64_t seconds, int64_t stall, Now now, Sleep sleep) {
    const auto refresh = static_cast<int64_t>(1e9 / hz);
    const int64_t start = now();
    int64_t stall_at = stall > 0 ? start + seconds * SECOND / 3 : -1;
    auto present = [&] {
        if (stall_at >= 0 && now() >= stall_at) {
            sleep(now() + stall);
            stall_at = -1;
        }
        if (vsync) sleep((now() / refresh + 1) * refresh);
    };
    kelva::DisplayPacer pacer;
    present();
    pacer.wait_for_pass(now, sleep);
    const int64_t first = now();
    const int64_t end = first + seconds * SECOND;
    int64_t passes = 0;  // those begun within [first, end)
    int since = 0;
    Result r;
    while (now() < end) {
        ++passes;
        ++since;
        if (!pacer.present_now()) continue;
        present();
        r.most = std::max(r.most, since);
        since = 0;
        pacer.wait_for_pass(now, sleep);
    }
    r.passes = passes;
    r.passes_per_s = static_cast<double>(passes) / static_cast<double>(seconds);
    return r;
}

void report(benchmark::State& state, const Result& r) {
    state.counters["passes"] = static_cast<double>(r.passes);
    state.counters["passes_per_s"] = r.passes_per_s;
    state.counters["most_per_present"] = r.most;
}

// range(0): refresh rate in Hz; range(1): 1 with vsync (GPU path), 0 without
// (CPU path); range(2): a stall in ms, 0 for none.
void BM_PaceSimulated(benchmark::State& state) {
    Result r;
    for (auto _ : state) {
        int64_t t = 1000 * SECOND;
        r = pace(static_cast<double>(state.range(0)), state.range(1) != 0, 10, state.range(2) * MS,
                 [&] { return t; }, [&](int64_t until) { t = std::max(t + 1, until); });
    }
    report(state, r);
}

void BM_PaceRealTime(benchmark::State& state) {
    Result r;
    for (auto _ : state)
        r = pace(static_cast<double>(state.range(0)), state.range(1) != 0, 10, state.range(2) * MS,
                 kelva::steady_now_ns, kelva::sleep_until_ns);
    report(state, r);
}

void rates(benchmark::internal::Benchmark* b) {
    b->ArgNames({"hz", "vsync", "stall_ms"});
    for (int vsync : {1, 0})
        for (int hz : {50, 60, 75, 120, 144, 240}) b->Args({hz, vsync, 0});
    b->Args({60, 1, 300})->Args({144, 1, 300})->Args({60, 0, 300});
}

BENCHMARK(BM_PaceSimulated)->Apply(rates)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaceRealTime)->Apply(rates)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
