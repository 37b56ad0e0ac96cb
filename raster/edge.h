// Edge scanner and the texture-mapped reflection filler.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/state.h"

namespace kelva {

struct ClipWindow {
    int32_t left, right, top, bottom;  // inclusive
};
inline ClipWindow clip_window{0, 319, 0, 399};

constexpr int32_t EDGE_EMPTY = -9999;
constexpr int EDGE_ROWS = 480;

struct EdgeTable {
    int32_t first_x[EDGE_ROWS], first_u[EDGE_ROWS], first_v[EDGE_ROWS];
    int32_t second_x[EDGE_ROWS], second_u[EDGE_ROWS], second_v[EDGE_ROWS];
};
inline EdgeTable edge_table;

constexpr int32_t SHADE_NONE = -256;  // shade selector: raw texels

constexpr int32_t TEXTURE_LAST_COLUMN = ENV_WIDTH - 1;
constexpr int32_t TEXTURE_LAST_ROW = ENV_HEIGHT - 1;
constexpr int32_t SHADE_LAST_ROW_OFFSET = 31 * 256;

// The window's rows, narrowed to the rows that edge_table and the target have.
inline int64_t window_first_row() { return std::max<int64_t>(clip_window.top, 0); }
inline int64_t window_last_row() { return std::min<int64_t>(clip_window.bottom, EDGE_ROWS - 1); }

// The 256 entries that selector `shade` picks. A selector that is not a row
// offset of the table is pulled into it, so the entries read always lie
// inside shade_tables.
inline const uint8_t* reflection_table(int shade) {
    return shade_tables + std::clamp(shade, 0, SHADE_LAST_ROW_OFFSET);
}

void scan_edge(int xa, int ya, int xb, int yb, int ua, int va, int ub, int vb);
// The selector to fill with for `shade`: SHADE_NONE when the shade_tables row
// that shade picks maps every colour to itself, so that the fillers skip a
// look-up that changes nothing; else shade itself. Reads that row (256 bytes)
// on every call, so a table changed since is never missed; a caller asks once
// for many triangles.
int reflection_shade(int shade);
// The reflection filler: its fastest form on this processor.
void fill_reflection_triangle(int xa, int ya, int xb, int yb, int xc, int yc, int ua, int va,
                              int ub, int vb, int uc, int vc, const uint8_t* texture,
                              uint8_t* target, int shade);
// The reflection filler's rule, for any triangle: the three edges scanned
// into edge_table over the window's rows, then each row's span between its
// two crossings drawn texel by texel. Every fast form gives its bytes.
void fill_reflection_rule(int xa, int ya, int xb, int yb, int xc, int yc, int ua, int va, int ub,
                          int vb, int uc, int vc, const uint8_t* texture, uint8_t* target,
                          int shade);
// The rule's pixels. u: 16.16 texture column; v: texture row * 512 with 9
// fraction bits. count >= 1.
void copy_span(uint32_t u, int32_t v, const uint8_t* texture, int count, uint8_t* dst,
               int32_t u_step, int32_t v_step);
void remap_span(uint32_t u, int32_t v, const uint8_t* texture, int count, uint8_t* dst,
                int32_t u_step, int32_t v_step, const uint8_t* table);

// The tame triangles' filler and its span form compiled for one SIMD target.
// span draws `count` (>= 1) pixels of a target row from column x_left on, as
// copy_span (table null) or remap_span do: u in 16.16, v a texture row times
// 512 with 9 fraction bits; every pixel's texel must lie inside the 512 x 480
// texture, the span inside the row's 640 columns.
struct ReflectionTarget {
    const char* name;
    void (*fill)(int, int, int, int, int, int, int, int, int, int, int, int, const uint8_t*,
                 uint8_t*, int);
    void (*span)(uint8_t* row, int32_t x_left, int32_t count, uint32_t u, uint32_t v,
                 uint32_t du, uint32_t dv, const uint8_t* texture, const uint8_t* table);
};
// Every target this build has and the processor runs (one, "plain", where
// the build has no SIMD).
std::vector<ReflectionTarget> reflection_targets();

}  // namespace kelva
