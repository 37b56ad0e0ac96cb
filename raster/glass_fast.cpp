// The glass filler's fast forms, for the triangles inside the window (every
// vertex on a row of the window and in a column of both the window and the
// target): no row or span needs clipping there. Every other triangle goes to
// the rule (glass_rule.cpp). Which form takes a triangle inside the window:
// - levels all in the table's columns and level sums that cannot wrap: the
//   stepping forms, every edge value a running 32.32 sum and every span
//   step one multiplication; those of at most two rows and of three rows
//   have forms of their own, since all their rows end at vertices;
// - any other: fill_tame_glass, the rule without its clipping and with each
//   edge's divisor's reciprocal looked up once.
//
// Compiled once per SIMD target (Highway; the per-target part, whose spans
// work out a vector of pixels' table indices at a time, is
// glass_fast-inl.h), and without SIMD once as the plain fast form in
// namespace plain, spans pixel by pixel.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/arith.h"
#include "core/divide.h"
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

// An edge of a triangle that fill_tame_glass takes: the same sums as the
// rule's edge, with the divisor's reciprocal looked up once for the edge
// rather than on every row. Its row count is 1..479 whenever a row is asked of it (a flat
// edge is never asked), so the reciprocal always applies.
class TameEdge {
public:
    TameEdge(const Vertex& from, const Vertex& to)
        : x0_(from.x), l0_(from.l), y0_(from.y), dx_(wrap_sub(to.x, from.x)),
          dl_(wrap_sub(to.l, from.l)) {
        const int32_t rows = wrap_sub(to.y, from.y);
        reciprocal_ = RECIPROCALS.reciprocal[rows];
        shift_ = RECIPROCALS.shift[rows];
    }
    void seek(int32_t y) {
        const int32_t multiplier = y - y0_ + 1;
        sum_x_ = wrap_mul(multiplier, dx_);
        sum_l_ = wrap_mul(multiplier, dl_);
    }
    void next() {
        sum_x_ = wrap_add(sum_x_, dx_);
        sum_l_ = wrap_add(sum_l_, dl_);
    }
    int32_t x() const { return wrap_add(x0_, divide(sum_x_)); }
    int32_t l() const { return wrap_add(l0_, divide(sum_l_)); }

private:
    // exact_div's multiplication, for this edge's divisor.
    int32_t divide(int32_t a) const {
        const uint32_t sign = static_cast<uint32_t>(a < 0) * 0xFFFFFFFFu;
        const uint32_t magnitude = (static_cast<uint32_t>(a) ^ sign) - sign;
        const uint32_t q = static_cast<uint32_t>((uint64_t{magnitude} * reciprocal_) >> shift_);
        return static_cast<int32_t>((q ^ sign) - sign);
    }

    int32_t x0_, l0_, y0_;
    int32_t dx_, dl_;
    uint64_t reciprocal_;
    int shift_;
    int32_t sum_x_ = 0, sum_l_ = 0;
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

// Pixels left .. right - 1 of one row, for a triangle that fill_tame_glass
// takes: the span lies inside the window's and the target's columns, so
// there is nothing to clip.
inline void tame_glass_span(uint8_t* row, int32_t x1, int32_t l1, int32_t x2, int32_t l2) {
    if (x1 == x2) return;
    int32_t left = x1, right = x2, l_left = l1, l_right = l2;
    if (x2 < x1) {
        left = x2;
        right = x1;
        l_left = l2;
        l_right = l1;
    }
    l_left = clamp32(l_left, 0, LIGHT_MAX);
    l_right = clamp32(l_right, 0, LIGHT_MAX);
    const int32_t width = right - left;
    blend_run(row + left, width, l_left, exact_div(wrap_sub(l_right, l_left), width));
}

// The filler for a triangle with every vertex on a row of the window and in
// a column of both the window and the target: every crossing lies between
// its edge's ends, so no row or span needs clipping. The rows are those of
// the general path, in the same order, with the same levels.
[[gnu::noinline]] void fill_tame_glass(Vertex t, Vertex m, Vertex b, uint8_t* target) {
    TameEdge long_edge(t, b);
    if (t.y + 1 <= m.y - 1) {
        TameEdge upper(t, m);
        long_edge.seek(t.y + 1);
        upper.seek(t.y + 1);
        for (int y = t.y + 1; y <= m.y - 1; ++y) {
            tame_glass_span(target + row_offset[y], long_edge.x(), long_edge.l(), upper.x(),
                            upper.l());
            long_edge.next();
            upper.next();
        }
    }
    if (t.y < m.y && m.y < b.y) {
        long_edge.seek(m.y);
        tame_glass_span(target + row_offset[m.y], long_edge.x(), long_edge.l(), m.x, m.l);
    } else if (m.y == b.y) {
        tame_glass_span(target + row_offset[m.y], m.x, m.l, b.x, b.l);
    }
    if (m.y + 1 <= b.y - 1) {
        TameEdge lower(m, b);
        long_edge.seek(m.y + 1);
        lower.seek(m.y + 1);
        for (int y = m.y + 1; y <= b.y - 1; ++y) {
            tame_glass_span(target + row_offset[y], long_edge.x(), long_edge.l(), lower.x(),
                            lower.l());
            long_edge.next();
            lower.next();
        }
    }
}

// ---- Stepping filler --------------------------------------------------
//
// For a tame triangle whose three levels lie in 0 .. LIGHT_MAX and whose
// level sums cannot wrap, fill_stepping_glass draws the same pixels as
// fill_tame_glass without a division per edge and row: every edge value is a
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
// kQ stay below 2^31 because the triangle's test keeps |k d| < 2^31; that
// same test is what fill_tame_glass needs for its sums k d not to wrap, so
// the two agree.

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

// levels * rows^2 at most this lets an edge step its level like its column:
// |d| <= levels, k <= n <= rows and e < n give k|d| e + n <= 2^32.
constexpr uint64_t SIMPLE_LEVELS_LIMIT = (uint64_t{1} << 32) - IMAGE_HEIGHT;

// An edge from `from` to `to` (at least two rows apart), from its second row
// on: column and level of row from.y + k - 1 for k = 2, 3, ... kSimple when
// its level may step by d M (SIMPLE_LEVELS_LIMIT), else it steps by
// Q 2^32 + R M.
template <bool kSimple>
struct EdgeStep {
    uint64_t x, x_step, l, l_step;

    EdgeStep(const Vertex& from, const Vertex& to) {
        const int32_t n = to.y - from.y;
        const uint64_t reciprocal = STEPS.rows32[n];
        const int32_t dx = to.x - from.x, dl = to.l - from.l;
        x_step = static_cast<uint64_t>(int64_t{dx}) * reciprocal;
        x = (uint64_t{static_cast<uint32_t>(from.x)} << 32) + (dx < 0 ? 0xFFFFFFFFu : 0u) +
            2 * x_step;
        if constexpr (kSimple) {
            l_step = static_cast<uint64_t>(int64_t{dl}) * reciprocal;
        } else {
            // |dl| = Qn + R, Q through ceil(2^64 / n): exact, as |dl| e < 2^41.
            const uint64_t sign = dl < 0 ? ~uint64_t{0} : 0;
            const uint64_t magnitude = (static_cast<uint64_t>(int64_t{dl}) ^ sign) - sign;
            const uint64_t q = static_cast<uint64_t>((Wide{magnitude} * STEPS.rows64[n]) >> 64);
            const uint64_t r = magnitude - q * static_cast<uint64_t>(n);
            l_step = (((q << 32) + r * reciprocal) ^ sign) - sign;
        }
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
