// The forge's heavy steps: the all-angles sweep of the object, the picture,
// the two tables, and the whole run.
#include <benchmark/benchmark.h>

#include "tools/forge/backdrop.h"
#include "tools/forge/files.h"
#include "tools/forge/solid.h"
#include "tools/forge/sweep.h"
#include "tools/forge/tables.h"

namespace {

using namespace kelva::forge;

void BM_ForgeSweepAllAngles(benchmark::State& state) {
    // The object is made once before the loop, so only the sweep over it is timed.
    const MeshData solid = make_solid();
    for (auto _ : state) benchmark::DoNotOptimize(sweep_ranges(solid));
    state.counters["vertices"] = static_cast<double>(solid.vertices.size());
}
BENCHMARK(BM_ForgeSweepAllAngles)->Unit(benchmark::kMillisecond);

void BM_ForgePicture(benchmark::State& state) {
    const Palette p = make_palette();
    // DoNotOptimize takes the returned picture, so the compiler cannot drop a call whose result is
    // otherwise unused.
    for (auto _ : state) benchmark::DoNotOptimize(make_picture(p));
}
BENCHMARK(BM_ForgePicture)->Unit(benchmark::kMillisecond);

void BM_ForgeTables(benchmark::State& state) {
    const Palette p = make_palette();
    for (auto _ : state) {
        // Both tables are built from the same palette in each iteration, so the reported time is
        // their sum.
        benchmark::DoNotOptimize(build_translucency(p, {11, 20}));
        benchmark::DoNotOptimize(build_blur(p));
    }
}
BENCHMARK(BM_ForgeTables)->Unit(benchmark::kMillisecond);

void BM_ForgeAllFiles(benchmark::State& state) {
    std::vector<ForgedFile> files;
    for (auto _ : state) {
        // A failure marks the benchmark as an error, so that the time of an incomplete run is not
        // taken for a result.
        if (!forge_all(DEFAULT_UNIFONT, files).ok) state.SkipWithError("Unifont missing");
        benchmark::DoNotOptimize(files.data());
    }
}
BENCHMARK(BM_ForgeAllFiles)->Unit(benchmark::kMillisecond);

}  // namespace
