// The glass filler's fast forms for one SIMD target (or, without SIMD, the
// plain ones): included from glass_fast.cpp once per target, after the part
// all targets share.
#if defined(KELVA_RASTER_GLASS_FAST_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KELVA_RASTER_GLASS_FAST_INL_H_
#undef KELVA_RASTER_GLASS_FAST_INL_H_
#else
#define KELVA_RASTER_GLASS_FAST_INL_H_
#endif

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

// blend_vectors's vectors: 16 pixels where the processor has 512-bit vectors,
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
// With AVX-512 one gather reads a vector's entries (BytesAt) and the last
// vector goes through a masked store, which writes none of the pixels after
// the span. Elsewhere the indices go through a small array to scalar loads,
// and the new pixels and the old ones after the span go back together in one
// store: on this build's AVX2 machine (AMD EPYC) a gather there was no
// quicker (bench-compare, forged data: level 8 31.2 us by gathers, 31.6 by
// loads; level 16 22.0 and 21.9).
//
// Against blend_run for every span (the same machine, 21 rounds): by SSE4's
// vectors level 8 31.5 -> 29.9 us, level 16 22.0 -> 20.6 us; AVX2's gathers
// gained nothing over blend_run (30.3 against 30.1 us).
[[gnu::noinline]] void blend_vectors(uint8_t* row, int32_t left, int32_t count, int32_t level,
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
#if HWY_TARGET <= HWY_AVX3
    auto blended = [&](const uint8_t* q) {
        return hn::TruncateTo(d8, BytesAt(d, table, indices(q), TABLE_BYTES - 4));
    };
    for (; count > LANES; count -= LANES, p += LANES) hn::StoreU(blended(p), d8, p);
    hn::BlendedStore(blended(p), hn::FirstN(d8, static_cast<size_t>(count)), d8, p);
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
// blend_run for the spans too near the row's end for blend_vectors (only where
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
        blend_vectors(row, left, count, level, step);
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
template <bool kLongLeft>
inline void stepping_rows(uint8_t* target, int32_t y, int32_t last, EdgeStep& long_edge,
                          EdgeStep short_edge) {
    EdgeStep edge = long_edge;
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
template <bool kLongLeft>
void fill_stepping_glass(const Vertex& t, const Vertex& m, const Vertex& b, uint8_t* target) {
    // A row between the long edge (x1, l1) and a short one (x2, l2).
    auto row = [target](int32_t y, int32_t x1, int32_t l1, int32_t x2, int32_t l2) {
        if constexpr (kLongLeft)
            stepping_row(target + row_offset[y], x1, l1, x2, l2);
        else
            stepping_row(target + row_offset[y], x2, l2, x1, l1);
    };
    // The long edge on rows t.y + 1 .. b.y - 2.
    EdgeStep long_edge(t, b);
    if (m.y - t.y >= 2) {
        if (m.y - t.y >= 3)
            stepping_rows<kLongLeft>(target, t.y + 1, m.y - 2, long_edge, EdgeStep(t, m));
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
        stepping_rows<kLongLeft>(target, m.y + 1, b.y - 2, long_edge, EdgeStep(m, b));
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
        // and k at most the triangle's rows.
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
            if (levels * rows <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
                if (long_left)
                    fill_stepping_glass<true>(t, m, b, target);
                else
                    fill_stepping_glass<false>(t, m, b, target);
                return;
            }
        }
    }
    fill_glass_rule(xa, ya, xb, yb, xc, yc, target, la, lb, lc);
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


#endif  // per-target include guard
