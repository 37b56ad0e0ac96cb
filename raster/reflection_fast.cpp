// The reflection filler's fast form, for the triangles that make up nearly
// every frame: those whose vertices all lie on the window's rows, in the
// target's columns and inside the texture ("tame"). It draws them as the
// rule (reflection_rule.cpp) does, with nothing clipped or clamped, each edge
// walked once, the spans drawn from the crossings of two known edges; every
// other triangle goes to the rule itself.
//
// What it buys, against the rule for every triangle, measured with
// scripts/bench-compare.sh (medians of 11 alternating rounds pinned to one
// core; AMD EPYC with AVX2, no AVX-512): forged data level 0 27.4 -> 18.1
// us, level 8 39.3 -> 31.7 us; the 11,840-triangle sphere of make
// bench-scale level 0 280 -> 185 us, level 8 386 -> 296 us.
//
// Compiled once per SIMD target (Highway; the per-target part is
// reflection_fast-inl.h), and without SIMD once as the plain fast form in
// namespace plain. Only targets with 512-bit vectors draw their spans a
// vector at a time (and with VBMI take their shade entries by byte
// permutes); the others' spans are the plain loop.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/arith.h"
#include "core/divide.h"
#include "core/simd_targets.h"
#include "core/state.h"
#include "raster/edge.h"

#if defined(KELVA_SIMD)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "raster/reflection_fast.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#endif

// Compiled once, whatever the targets: what every target's form shares.
#ifndef KELVA_RASTER_REFLECTION_SHARED
#define KELVA_RASTER_REFLECTION_SHARED
namespace kelva {

namespace {

// One edge walked down its rows from its top end, as scan_edge walks it:
// the 16.16 column and texture column packed as column * 2^32 + texture
// column, the 16.16 texture row alone, and their steps per row. Every value
// an edge of a tame triangle takes lies between its ends' values, so the
// texture column stays in 0..2^32 - 1 and one 64-bit addition of the packed
// step is exactly the two 32-bit ones. Kept in the filler's own variables, so
// the byte stores of the spans cannot alias them and they stay in registers.
struct EdgeWalk {
    int64_t xu, step_xu;
    int32_t v, step_v;

    int32_t x() const { return static_cast<int32_t>(xu >> 48); }
    int32_t u() const { return static_cast<int32_t>(static_cast<uint32_t>(xu) >> 16); }
    void next() {
        xu += step_xu;
        v += step_v;
    }
};

// The edge from its top end a down to b (ya < yb, both inside the tame
// ranges, so nothing wraps): row ya + 1 + j gets the start plus j steps. An
// edge one row tall never takes a step, so its divisions are left out.
[[gnu::always_inline]] inline EdgeWalk start_edge(int xa, int ya, int ua, int va, int xb, int yb,
                                                  int ub, int vb) {
    EdgeWalk e{(int64_t{xa} << 48) + (int64_t{ua} << 16), 0, va * 65536, 0};
    const int32_t dy = yb - ya;
    if (dy == 2) {
        // The differences are whole multiples of 65536, so halving them is
        // exact: the quotients without a division.
        e.step_xu = int64_t{(xb - xa) * 32768} * (int64_t{1} << 32) + (ub - ua) * 32768;
        e.step_v = (vb - va) * 32768;
    } else if (dy > 2) {
        e.step_xu = int64_t{small_quotient((xb - xa) * 65536, dy)} * (int64_t{1} << 32) +
                    small_quotient((ub - ua) * 65536, dy);
        e.step_v = small_quotient((vb - va) * 65536, dy);
    }
    return e;
}

// A triangle's vertex: target column and row, texture column and row.
struct Vertex {
    int x, y, u, v;
};

// Vertex kVertex of a, b, c, chosen at compile time.
template <int kVertex>
[[gnu::always_inline]] inline const Vertex& pick(const Vertex& a, const Vertex& b,
                                                 const Vertex& c) {
    if constexpr (kVertex == 0) return a;
    else if constexpr (kVertex == 1) return b;
    else return c;
}

// The largest of a, b and c taken as unsigned: negative values count as huge.
inline uint32_t max3(uint32_t a, uint32_t b, uint32_t c) { return std::max(std::max(a, b), c); }

constexpr std::array<uint8_t, 256> make_identity() {
    std::array<uint8_t, 256> colours{};
    for (int c = 0; c < 256; ++c) colours[c] = static_cast<uint8_t>(c);
    return colours;
}
constexpr std::array<uint8_t, 256> IDENTITY = make_identity();

// How the tame path colours a texel: as it stands, through a shade table
// by loads or gathers, or through a shade table whose entries its wide spans
// pick from registers by byte permutes (AVX-512 with VBMI).
enum class Shading { NONE, TABLE, PERMUTED_TABLE };

// Where the long edge (top to bottom vertex) lies against the short one on
// every row of a part of the triangle, where that is known beforehand.
enum class LongEdge { EITHER_SIDE, LEFT, RIGHT };

}  // namespace

int reflection_shade(int shade) {
    if (shade == SHADE_NONE || shade_tables == nullptr) return shade;
    return std::memcmp(reflection_table(shade), IDENTITY.data(), IDENTITY.size()) == 0 ? SHADE_NONE
                                                                                   : shade;
}

}  // namespace kelva
#endif  // KELVA_RASTER_REFLECTION_SHARED

