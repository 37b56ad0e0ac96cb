// The translucent glass filler: each covered pixel is replaced through
// translucency_table by a light level interpolated across the triangle.
#include "raster/glass.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/arith.h"
#include "core/divide.h"
#include "core/state.h"
#include "raster/edge.h"

namespace kelva {

namespace {

constexpr int32_t TARGET_LAST_COLUMN = 639;
// Highest light level whose integer part is still a table column (255.99...).
constexpr int32_t LIGHT_MAX = (255 << 16) | 0xFFFF;

struct Vertex {
    int32_t x, y, l;
};

int32_t low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

int32_t clamp32(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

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

// `count` pixels from p through translucency_table, the level at pixel i
// being level + i * step.
inline void blend_run(uint8_t* p, int32_t count, int32_t level, int32_t step) {
    // The level at pixel i of the run is level + i * step exactly (the sums
    // wrap as 32-bit, so the order of the additions does not matter): four
    // pixels at a time from one running level.
    const uint8_t* table = translucency_table;
    const int32_t step2 = wrap_add(step, step), step3 = wrap_add(step2, step),
                  step4 = wrap_add(step2, step2);
    for (; count >= 4; count -= 4, p += 4) {
        const int32_t l1 = wrap_add(level, step), l2 = wrap_add(level, step2),
                      l3 = wrap_add(level, step3);
        p[0] = table[(p[0] << 8) + (level >> 16)];
        p[1] = table[(p[1] << 8) + (l1 >> 16)];
        p[2] = table[(p[2] << 8) + (l2 >> 16)];
        p[3] = table[(p[3] << 8) + (l3 >> 16)];
        level = wrap_add(level, step4);
    }
    for (; count > 0; --count, ++p) {
        *p = table[(*p << 8) + (level >> 16)];
        level = wrap_add(level, step);
    }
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
void fill_tame_glass(const Vertex& t, const Vertex& m, const Vertex& b, uint8_t* target) {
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

}  // namespace

void fill_glass_triangle(int xa, int ya, int xb, int yb, int xc, int yc, uint8_t* target, int la,
                         int lb, int lc) {
    // Sort by row, keeping argument order among equal rows.
    Vertex t{xa, ya, la}, m{xb, yb, lb}, b{xc, yc, lc};
    if (m.y < t.y) std::swap(t, m);
    if (b.y < m.y) {
        std::swap(m, b);
        if (m.y < t.y) std::swap(t, m);
    }

    // Rows above the window are skipped and the first row below it ends the
    // triangle; rows outside the target are never touched whatever the window.
    const int64_t window_top = std::max<int64_t>(clip_window.top, 0);
    const int64_t window_bottom = std::min<int64_t>(clip_window.bottom, IMAGE_HEIGHT - 1);
    if (window_top > window_bottom) return;
    const int64_t column_low = std::max<int64_t>(clip_window.left, 0);
    const int64_t column_high = std::min<int64_t>(clip_window.right, TARGET_LAST_COLUMN);
    auto within = [](int32_t v, int64_t low, int64_t high) { return v >= low && v <= high; };
    if (within(t.y, window_top, window_bottom) && within(b.y, window_top, window_bottom) &&
        within(t.x, column_low, column_high) && within(m.x, column_low, column_high) &&
        within(b.x, column_low, column_high)) {
        fill_tame_glass(t, m, b, target);
        return;
    }
    auto row_at = [&](int64_t y) { return target + row_offset[static_cast<int>(y)]; };

    Edge long_edge(t, b);

    // Upper rows, between the long edge and the upper short edge.
    {
        Edge upper(t, m);
        const int64_t first = std::max<int64_t>(int64_t{t.y} + 1, window_top);
        const int64_t last = std::min<int64_t>(int64_t{m.y} - 1, window_bottom);
        if (first <= last) {
            long_edge.seek(first);
            upper.seek(first);
            for (int64_t y = first; y <= last; ++y) {
                glass_span(row_at(y), long_edge.x(), long_edge.l(), upper.x(), upper.l());
                long_edge.next();
                upper.next();
            }
        }
    }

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
    {
        Edge lower(m, b);
        const int64_t first = std::max<int64_t>(int64_t{m.y} + 1, window_top);
        const int64_t last = std::min<int64_t>(int64_t{b.y} - 1, window_bottom);
        if (first <= last) {
            long_edge.seek(first);
            lower.seek(first);
            for (int64_t y = first; y <= last; ++y) {
                glass_span(row_at(y), long_edge.x(), long_edge.l(), lower.x(), lower.l());
                long_edge.next();
                lower.next();
            }
        }
    }
}

}  // namespace kelva
