// Edge scanner and the texture-mapped reflection filler.
#pragma once
#include <cstdint>
#include <vector>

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

void scan_edge(int xa, int ya, int xb, int yb, int ua, int va, int ub, int vb);
// The selector to fill with for `shade`: SHADE_NONE when the shade_tables row
// that shade picks maps every colour to itself, so that the fillers skip a
// look-up that changes nothing; else shade itself. Reads that row (256 bytes)
// on every call, so a table changed since is never missed; a caller asks once
// for many triangles.
int reflection_shade(int shade);
void fill_reflection_triangle(int xa, int ya, int xb, int yb, int xc, int yc, int ua, int va,
                              int ub, int vb, int uc, int vc, const uint8_t* texture,
                              uint8_t* target, int shade);
// u: 16.16 texture column; v: texture row * 512 with 9 fraction bits. count >= 1.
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
