// The translucent glass filler: each covered pixel is replaced through
// translucency_table by a light level interpolated across the triangle.
//
// The common triangles' paths are compiled once per SIMD target where the
// build has SIMD (KELVA_SIMD, Highway), so that their spans can work out many
// pixels' table indices at a time; the processor's widest target is chosen
// once, and each triangle goes straight to it. Without SIMD they are compiled
// once, pixel by pixel.
#include "raster/glass.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/arith.h"
#include "core/divide.h"
#include "core/simd_targets.h"
#include "core/state.h"
#include "raster/edge.h"

#if defined(KELVA_SIMD)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "raster/glass_fast.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#endif

// Everything up to the per-target part is compiled once, whatever the
// targets: the tables, the edges, and the paths of the rare triangles.
#ifndef KELVA_RASTER_GLASS_SHARED
#define KELVA_RASTER_GLASS_SHARED
namespace kelva {

namespace {


struct Vertex {
    int32_t x, y, l;
};

// One edge from `from` to `to`: on row y its column is
// from.x + ((y - from.y + 1) * (to.x - from.x)) / (to.y - from.y), and its
// light likewise. The products are running sums that wrap as 32-bit.
class Edge {
public:
    Edge(const Vertex& from, const Vertex& to)
        : x0_(from.x), l0_(from.l), y0_(from.y), dx_(wrap_sub(to.x, from.x)),
          dl_(wrap_sub(to.l, from.l)), rows_(wrap_sub(to.y, from.y)) {}

