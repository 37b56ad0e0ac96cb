// The edge scanner: one triangle edge's crossings of the window's rows, with
// their texture coordinates, into edge_table.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/arith.h"
#include "raster/edge.h"

namespace kelva {

void scan_edge(int xa, int ya, int xb, int yb, int ua, int va, int ub, int vb) {
    if (ya == yb) return;  // horizontal edges cross no row
    if (ya > yb) {
        std::swap(xa, xb);
        std::swap(ya, yb);
        std::swap(ua, ub);
        std::swap(va, vb);
    }
    // a is now the top end, b the bottom end.
    // Row ya + j gets the values after j - 1 steps. Rows above the window are
    // stepped over in one go: the running sums wrap as 32-bit, so start plus
    // n steps equals n single additions.
    const int64_t first_row = std::max<int64_t>(int64_t{ya} + 1, window_first_row());
    const int64_t last_row = std::min<int64_t>(yb, window_last_row());
    if (first_row > last_row) return;
    const int32_t skipped = low32(first_row - (int64_t{ya} + 1));

    // An edge that crosses one row from its start (every edge one row tall)
    // uses no step, so its three divisions are left out.
    int32_t step_x = 0, step_u = 0, step_v = 0;
    if (skipped != 0 || last_row != first_row) {
        const int32_t dy = wrap_sub(yb, ya);
        step_x = wrap_div(wrap_mul(wrap_sub(xb, xa), 65536), dy);
        step_u = wrap_div(wrap_mul(wrap_sub(ub, ua), 65536), dy);
        step_v = wrap_div(wrap_mul(wrap_sub(vb, va), 65536), dy);
    }
    int32_t x = wrap_add(wrap_mul(xa, 65536), wrap_mul(skipped, step_x));
    int32_t u = wrap_add(wrap_mul(ua, 65536), wrap_mul(skipped, step_u));
    int32_t v = wrap_add(wrap_mul(va, 65536), wrap_mul(skipped, step_v));

    for (int y = static_cast<int>(first_row); y <= static_cast<int>(last_row); ++y) {
        if (edge_table.first_x[y] == EDGE_EMPTY) {
            edge_table.first_x[y] = x >> 16;
            edge_table.first_u[y] = u >> 16;
            edge_table.first_v[y] = v >> 16;
        } else {
            edge_table.second_x[y] = x >> 16;
            edge_table.second_u[y] = u >> 16;
            edge_table.second_v[y] = v >> 16;
        }
        x = wrap_add(x, step_x);
        u = wrap_add(u, step_u);
        v = wrap_add(v, step_v);
    }
}

}  // namespace kelva
