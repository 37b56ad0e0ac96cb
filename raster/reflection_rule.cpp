// The reflection filler's rule: how any triangle is drawn, as plainly as it
// can be written. The build without SIMD and every SIMD target draw through
// reflection_fast.cpp, which takes the triangles that need no clipping or
// clamping itself and hands every other one to this rule; the tests check
// each of those forms against it.
//
// A triangle's three edges are scanned into edge_table over the window's
// rows (scan_edge). Each row between two crossings is one span, drawn from
// the left crossing to the right one, both ends included: its texture
// coordinates pulled into the texture, its pixels clipped to the target's
// row, each pixel the texel at the span's start plus its steps, through the
// shade row unless the selector is SHADE_NONE. Every sum wraps as 32-bit.
#include <algorithm>
#include <cstdint>

#include "core/arith.h"
#include "core/state.h"
#include "raster/edge.h"

namespace kelva {

namespace {

void draw_reflection_span(int y, int32_t x_left, int32_t u_left, int32_t v_left, int32_t x_right,
                          int32_t u_right, int32_t v_right, const uint8_t* texture,
                          uint8_t* target, const uint8_t* table);

}  // namespace

void fill_reflection_rule(int xa, int ya, int xb, int yb, int xc, int yc, int ua, int va, int ub,
                          int vb, int uc, int vc, const uint8_t* texture, uint8_t* target,
                          int shade) {
    const uint8_t* table = shade == SHADE_NONE ? nullptr : reflection_table(shade);
    const int64_t ymin = std::max<int64_t>(std::min({ya, yb, yc}), window_first_row());
    const int64_t ymax = std::min<int64_t>(std::max({ya, yb, yc}), window_last_row());
    if (ymin > ymax) return;
    const int first_row = static_cast<int>(ymin);
    const int last_row = static_cast<int>(ymax);

    // The edges.
    for (int y = first_row; y <= last_row; ++y) {
        edge_table.first_x[y] = EDGE_EMPTY;
        edge_table.second_x[y] = EDGE_EMPTY;
    }
    scan_edge(xa, ya, xb, yb, ua, va, ub, vb);
    scan_edge(xb, yb, xc, yc, ub, vb, uc, vc);
    scan_edge(xc, yc, xa, ya, uc, vc, ua, va);

    // The rows.
    for (int y = first_row; y <= last_row; ++y) {
        const int32_t fx = edge_table.first_x[y];
        const int32_t sx = edge_table.second_x[y];
        // The topmost vertex's row has no crossing. A row with only one
        // crossing cannot arise from three edges; skip it rather than guess.
        if (fx == EDGE_EMPTY || sx == EDGE_EMPTY) continue;
        if (fx < sx) {
            draw_reflection_span(y, fx, edge_table.first_u[y], edge_table.first_v[y], sx,
                                 edge_table.second_u[y], edge_table.second_v[y], texture, target,
                                 table);
        } else {
            // On equal columns the second crossing is the left one.
            draw_reflection_span(y, sx, edge_table.second_u[y], edge_table.second_v[y], fx,
                                 edge_table.first_u[y], edge_table.first_v[y], texture, target,
                                 table);
        }
    }
}

namespace {

// One span between two crossings of row y, both ends drawn.
void draw_reflection_span(int y, int32_t x_left, int32_t u_left, int32_t v_left, int32_t x_right,
                          int32_t u_right, int32_t v_right, const uint8_t* texture,
                          uint8_t* target, const uint8_t* table) {
    // Crossings come from 16.16 values shifted down, so they lie within
    // -32768..32767 and count cannot overflow.
    const int32_t count = wrap_add(wrap_sub(x_right, x_left), 1);

    // Texture coordinates outside the texture are pulled to its border. Every
    // texel of the span lies between the two ends, so this keeps all reads
    // inside; coordinates already inside are unchanged.
    u_left = clamp32(u_left, 0, TEXTURE_LAST_COLUMN);
    u_right = clamp32(u_right, 0, TEXTURE_LAST_COLUMN);
    v_left = clamp32(v_left, 0, TEXTURE_LAST_ROW);
    v_right = clamp32(v_right, 0, TEXTURE_LAST_ROW);

    // Keep the span inside the 640-pixel target row.
    if (x_right < 0 || x_left > TARGET_LAST_COLUMN) return;

    // The + 1 spreads the pixels over the whole inclusive texel range. A
    // lone pixel at its span's start uses no step, so the two divisions are
    // left out there (most spans of a finely divided object are one pixel).
    int32_t u_step = 0, v_step = 0;
    if (count > 1) {
        u_step = wrap_div(wrap_mul(wrap_add(wrap_sub(u_right, u_left), 1), 65536), count);
        v_step = wrap_div(wrap_mul(wrap_add(wrap_sub(v_right, v_left), 1), 512), count);
    }
    uint32_t u = static_cast<uint32_t>(u_left) << 16;
    int32_t v = v_left * 512;

    // Clipping on the left advances the start by the skipped pixels' steps,
    // so the pixels that remain get the same texels as in the whole span.
    if (x_left < 0) {
        const int32_t skipped = wrap_sub(0, x_left);
        u += static_cast<uint32_t>(wrap_mul(skipped, u_step));
        v = wrap_add(v, wrap_mul(skipped, v_step));
        x_left = 0;
    }
    if (x_right > TARGET_LAST_COLUMN) x_right = TARGET_LAST_COLUMN;

    uint8_t* dst = target + row_offset[y] + x_left;
    const int drawn = x_right - x_left + 1;
    if (table == nullptr)
        copy_span(u, v, texture, drawn, dst, u_step, v_step);
    else
        remap_span(u, v, texture, drawn, dst, u_step, v_step, table);
}

// The pixels, one by one: the texels of `count` pixels, through `table` when
// kRemap. The upper bits of v are already the row's byte offset.
template <bool kRemap>
void stepped_texels(uint32_t u, int32_t v, const uint8_t* texture, int count, uint8_t* dst,
                    int32_t u_step, int32_t v_step, const uint8_t* table) {
    uint32_t row = static_cast<uint32_t>(v);
    const uint32_t du = static_cast<uint32_t>(u_step);
    const uint32_t dv = static_cast<uint32_t>(v_step);
    for (; count > 0; --count) {
        const uint8_t t = texture[static_cast<int32_t>((u >> 16) + (row & ~511u))];
        *dst++ = kRemap ? table[t] : t;
        u += du;
        row += dv;
    }
}

}  // namespace

void copy_span(uint32_t u, int32_t v, const uint8_t* texture, int count, uint8_t* dst,
               int32_t u_step, int32_t v_step) {
    stepped_texels<false>(u, v, texture, count, dst, u_step, v_step, nullptr);
}

void remap_span(uint32_t u, int32_t v, const uint8_t* texture, int count, uint8_t* dst,
                int32_t u_step, int32_t v_step, const uint8_t* table) {
    stepped_texels<true>(u, v, texture, count, dst, u_step, v_step, table);
}

}  // namespace kelva
