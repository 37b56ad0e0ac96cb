// The glass filler's rule: how any triangle is drawn, as plainly as it can be
// written. The build without SIMD and every SIMD target draw through
// glass_fast.cpp, which takes the triangles inside the window itself and
// hands every other one to this rule; the tests check each of those forms
// against it.
//
// The vertices are sorted by row: top t, middle m, bottom b. The long edge
// runs from t to b, the short ones from t to m and from m to b. Each row of
// the window from t.y + 1 to b.y - 1 is one span between the long edge and
// the short edge beside it, m's own row the span from the long edge to m
// (or, with a flat bottom, from m to b). A span is drawn from its left end up
// to, not including, its right end: each pixel p becomes
// translucency_table[p * 256 + level / 65536], the level stepping evenly
// from the left end's to the right end's.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/arith.h"
#include "core/divide.h"
#include "core/state.h"
#include "raster/edge.h"
#include "raster/glass.h"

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

// Pixels left .. right - 1 of one row, between the ends (x1, l1) and
// (x2, l2) in either order; the right end is not drawn.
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
    const int32_t level = wrap_add(l_left, wrap_mul(low32(int64_t{first} - left), step));
    blend_pixels(row + first, last - first + 1, level, step);
}

}  // namespace

void blend_pixels(uint8_t* p, int32_t count, int32_t level, int32_t step) {
    for (int32_t i = 0; i < count; ++i) {
        p[i] = translucency_table[p[i] * 256 + (static_cast<uint32_t>(level) >> 16)];
        level = wrap_add(level, step);
    }
}

void fill_glass_rule(int xa, int ya, int xb, int yb, int xc, int yc, uint8_t* target, int la,
                     int lb, int lc) {
    // Sort by row, keeping argument order among equal rows.
    Vertex t{xa, ya, la}, m{xb, yb, lb}, b{xc, yc, lc};
    if (m.y < t.y) std::swap(t, m);
    if (b.y < m.y) {
        std::swap(m, b);
        if (m.y < t.y) std::swap(t, m);
    }

    // The window's rows, inside the target's whatever the window.
    const int64_t window_top = std::max(clip_window.top, 0);
    const int64_t window_bottom = std::min(clip_window.bottom, IMAGE_HEIGHT - 1);
    if (window_top > window_bottom) return;
    auto row_at = [&](int64_t y) { return target + row_offset[static_cast<int>(y)]; };

    Edge long_edge(t, b);
    // Rows from.y + 1 .. to.y - 1 inside the window, between the long edge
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

}  // namespace kelva
