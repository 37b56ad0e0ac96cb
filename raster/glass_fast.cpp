// The glass filler's fast form, for the triangles inside the window (every
// vertex on a row of the window and in a column of both the window and the
// target) whose levels all lie in the table's columns and whose level sums
// cannot wrap: the stepping form, every edge value a running 32.32 sum and
// every span's step one multiplication, with nothing to clip. Triangles of
// at most two rows and of three rows, all of whose rows end at vertices,
// have forms of their own. Every other triangle goes to the rule
// (glass_rule.cpp).
//
// What each buys, measured with scripts/bench-compare.sh (medians of 11
// alternating rounds pinned to one core; AMD EPYC with AVX2, no AVX-512;
// the forged data / the 11,840-triangle sphere of make bench-scale):
// - the fast form as a whole, against the rule for every triangle: level 8
//   39.1 -> 31.3 us, level 16 30.1 -> 21.6 us on the forged data;
// - the stepping form, against the rule's edges without clipping: level 8
//   36.1 -> 31.3 us, level 16 26.4 -> 21.6 us on the forged data;
// - the two-row form: sphere level 8 352 -> 296 us, level 16 216 -> 153 us;
// - the three-row form: sphere level 8 306 -> 296 us, level 16 170 -> 153 us.
//
// Compiled once per SIMD target (Highway; the per-target part is
// glass_fast-inl.h), and without SIMD once as the plain fast form in
// namespace plain, spans pixel by pixel.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/arith.h"
#include "core/simd_targets.h"
#include "core/state.h"
#include "raster/edge.h"
#include "raster/glass.h"

#if defined(KELVA_SIMD)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "raster/glass_fast.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#endif

// Compiled once, whatever the targets: the tables, the edges, and the path
// of the triangles whose levels need the rule's care.
#ifndef KELVA_RASTER_GLASS_SHARED
#define KELVA_RASTER_GLASS_SHARED
namespace kelva {

namespace {

struct Vertex {
    int32_t x, y, l;
};

// `count` (>= 1) pixels from p through translucency_table, the level at
// pixel i being level + i * step. Every caller keeps each of those levels
// inside 0 .. LIGHT_MAX (both ends of a span are, and the levels between lie
// between them), so the column is the level's upper bits as unsigned.
[[gnu::always_inline]] inline void blend_run(uint8_t* p, int32_t count, int32_t level,
                                            int32_t step) {
    // The level at pixel i of the run is level + i * step exactly (the sums
    // wrap as 32-bit, so the order of the additions does not matter): four
    // pixels at a time from one running level.
    const uint8_t* table = translucency_table;
    uint32_t u = static_cast<uint32_t>(level);
    const uint32_t s = static_cast<uint32_t>(step);
    // Levels are below 2^24, so the pixel placed above one and the sum
    // shifted down gives pixel * 256 + column without a copy of the level.
    static_assert(LIGHT_MAX < (1 << 24));
    auto blend = [table](uint8_t* q, uint32_t l) {
        *q = table[((uint32_t{*q} << 24) + l) >> 16];
    };
    uint8_t* const end = p + count;
    for (; end - p >= 4; p += 4, u += 4 * s) {
        blend(p, u);
        blend(p + 1, u + s);
        blend(p + 2, u + 2 * s);
        blend(p + 3, u + 3 * s);
    }
    if (end - p >= 2) {
        blend(p, u);
        blend(p + 1, u + s);
        p += 2;
        u += 2 * s;
    }
    if (p < end) blend(p, u);
}

// ---- Stepping filler --------------------------------------------------
//
// For a triangle inside the window whose three levels lie in 0 .. LIGHT_MAX
// and whose level sums cannot wrap, fill_stepping_glass draws the same pixels
// as the rule without a division per edge and row: every edge value is a
// 32.32 fixed-point running sum whose integer part is the exact quotient.
//
// The rule behind the sums: for a row count n >= 2 take M = ceil(2^32 / n)
// = (2^32 + e) / n with 0 <= e < n. For the k-th row of an edge with
// difference d, write k|d| = qn + r (0 <= r < n); then
//   k|d| M / 2^32 = q + f,   f = (r + k|d| e / 2^32) / n.
// Whenever k|d| e + n <= 2^32, f lies in [0, 1 - 2^-32], so
//   d >= 0:  floor((v0 2^32 + k d M) / 2^32)              = v0 + q
//   d <  0:  floor((v0 2^32 + 2^32 - 1 + k d M) / 2^32)   = v0 - q
// which is v0 + trunc(k d / n), the value the edge has on that row. The sum
// is v0 2^32 + [d < 0](2^32 - 1) + k (d M): one addition of d M per row, and
// the value is its upper half (modulo 2^32, as the 32-bit wrap).
//
// Columns: |d| <= 639 and k, e < n <= 479, so k|d| e + n < 2^28.
// Levels: d = Qn + R with Q = trunc(d / n), R of d's sign and |R| < n, so
// trunc(k d / n) = kQ + trunc(k R / n), and the rule applies to R:
// k|R| e + n < n^3 + n < 2^27. The sum steps by Q 2^32 + R M. The values
// kQ stay below 2^31 because the triangle's test keeps |k d| < 2^31, which
// is also what keeps the rule's sums k d from wrapping, so the two agree.

__extension__ typedef unsigned __int128 Wide;

struct StepTables {
    uint64_t rows32[IMAGE_HEIGHT];  // ceil(2^32 / n), n = 1 .. 479
    uint64_t rows64[IMAGE_HEIGHT];  // ceil(2^64 / n), n = 2 .. 479
    uint64_t width34[IMAGE_WIDTH];  // floor(2^34 / w) + 1, w = 1 .. 639
};
constexpr StepTables make_step_tables() {
    StepTables t{};
    for (uint64_t n = 1; n < IMAGE_HEIGHT; ++n) {
        t.rows32[n] = ((uint64_t{1} << 32) + n - 1) / n;
        t.rows64[n] = n < 2 ? 0 : std::numeric_limits<uint64_t>::max() / n + 1;
    }
    for (uint64_t w = 1; w < IMAGE_WIDTH; ++w) t.width34[w] = (uint64_t{1} << 34) / w + 1;
    return t;
}
inline constexpr StepTables STEPS = make_step_tables();

// An edge from `from` to `to` (at least two rows apart), from its second row
// on: column and level of row from.y + k - 1 for k = 2, 3, ... Its column
// steps by d M, its level by Q 2^32 + R M.
struct EdgeStep {
    uint64_t x, x_step, l, l_step;

