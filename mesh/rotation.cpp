// Integer rotation with coefficients from sine_table (scaled by 1024) and the
// pinhole projection. Every product and sum wraps as 32-bit.
#include "mesh/rotation.h"

#include "core/arith.h"
#include "core/state.h"

namespace kelva {

namespace {

// Any integer angle to 0..255.
int reduce(int angle) {
    int r = angle % 256;
    return r < 0 ? r + 256 : r;
}

// (a*b - c*d) and (a*b + c*d) with wrap-around.
int32_t mul_sub(int32_t a, int32_t b, int32_t c, int32_t d) {
    return wrap_sub(wrap_mul(a, b), wrap_mul(c, d));
}
int32_t mul_add(int32_t a, int32_t b, int32_t c, int32_t d) {
    return wrap_add(wrap_mul(a, b), wrap_mul(c, d));
}

}  // namespace

void set_rotation(int ax, int ay, int az) {
    const int rx = reduce(ax), ry = reduce(ay), rz = reduce(az);
    sin_x = sine_table[rx];
    cos_x = sine_table[rx + 64];
    sin_y = sine_table[ry];
    cos_y = sine_table[ry + 64];
    sin_z = sine_table[rz];
    cos_z = sine_table[rz + 64];
}

void rotate_vector(int x, int y, int z, int32_t* rx, int32_t* ry, int32_t* rz) {
    // About z, then y, then x; each step rounds down before the next uses it.
    const int32_t x1 = mul_sub(cos_z, x, sin_z, y) >> 10;
    const int32_t y1 = mul_add(sin_z, x, cos_z, y) >> 10;
    const int32_t x2 = mul_sub(cos_y, x1, sin_y, z) >> 10;
    const int32_t z2 = mul_add(sin_y, x1, cos_y, z) >> 10;
    const int32_t y3 = mul_sub(cos_x, y1, sin_x, z2) >> 10;
    const int32_t z3 = mul_add(sin_x, y1, cos_x, z2) >> 10;
    *rx = x2;
    *ry = y3;
    *rz = z3;
}

bool project_vertex(int distance, int x, int y, int z, int32_t* sx, int32_t* sy, int32_t* depth) {
    return project_vertex_by(RepeatedDivisor(distance), x, y, z, sx, sy, depth);
}

bool project_vertex_by(const RepeatedDivisor& distance, int x, int y, int z, int32_t* sx,
                       int32_t* sy, int32_t* depth) {
    const int32_t z1 = mul_add(sin_y, x, cos_y, z) >> 10;
    // X stays scaled by 1024 until the perspective division.
    const int32_t px = distance.divide(mul_sub(cos_y, x, sin_y, z));
    const int32_t py = distance.divide(mul_sub(cos_x, y, sin_x, z1));
    const int32_t pz = distance.divide(mul_add(sin_x, y, cos_x, z1));
    *depth = pz;
    // At or behind the viewpoint there is no image; the test is on the true
    // value of 1024 - Z, which the wrapped difference would get wrong for Z
    // near the bottom of the range.
    if (pz >= 1024) {
        *sx = 0;
        *sy = 0;
        return false;
    }
    const int32_t denominator = wrap_sub(1024, pz);
    *sx = wrap_div(wrap_mul(px, 512), denominator);
    *sy = wrap_div(wrap_mul(py, 512), denominator);
    return true;
}

}  // namespace kelva