#include "raster/reflection_fast-inl.h"

#if !defined(KELVA_SIMD) || HWY_ONCE
namespace kelva {

#if defined(KELVA_SIMD)
HWY_EXPORT(FillReflection);
HWY_EXPORT(FillReflectionPermuted);
HWY_EXPORT(ReflectionSpan);
HWY_EXPORT(ReflectionSpanPermuted);

namespace {

// Whether the processor takes the form with byte permutes: the widest target
// this build has for it is AVX3 (AVX-512), and it has VBMI too. Highway's own
// target for such processors, AVX3_DL, is left out of the build: in the
// Highway this is built with, its narrowing of 32-bit lanes to bytes
// (TruncateTo) gives wrong bytes.
bool shade_permutes() {
    const int64_t targets = hwy::SupportedTargets() & HWY_TARGETS;
    return (targets & -targets) == HWY_AVX3 && __builtin_cpu_supports("avx512vbmi");
}

// The filler of the widest target the processor runs, picked at start-up:
// one indirect jump a triangle.
const auto chosen_filler = best_target_entry(shade_permutes()
                                                 ? HWY_DISPATCH_TABLE(FillReflectionPermuted)
                                                 : HWY_DISPATCH_TABLE(FillReflection));

}  // namespace

void fill_reflection_triangle(int xa, int ya, int xb, int yb, int xc, int yc, int ua, int va,
                              int ub, int vb, int uc, int vc, const uint8_t* texture,
                              uint8_t* target, int shade) {
    chosen_filler(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc, vc, texture, target, shade);
}

std::vector<ReflectionTarget> reflection_targets() {
    std::vector<ReflectionTarget> targets = for_every_target([](const char* name, size_t index) {
        return ReflectionTarget{name, HWY_DISPATCH_TABLE(FillReflection)[index],
                                HWY_DISPATCH_TABLE(ReflectionSpan)[index]};
    });
    if (shade_permutes())
        targets.push_back({"AVX3 with VBMI",
                           best_target_entry(HWY_DISPATCH_TABLE(FillReflectionPermuted)),
                           best_target_entry(HWY_DISPATCH_TABLE(ReflectionSpanPermuted))});
    return targets;
}
#else
void fill_reflection_triangle(int xa, int ya, int xb, int yb, int xc, int yc, int ua, int va,
                              int ub, int vb, int uc, int vc, const uint8_t* texture,
                              uint8_t* target, int shade) {
    plain::FillReflection(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc, vc, texture, target, shade);
}

std::vector<ReflectionTarget> reflection_targets() {
    return {{"plain", plain::FillReflection, plain::ReflectionSpan}};
}
#endif

}  // namespace kelva
#endif  // !KELVA_SIMD || HWY_ONCE
