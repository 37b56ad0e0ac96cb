// The per-frame geometry pass: light direction, projection, per-vertex light
// and reflection coordinates, back-face culling, one filler call per face.
// Allocates nothing.
#include "mesh/geometry.h"

#include <algorithm>
#include <cstddef>

#include "core/arith.h"
#include "core/state.h"
#include "mesh/rotation.h"
#include "raster/edge.h"
#include "raster/glass.h"

namespace kelva {

namespace {

// A depth at or beyond this has no projection (1024 - depth <= 0).
constexpr int32_t VIEWPOINT_DEPTH = 1024;

// How many vertices the pass may touch: the count, cut to every per-vertex
// array (a hand-built record may be shorter than its counts).
size_t usable_vertices(const Mesh& m) {
    if (m.vertex_count <= 0) return 0;
    size_t n = static_cast<size_t>(m.vertex_count);
    for (const IntArray* a : {&m.screen_x, &m.screen_y, &m.depth, &m.light, &m.reflect_u,
                              &m.reflect_v, &m.normal_x, &m.normal_y, &m.normal_z, &m.vertex_x,
                              &m.vertex_y, &m.vertex_z})
        n = std::min(n, a->size());
    return n;
}

// Start of the vertex slice for `frame`: negative frames count from 100, and
// frames repeat every 100. A slice the record holds no storage for falls back
// to slice 0.
size_t slice_base(const Mesh& m, int frame, size_t n) {
    int f = frame;
    if (f < 0) f += 100;
    f %= 100;
    if (f <= 0 || n == 0) return 0;
    const size_t stored = std::min({m.vertex_x.size(), m.vertex_y.size(), m.vertex_z.size()});
    const size_t base = static_cast<size_t>(f) * n;
    if (base + n > stored) return 0;
    return base;
}

// The vertex loop of transform_vertices for a distance of at least 1, all
// in one body without calls or branches: the same values as
// project_vertex_by followed by the light and reflection sums.
// - The distance divides through its multiplier (exact for every int32).
// - 1024 - Z never wraps to 0 or -1 when Z < 1024, so the double division
//   is wrap_div's; a vertex at or behind the viewpoint divides by 1 and
//   takes 0.
// - Z / 4 truncates toward zero: Z plus 3 when negative, shifted by 2.
void project_all(const RepeatedDivisor& distance, size_t n, const int32_t* vx, const int32_t* vy,
                 const int32_t* vz, Mesh& mesh, int32_t light_x, int32_t light_y, int32_t light_z,
                 bool quarter) {
    const int32_t sin_a = sin_x, cos_a = cos_x, sin_b = sin_y, cos_b = cos_y;
    const int32_t centre_x = mesh.centre_x, centre_y = mesh.centre_y;
    const int32_t* nx = mesh.normal_x.data();
    const int32_t* ny = mesh.normal_y.data();
    const int32_t* nz = mesh.normal_z.data();
    int32_t* out_x = mesh.screen_x.data();
    int32_t* out_y = mesh.screen_y.data();
    int32_t* out_depth = mesh.depth.data();
    int32_t* out_light = mesh.light.data();
    int32_t* out_u = mesh.reflect_u.data();
    int32_t* out_v = mesh.reflect_v.data();
    const int shift_bits = quarter ? 2 : 0;
    const int32_t round_mask = quarter ? 3 : 0;
    for (size_t i = 0; i < n; ++i) {
        const int32_t x = vx[i], y = vy[i], z = vz[i];
        const int32_t z1 = wrap_add(wrap_mul(sin_b, x), wrap_mul(cos_b, z)) >> 10;
        const int32_t px = distance.divide(wrap_sub(wrap_mul(cos_b, x), wrap_mul(sin_b, z)));
        const int32_t py = distance.divide(wrap_sub(wrap_mul(cos_a, y), wrap_mul(sin_a, z1)));
        const int32_t pz = distance.divide(wrap_add(wrap_mul(sin_a, y), wrap_mul(cos_a, z1)));
        const bool seen = pz < 1024;
        const double denominator = seen ? static_cast<double>(wrap_sub(1024, pz)) : 1.0;
        const int32_t qx =
            static_cast<int32_t>(static_cast<double>(wrap_mul(px, 512)) / denominator);
        const int32_t qy =
            static_cast<int32_t>(static_cast<double>(wrap_mul(py, 512)) / denominator);
        const int32_t sx = wrap_add(seen ? qx : 0, centre_x);
        const int32_t sy = wrap_add(seen ? qy : 0, centre_y);
        out_x[i] = sx;
        out_y[i] = sy;
        out_depth[i] = pz;
        out_light[i] = wrap_add(wrap_add(wrap_mul(nx[i], light_x), wrap_mul(ny[i], light_y)),
                                wrap_mul(nz[i], light_z));
        const int32_t shift = wrap_add(pz, (pz >> 31) & round_mask) >> shift_bits;
        out_u[i] = wrap_add(sx, shift);
        out_v[i] = wrap_add(sy, shift);
    }
}

}  // namespace

void transform_vertices(Mesh& mesh, int frame) {
    // The light follows the viewer: the fixed vector turned by the negated
    // angles of record 0, whichever record is drawn.
    const int32_t tilt = mesh_table[0].tilt;
    const int32_t spin = mesh_table[0].spin;
    int32_t light_x, light_y, light_z;
    set_rotation(wrap_sub(0, tilt), wrap_sub(0, spin), 0);
    rotate_vector(9600, 9600, 9600, &light_x, &light_y, &light_z);
    set_rotation(tilt, spin, 0);

    const size_t n = usable_vertices(mesh);
    const size_t base = slice_base(mesh, frame, n);
    const int32_t d = morph_level == 0 ? 1 : 4;
    const int32_t* vx = mesh.vertex_x.data() + base;
    const int32_t* vy = mesh.vertex_y.data() + base;
    const int32_t* vz = mesh.vertex_z.data() + base;
    const RepeatedDivisor distance(mesh.distance);
    if (mesh.distance >= 1) {
        project_all(distance, n, vx, vy, vz, mesh, light_x, light_y, light_z, d == 4);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        int32_t sx, sy, z;
        project_vertex_by(distance, vx[i], vy[i], vz[i], &sx, &sy, &z);
        sx = wrap_add(sx, mesh.centre_x);
        sy = wrap_add(sy, mesh.centre_y);
        mesh.screen_x[i] = sx;
        mesh.screen_y[i] = sy;
        mesh.depth[i] = z;
        mesh.light[i] = wrap_add(wrap_add(wrap_mul(mesh.normal_x[i], light_x),
                                          wrap_mul(mesh.normal_y[i], light_y)),
                                 wrap_mul(mesh.normal_z[i], light_z));
        const int32_t shift = wrap_div(z, d);
        mesh.reflect_u[i] = wrap_add(sx, shift);
        mesh.reflect_v[i] = wrap_add(sy, shift);
    }
}

void draw_mesh(Mesh& mesh, int frame, uint8_t* target, int shade, int glass) {
    transform_vertices(mesh, frame);

    const size_t n = usable_vertices(mesh);
    const size_t face_arrays =
        std::min({mesh.face_p.size(), mesh.face_q.size(), mesh.face_r.size()});
    size_t faces = mesh.face_count > 0 ? static_cast<size_t>(mesh.face_count) : 0;
    faces = std::min(faces, mesh.face_order.size());
    if (target == nullptr || n == 0) return;
    if (glass == 0 && mesh.env_map == nullptr) return;  // no texture to reflect

    // The record's arrays as plain pointers: the fillers write through byte
    // pointers, which would otherwise make every array be looked up again
    // after each face.
    const int32_t* sx = mesh.screen_x.data();
    const int32_t* sy = mesh.screen_y.data();
    const int32_t* depth = mesh.depth.data();
    const int32_t* order = mesh.face_order.data();
    const int32_t* face_p = mesh.face_p.data();
    const int32_t* face_q = mesh.face_q.data();
    const int32_t* face_r = mesh.face_r.data();
    const int32_t* reflect_u = mesh.reflect_u.data();
    const int32_t* reflect_v = mesh.reflect_v.data();
    const int32_t* light = mesh.light.data();
    const uint8_t* texture = mesh.env_map;
    for (size_t i = 0; i < faces; ++i) {
        const uint32_t f = static_cast<uint32_t>(order[i]);
        if (f >= face_arrays) continue;
        const uint32_t p = static_cast<uint32_t>(face_p[f]);
        const uint32_t q = static_cast<uint32_t>(face_q[f]);
        const uint32_t r = static_cast<uint32_t>(face_r[f]);
        if (p >= n || q >= n || r >= n) continue;

        const int32_t xp = sx[p], yp = sy[p], xq = sx[q], yq = sy[q], xr = sx[r], yr = sy[r];
        // Twice the signed area; clockwise on screen (rows grow down) is positive.
        const int32_t area = wrap_sub(wrap_mul(wrap_sub(xq, xp), wrap_sub(yr, yp)),
                                      wrap_mul(wrap_sub(yq, yp), wrap_sub(xr, xp)));
        if (area < 1) continue;
        // A vertex at or behind the viewpoint has no screen position.
        if (depth[p] >= VIEWPOINT_DEPTH || depth[q] >= VIEWPOINT_DEPTH ||
            depth[r] >= VIEWPOINT_DEPTH)
            continue;

        if (glass == 0) {
            fill_reflection_triangle(xp, yp, xq, yq, xr, yr, reflect_u[p], reflect_v[p],
                                     reflect_u[q], reflect_v[q], reflect_u[r], reflect_v[r],
                                     texture, target, shade);
        } else {
            fill_glass_triangle(xp, yp, xq, yq, xr, yr, target, wrap_add(light[p], shade),
                                wrap_add(light[q], shade), wrap_add(light[r], shade));
        }
    }
}

}  // namespace kelva