    // Sets the sums for row y directly; equal to stepping there row by row.
    void seek(int64_t y) {
        const int32_t multiplier = low32(y - y0_ + 1);
        sum_x_ = wrap_mul(multiplier, dx_);
        sum_l_ = wrap_mul(multiplier, dl_);
    }
    void next() {
        sum_x_ = wrap_add(sum_x_, dx_);
        sum_l_ = wrap_add(sum_l_, dl_);
    }
    int32_t x() const { return wrap_add(x0_, exact_div(sum_x_, rows_)); }
    int32_t l() const { return wrap_add(l0_, exact_div(sum_l_, rows_)); }

private:
    int32_t x0_, l0_;
    int64_t y0_;
    int32_t dx_, dl_, rows_;
    int32_t sum_x_ = 0, sum_l_ = 0;
};

// An edge of a triangle that fill_tame_glass takes: the same sums as Edge,
// with the divisor's reciprocal looked up once for the edge rather than on
// every row. Its row count is 1..479 whenever a row is asked of it (a flat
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

// Pixels left .. right - 1 of one row; the right end is not drawn.
void glass_span(uint8_t* row, int32_t x1, int32_t l1, int32_t x2, int32_t l2) {
    if (x1 == x2) return;
    int32_t left = x1, right = x2, l_left = l1, l_right = l2;
    if (x2 < x1) {
        left = x2;
        right = x1;
        l_left = l2;
        l_right = l1;
    }
    if (left > clip_window.right || right < clip_window.left) return;

    // End levels outside the table's columns are pulled to its edge. Every
    // level of the span lies between the two ends, so every look-up stays
    // inside; levels already inside are unchanged.
    l_left = clamp32(l_left, 0, LIGHT_MAX);
    l_right = clamp32(l_right, 0, LIGHT_MAX);

    // A span too wide for a 32-bit width (only from absurd vertices) gets a
    // flat light instead of a step from a wrapped divisor.
    const int64_t width = int64_t{right} - left;
    const int32_t step = width > std::numeric_limits<int32_t>::max()
                             ? 0
                             : exact_div(wrap_sub(l_right, l_left), low32(width));

    // Keep the span inside the 640-pixel target row. Clipping on the left
    // advances the level by the skipped pixels' steps, so the pixels that
    // remain get the same levels as in the whole span.
    const int32_t first = std::max<int32_t>(left, 0);
    const int32_t last = std::min<int32_t>(right - 1, TARGET_LAST_COLUMN);
    if (first > last) return;
    int32_t level = wrap_add(l_left, wrap_mul(low32(int64_t{first} - left), step));

    blend_run(row + first, last - first + 1, level, step);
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
// The filler for any other triangle: rows clipped to the window and the
// target, spans to the target's columns, every quotient worked out in full.
// Out of line, so that its 64-bit bounds do not crowd the registers of the
// common paths in fill_glass_triangle.
[[gnu::noinline]] void fill_clipped_glass(Vertex t, Vertex m, Vertex b, uint8_t* target,
                                          int64_t window_top, int64_t window_bottom) {
    auto row_at = [&](int64_t y) { return target + row_offset[static_cast<int>(y)]; };

    Edge long_edge(t, b);
    // Rows from_y + 1 .. to_y - 1 inside the window, between the long edge
    // and the short edge from `from` to `to`.
    auto band = [&](const Vertex& from, const Vertex& to) {
        Edge short_edge(from, to);
        const int64_t first = std::max<int64_t>(int64_t{from.y} + 1, window_top);
        const int64_t last = std::min<int64_t>(int64_t{to.y} - 1, window_bottom);
        if (first > last) return;
        long_edge.seek(first);
        short_edge.seek(first);
        for (int64_t y = first; y <= last; ++y) {
            glass_span(row_at(y), long_edge.x(), long_edge.l(), short_edge.x(), short_edge.l());
            long_edge.next();
            short_edge.next();
        }
    };

    // Upper rows, between the long edge and the upper short edge.
    band(t, m);

    // The middle vertex's row.
    if (m.y >= window_top && m.y <= window_bottom) {
        if (t.y < m.y && m.y < b.y) {
            long_edge.seek(m.y);
            glass_span(row_at(m.y), long_edge.x(), long_edge.l(), m.x, m.l);
        } else if (m.y == b.y) {
            // Flat bottom (or all three on one row): the bottom edge itself.
            glass_span(row_at(m.y), m.x, m.l, b.x, b.l);
        }
        // Flat top: nothing on this row.
    }

    // Lower rows, between the long edge and the lower short edge.
    band(m, b);
}

}  // namespace

}  // namespace kelva
#endif  // KELVA_RASTER_GLASS_SHARED

// From here to HWY_ONCE: once per SIMD target (or once, plainly, without
// SIMD).
#undef KELVA_GLASS_SIMD
#if defined(KELVA_SIMD) && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
#define KELVA_GLASS_SIMD 1
#else
#define KELVA_GLASS_SIMD 0
#endif

#if defined(KELVA_SIMD)
#include "raster/byte_gather-inl.h"
HWY_BEFORE_NAMESPACE();
namespace kelva {
namespace HWY_NAMESPACE {
#else
namespace kelva {
namespace plain {
#endif

namespace {

#if KELVA_GLASS_SIMD
namespace hn = hwy::HWY_NAMESPACE;

// blend_wide's vectors: 16 pixels where the processor has 512-bit vectors,
// else 8 (4 on SSE4). It reads whole vectors: a span that ends (its first
// column after it) past WIDE_SPAN_END would read past the row.
#if HWY_TARGET <= HWY_AVX3
constexpr int32_t WIDE_LANES = 16;
#else
constexpr int32_t WIDE_LANES = 8;
#endif
constexpr int32_t WIDE_SPAN_END = IMAGE_WIDTH - WIDE_LANES + 1;

// blend_run a vector of pixels at a time, row[left] on: each lane's table
// index (pixel * 256 + column) worked out at once, then each pixel replaced
// through its index. The levels are blend_run's, level + i * step, exact in
// 32-bit lanes. A vector's pixels are all read before any of them is
// written, and each pixel's new value depends on itself only, so this is the
// plain loop's result. The last vector (the span's last 1 .. LANES pixels)
// goes without a branch on its length: the pixels after the span are read
// with it (they lie in the row, see WIDE_SPAN_END) and are left as they were.
// Even at a few pixels this is quicker than blend_run, whose branches on the
// length mispredict.
//
// From AVX2 on, one gather reads a vector's entries (BytesAt); on SSE4 the
// indices go through a small array to scalar loads. With AVX-512 the last
// vector goes through a masked store, which writes none of the pixels after
// the span (a little quicker); without it, the new pixels and the old ones
// after the span go back together in one store.
[[gnu::noinline]] void blend_wide(uint8_t* row, int32_t left, int32_t count, int32_t level,
                                  int32_t step) {
    const hn::CappedTag<uint32_t, WIDE_LANES> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    constexpr int32_t LANES = static_cast<int32_t>(hn::MaxLanes(d));
    static_assert(LANES == 4 || LANES == 8 || LANES == 16);
    constexpr int LANES_LOG2 = LANES == 16 ? 4 : LANES == 8 ? 3 : 2;
    const uint8_t* const table = translucency_table;

    const auto steps = hn::Set(d, static_cast<uint32_t>(step));
    auto levels = hn::Add(hn::Set(d, static_cast<uint32_t>(level)), hn::Mul(hn::Iota(d, 0), steps));
    const auto vector_step = hn::ShiftLeft<LANES_LOG2>(steps);
    // The level lies below 2^24, so the pixel placed above it and the sum
    // shifted down is pixel * 256 + column, 0 .. TABLE_BYTES - 1.
    auto indices = [&](const uint8_t* q) {
        const auto pixels = hn::PromoteTo(d, hn::LoadU(d8, q));
        const auto index = hn::ShiftRight<16>(hn::Add(hn::ShiftLeft<24>(pixels), levels));
        levels = hn::Add(levels, vector_step);
        return index;
    };

    uint8_t* p = row + left;
#if HWY_TARGET <= HWY_AVX2
    auto blended = [&](const uint8_t* q) {
        return hn::TruncateTo(d8, BytesAt(d, table, indices(q), TABLE_BYTES - 4));
    };
    for (; count > LANES; count -= LANES, p += LANES) hn::StoreU(blended(p), d8, p);
    const auto last = hn::FirstN(d8, static_cast<size_t>(count));
#if HWY_TARGET <= HWY_AVX3
    hn::BlendedStore(blended(p), last, d8, p);
#else
    const auto old = hn::LoadU(d8, p);
    hn::StoreU(hn::IfThenElse(last, blended(p), old), d8, p);
#endif
#else
    uint32_t index[LANES];
    for (; count > LANES; count -= LANES, p += LANES) {
        hn::StoreU(indices(p), d, index);
#pragma GCC unroll 8
        for (int32_t i = 0; i < LANES; ++i) p[i] = table[index[i]];
    }
    const auto old = hn::LoadU(d8, p);
    hn::StoreU(indices(p), d, index);
    alignas(8) uint8_t fresh[LANES];
#pragma GCC unroll 8
    for (int32_t i = 0; i < LANES; ++i) fresh[i] = table[index[i]];
    hn::StoreU(hn::IfThenElse(hn::FirstN(d8, static_cast<size_t>(count)), hn::LoadU(d8, fresh), old),
               d8, p);
#endif
}
#endif  // KELVA_GLASS_SIMD

#if KELVA_GLASS_SIMD
// blend_run for the spans too near the row's end for blend_wide (only where
// the window reaches there), kept out of the callers' way.
[[gnu::noinline]] void blend_at_row_end(uint8_t* p, int32_t count, int32_t level, int32_t step) {
    blend_run(p, count, level, step);
}
#endif

// `count` (>= 1) pixels from row[left] on, as blend_run: the span lies in the
// target's row.
[[gnu::always_inline]] inline void blend_span(uint8_t* row, int32_t left, int32_t count,
                                             int32_t level, int32_t step) {
#if KELVA_GLASS_SIMD
    if (left + count <= WIDE_SPAN_END)
        blend_wide(row, left, count, level, step);
    else
        blend_at_row_end(row + left, count, level, step);
#else
    blend_run(row + left, count, level, step);
#endif
}

inline void stepping_span(uint8_t* row, int32_t left, int32_t width, int32_t l_left,
                          int32_t l_right) {
    blend_span(row, left, width, l_left, stepping_step(width, l_left, l_right));
}

// A row of a stepping triangle from one end to the other, in either order.
[[gnu::always_inline]] inline void stepping_ends(uint8_t* row, int32_t x1, int32_t l1, int32_t x2,
                                                 int32_t l2) {
    if (x1 < x2)
        stepping_span(row, x1, x2 - x1, l1, l2);
    else if (x2 < x1)
        stepping_span(row, x2, x1 - x2, l2, l1);
}

// A row between two edges of a stepping triangle, x1 on the left. The two
// never cross (see fill_stepping_glass), so a row is empty or drawn from x1.
inline void stepping_row(uint8_t* row, int32_t x1, int32_t l1, int32_t x2, int32_t l2) {
    const int32_t width = x2 - x1;
    if (width > 0) stepping_span(row, x1, width, l1, l2);
}

// Rows y .. last between the long edge and a short one, the long edge on the
// left when kLongLeft.
template <bool kLongLeft, bool kSimple>
inline void stepping_rows(uint8_t* target, int32_t y, int32_t last, EdgeStep<kSimple>& long_edge,
                          EdgeStep<kSimple> short_edge) {
    EdgeStep<kSimple> edge = long_edge;
    for (; y <= last; ++y) {
        uint8_t* row = target + row_offset[y];
        if constexpr (kLongLeft)
            stepping_row(row, edge.column(), edge.level(), short_edge.column(), short_edge.level());
        else
            stepping_row(row, short_edge.column(), short_edge.level(), edge.column(), edge.level());
        edge.next();
        short_edge.next();
    }
    long_edge = edge;
}

// kLongLeft when the middle vertex lies right of the long edge or on it. The
// long edge then never lies right of a short one on any row (and on the other
// side never left of it), so no row needs the two ends sorted:
// - upper rows: both edges round k d / n towards t.x, with the same k, and
//   truncation keeps the order of the exact values;
// - lower rows: the long edge rounds towards t.x, the short one towards m.x.
//   A crossing would need the right one rounded down and the left one up,
//   that is the right edge heading right to b and the left edge heading left
//   to b; but then, both ending at b, the right one lies left of b.x and the
//   left one right of it. With m on the long edge both run the same way and
//   round alike, so every span is empty.
// The middle vertex's row compares the long edge one row on with m, so it
// is sorted there.
//
// An edge's value on its last row (k = n) is its lower vertex's, so those
// rows need no stepping: the upper edge ends at m on row m.y - 1, the long
// edge at b on row b.y - 1, and the lower edge too, which leaves that row of
// the lower part empty. (Triangles of at most two rows, whose rows all end
// at vertices, go to fill_small_glass, and those of three to
// fill_three_row_glass; here b.y - t.y >= 4.)
template <bool kLongLeft, bool kSimple>
void fill_stepping_glass(const Vertex& t, const Vertex& m, const Vertex& b, uint8_t* target) {
    // A row between the long edge (x1, l1) and a short one (x2, l2).
    auto row = [target](int32_t y, int32_t x1, int32_t l1, int32_t x2, int32_t l2) {
        if constexpr (kLongLeft)
            stepping_row(target + row_offset[y], x1, l1, x2, l2);
        else
            stepping_row(target + row_offset[y], x2, l2, x1, l1);
    };
    // The long edge on rows t.y + 1 .. b.y - 2.
    EdgeStep<kSimple> long_edge(t, b);
    if (m.y - t.y >= 2) {
        if (m.y - t.y >= 3)
            stepping_rows<kLongLeft>(target, t.y + 1, m.y - 2, long_edge, EdgeStep<kSimple>(t, m));
        if (m.y == b.y) {
            row(m.y - 1, b.x, b.l, m.x, m.l);
        } else {
            row(m.y - 1, long_edge.column(), long_edge.level(), m.x, m.l);
            long_edge.next();
        }
    }
    if (m.y == b.y) {
        stepping_ends(target + row_offset[m.y], m.x, m.l, b.x, b.l);
        return;
    }
    if (t.y < m.y) {
        if (m.y == b.y - 1) {
            stepping_ends(target + row_offset[m.y], b.x, b.l, m.x, m.l);
        } else {
            stepping_ends(target + row_offset[m.y], long_edge.column(), long_edge.level(), m.x,
                          m.l);
            long_edge.next();
        }
    }
    if (b.y - m.y >= 3)
        stepping_rows<kLongLeft>(target, m.y + 1, b.y - 2, long_edge, EdgeStep<kSimple>(m, b));
}

// A stepping triangle of at most two rows (b.y - t.y <= 2): every row it
// draws ends at vertices, as the last row of each of its edges does.
void fill_small_glass(const Vertex& t, const Vertex& m, const Vertex& b, uint8_t* target) {
    if (m.y == b.y) {
        // Flat bottom: row m.y runs between m and b; on two rows the row above
        // meets b on the long edge and m on the upper one, the same span.
        if (m.x == b.x) return;
        const bool m_left = m.x < b.x;
        const int32_t left = m_left ? m.x : b.x, width = m_left ? b.x - m.x : m.x - b.x;
        const int32_t l_left = m_left ? m.l : b.l, l_right = m_left ? b.l : m.l;
        const int32_t step = stepping_step(width, l_left, l_right);
        if (b.y - t.y == 2) blend_span(target + row_offset[t.y + 1], left, width, l_left, step);
        blend_span(target + row_offset[m.y], left, width, l_left, step);
    } else if (t.y < m.y && b.y - t.y == 2) {
        // The middle row meets b on the long edge. (A flat top draws nothing.)
        stepping_ends(target + row_offset[m.y], b.x, b.l, m.x, m.l);
    }
}

// A stepping triangle of three rows (b.y - t.y == 3). Each edge's value on
// its last row is its lower vertex's; the only other value a row needs is an
// edge of three rows on its second row (k = 2): from + trunc(2 d / 3).
void fill_three_row_glass(const Vertex& t, const Vertex& m, const Vertex& b, uint8_t* target) {
    auto second_x = [](const Vertex& from, const Vertex& to) {
        return from.x + 2 * (to.x - from.x) / 3;
    };
    auto second_l = [](const Vertex& from, const Vertex& to) {
        return from.l + 2 * (to.l - from.l) / 3;
    };
    uint8_t* const row = target + row_offset[t.y + 1];
    const int32_t long_x = second_x(t, b), long_l = second_l(t, b);
    switch (m.y - t.y) {
        case 0:  // flat top: the long and the lower edge on row t.y + 1 only
            stepping_ends(row, long_x, long_l, second_x(m, b), second_l(m, b));
            return;
        case 1:  // m's own row
            stepping_ends(row, long_x, long_l, m.x, m.l);
            return;
        case 2:  // the upper edge ends at m on row t.y + 1; m's row meets b
            stepping_ends(row, long_x, long_l, m.x, m.l);
            stepping_ends(target + row_offset[m.y], b.x, b.l, m.x, m.l);
            return;
        default:  // flat bottom
            stepping_ends(row, long_x, long_l, second_x(t, m), second_l(t, m));
            stepping_ends(target + row_offset[t.y + 2], b.x, b.l, m.x, m.l);
            stepping_ends(target + row_offset[m.y], m.x, m.l, b.x, b.l);
            return;
    }
}

}  // namespace

// The filler on this target; fill_glass_triangle's arguments.
void FillGlass(int xa, int ya, int xb, int yb, int xc, int yc, uint8_t* target, int la, int lb,
               int lc) {
    // Sort by row, keeping argument order among equal rows.
    Vertex t{xa, ya, la}, m{xb, yb, lb}, b{xc, yc, lc};
    if (m.y < t.y) std::swap(t, m);
    if (b.y < m.y) {
        std::swap(m, b);
        if (m.y < t.y) std::swap(t, m);
    }

    // Rows above the window are skipped and the first row below it ends the
    // triangle; rows outside the target are never touched whatever the window.
    const int32_t window_top = std::max(clip_window.top, 0);
    const int32_t window_bottom = std::min(clip_window.bottom, IMAGE_HEIGHT - 1);
    const int32_t column_low = std::max(clip_window.left, 0);
    const int32_t column_high = std::min(clip_window.right, TARGET_LAST_COLUMN);
    auto within = [&](int32_t x) { return x >= column_low && x <= column_high; };
    // t.y and b.y bound every row, and the window's rows lie in the target's.
    if (t.y >= window_top && b.y <= window_bottom && within(t.x) && within(m.x) && within(b.x)) {
        // Levels in the table's columns, and no level sum k * d wrapping:
        // |d| is at most the largest level, itself at most their bitwise or,
        // and k at most the triangle's rows. Up to 15 rows, levels below 2^24
        // meet both that and SIMPLE_LEVELS_LIMIT.
        const uint32_t levels = static_cast<uint32_t>(t.l | m.l | b.l);
        const uint64_t rows = static_cast<uint32_t>(b.y - t.y);
        if (levels <= static_cast<uint32_t>(LIGHT_MAX)) {
            if (rows <= 2) {
                fill_small_glass(t, m, b, target);
                return;
            }
            if (rows == 3) {
                fill_three_row_glass(t, m, b, target);
                return;
            }
            // m right of the long edge (or on it) puts the long edge on the left.
            const bool long_left = (m.x - t.x) * (b.y - t.y) - (m.y - t.y) * (b.x - t.x) >= 0;
            static_assert(uint64_t{LIGHT_MAX} * 15 * 15 <= SIMPLE_LEVELS_LIMIT);
            if (rows <= 15 || levels * rows * rows <= SIMPLE_LEVELS_LIMIT) {
                if (long_left)
                    fill_stepping_glass<true, true>(t, m, b, target);
                else
                    fill_stepping_glass<false, true>(t, m, b, target);
                return;
            }
            if (levels * rows <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
                if (long_left)
                    fill_stepping_glass<true, false>(t, m, b, target);
                else
                    fill_stepping_glass<false, false>(t, m, b, target);
                return;
            }
        }
        fill_tame_glass(t, m, b, target);
        return;
    }
    if (window_top > window_bottom) return;
    fill_clipped_glass(t, m, b, target, window_top, window_bottom);
}

// blend_span on this target, for tests.
void BlendSpan(uint8_t* row, int32_t left, int32_t count, int32_t level, int32_t step) {
    blend_span(row, left, count, level, step);
}

}  // namespace HWY_NAMESPACE (or plain)
}  // namespace kelva
#if defined(KELVA_SIMD)
HWY_AFTER_NAMESPACE();
#endif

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
