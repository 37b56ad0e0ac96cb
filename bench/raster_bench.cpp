// Fill rates of the raster loops: reflection and glass triangles, the blur
// composite, and the start-up shade-table build.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "raster/blur.h"
#include "raster/edge.h"
#include "raster/glass.h"
#include "raster/shade.h"
#include "scene/scene.h"

namespace {

using namespace kelva;

// Runs before the timed loop of each benchmark. The buffers are allocated once and kept, but the
// seed restarts at 1, so every call refills them with the same bytes and the runs compare like
// with like.
void set_up() {
    if (!allocate_buffers().ok) return;
    fill_row_offset();
    clip_window = {0, 319, 0, 399};
    uint32_t state = 1;
    // The multiplication wraps modulo 2^32. The top byte is taken because the low bits of such a
    // generator repeat quickly: the lowest byte has a period of only 256.
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    };
    // Masked to 0..63, the range of a palette component.
    for (int i = 0; i < 768; ++i) palette[i] = next() & 63;
    for (int i = 0; i < 8192; ++i) shade_tables[i] = next();
    for (int i = 0; i < TABLE_BYTES; ++i) translucency_table[i] = blur_table[i] = next();
    for (int i = 0; i < ENV_WIDTH * ENV_HEIGHT; ++i) env_map[i] = next();
    for (int i = 0; i < IMAGE_BYTES; ++i) picture[i] = back_buffer[i] = next();
}

// A fan of triangles about the size of the mesh's faces.
struct Tri {
    int x[3], y[3];
};
// Lays out 96 triangles, 12 to a row. At size 8 they stand apart; at size 40 neighbours 24 columns
// apart overlap, and the last column's right corners reach x = 284 + 40 = 324.
std::vector<Tri> triangles(int size) {
    std::vector<Tri> out;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 12; ++col) {
            const int x = 20 + col * 24, y = 10 + row * 45;
            out.push_back({{x, x + size, x + size / 3}, {y, y + size / 2, y + size}});
        }
    return out;
}

// Sums twice each area as a cross product, with abs because its sign depends on the winding, and
// halves once at the end. Size 8 gives 8 * 8 - 4 * 2 = 56 per triangle, so 96 * 56 / 2 = 2688.
// This is geometric area, which ignores clipping and overlap.
int64_t pixel_count(const std::vector<Tri>& tris) {
    int64_t area2 = 0;
    for (const Tri& t : tris)
        area2 += std::abs((t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) -
                          (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]));
    return area2 / 2;
}

// The filler as the frame calls it, and its rule on the same triangles: the
// fast form's gain.
template <auto Fill>
void BM_ReflectionFill(benchmark::State& state) {
    set_up();
    const auto tris = triangles(static_cast<int>(state.range(0)));
    const int shade = static_cast<int>(state.range(1));
    for (auto _ : state) {
        for (const Tri& t : tris)
            Fill(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], 10, 20, 300, 60, 120, 400, env_map,
                 back_buffer, shade);
        // Makes the compiler treat the written pixels as observed, so the stores stay in the timed
        // loop.
        benchmark::ClobberMemory();
    }
    // Turns the items rate into nominal pixels per second.
    state.SetItemsProcessed(state.iterations() * pixel_count(tris));
}
// Arguments are size, then shade. Small triangles weigh the per-triangle set-up, large ones the
// inner loops.
BENCHMARK(BM_ReflectionFill<fill_reflection_triangle>)
    ->Name("BM_ReflectionFill")
    ->Args({8, SHADE_NONE})
    ->Args({8, 5 * 256})
    ->Args({40, 5 * 256});
BENCHMARK(BM_ReflectionFill<fill_reflection_rule>)
    ->Name("BM_ReflectionRule")
    ->Args({8, SHADE_NONE})
    ->Args({8, 5 * 256})
    ->Args({40, 5 * 256});

template <auto Fill>
void BM_GlassFill(benchmark::State& state) {
    set_up();
    const auto tris = triangles(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const Tri& t : tris)
            Fill(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], back_buffer, 16 << 16, 90 << 16,
                 200 << 16);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixel_count(tris));
}
BENCHMARK(BM_GlassFill<fill_glass_triangle>)->Name("BM_GlassFill")->Arg(8)->Arg(40);
BENCHMARK(BM_GlassFill<fill_glass_rule>)->Name("BM_GlassRule")->Arg(8)->Arg(40);

void BM_BlurComposite(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        blur_composite(picture, back_buffer);
        benchmark::ClobberMemory();
    }
    // One iteration counts as 320 * 200 = 64000 pixels.
    state.SetItemsProcessed(state.iterations() * SCREEN_WIDTH * SCREEN_HEIGHT);
}
BENCHMARK(BM_BlurComposite);

// One iteration is a whole build, reported as time with no item rate.
void BM_BuildShadeTables(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        build_shade_tables();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildShadeTables)->Unit(benchmark::kMicrosecond);

}  // namespace