    EdgeStep(const Vertex& from, const Vertex& to) {
        const int32_t n = to.y - from.y;
        const uint64_t reciprocal = STEPS.rows32[n];
        const int32_t dx = to.x - from.x, dl = to.l - from.l;
        x_step = static_cast<uint64_t>(int64_t{dx}) * reciprocal;
        x = (uint64_t{static_cast<uint32_t>(from.x)} << 32) + (dx < 0 ? 0xFFFFFFFFu : 0u) +
            2 * x_step;
        // |dl| = Qn + R, Q through ceil(2^64 / n): exact, as |dl| e < 2^41.
        const uint64_t sign = dl < 0 ? ~uint64_t{0} : 0;
        const uint64_t magnitude = (static_cast<uint64_t>(int64_t{dl}) ^ sign) - sign;
        const uint64_t q = static_cast<uint64_t>((Wide{magnitude} * STEPS.rows64[n]) >> 64);
        const uint64_t r = magnitude - q * static_cast<uint64_t>(n);
        l_step = (((q << 32) + r * reciprocal) ^ sign) - sign;
        l = (uint64_t{static_cast<uint32_t>(from.l)} << 32) + (dl < 0 ? 0xFFFFFFFFu : 0u) +
            2 * l_step;
    }
    int32_t column() const { return static_cast<int32_t>(static_cast<uint32_t>(x >> 32)); }
    int32_t level() const { return static_cast<int32_t>(static_cast<uint32_t>(l >> 32)); }
    void next() {
        x += x_step;
        l += l_step;
    }
};

// Pixels left .. left + width - 1 of a stepping triangle's row: width
// 1 .. 639, both levels in 0 .. LIGHT_MAX. The step is trunc(a / width) for
// a = l_right - l_left, |a| < 2^24, by M = floor(2^34 / width) + 1 =
// (2^34 + e) / width with 0 < e <= width: a M / 2^34 = a / width + a e /
// (width 2^34), the excess below 1 / width in size (|a| e < 2^34) and above
// zero whenever a is not. Its floor is the quotient's floor for a >= 0; for
// a < 0 it is one below the truncated quotient, which adding one restores.
inline int32_t stepping_step(int32_t width, int32_t l_left, int32_t l_right) {
    const int32_t a = l_right - l_left;
    return static_cast<int32_t>((int64_t{a} * static_cast<int64_t>(STEPS.width34[width])) >> 34) +
           static_cast<int32_t>(static_cast<uint32_t>(a) >> 31);
}

}  // namespace

}  // namespace kelva
#endif  // KELVA_RASTER_GLASS_SHARED

#include "raster/glass_fast-inl.h"

#if !defined(KELVA_SIMD) || HWY_ONCE
namespace kelva {

#if defined(KELVA_SIMD)
HWY_EXPORT(FillGlass);
HWY_EXPORT(BlendSpan);

namespace {

// The filler of the widest target the processor runs, picked at start-up:
// one indirect jump a triangle instead of a look-up through Highway's call.
const auto chosen_filler = best_target_entry(HWY_DISPATCH_TABLE(FillGlass));

}  // namespace

void fill_glass_triangle(int xa, int ya, int xb, int yb, int xc, int yc, uint8_t* target, int la,
                         int lb, int lc) {
    chosen_filler(xa, ya, xb, yb, xc, yc, target, la, lb, lc);
}

std::vector<GlassTarget> glass_targets() {
    return for_every_target([](const char* name, size_t index) {
        return GlassTarget{name, HWY_DISPATCH_TABLE(FillGlass)[index],
                           HWY_DISPATCH_TABLE(BlendSpan)[index]};
    });
}
#else
void fill_glass_triangle(int xa, int ya, int xb, int yb, int xc, int yc, uint8_t* target, int la,
                         int lb, int lc) {
    plain::FillGlass(xa, ya, xb, yb, xc, yc, target, la, lb, lc);
}

std::vector<GlassTarget> glass_targets() { return {{"plain", plain::FillGlass, plain::BlendSpan}}; }
#endif

}  // namespace kelva
#endif  // !KELVA_SIMD || HWY_ONCE
