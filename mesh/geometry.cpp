// The per-frame geometry pass: light direction, projection, per-vertex light
// and reflection coordinates, back-face culling, one filler call per face.
// Allocates nothing.
#include "mesh/geometry.h"

#include <algorithm>
#include <cstddef>

#include "core/arith.h"
#include "core/state.h"
#include "mesh/rotation.h"
#include "mesh/vertex_pass.h"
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
    if (mesh.distance >= 1) {
        const VertexPass pass{vx, vy, vz,
                              mesh.normal_x.data(), mesh.normal_y.data(), mesh.normal_z.data(),
                              sin_x, cos_x, sin_y, cos_y, mesh.distance, mesh.centre_x,
                              mesh.centre_y, light_x, light_y, light_z, d == 4,
                              mesh.screen_x.data(), mesh.screen_y.data(), mesh.depth.data(),
                              mesh.light.data(), mesh.reflect_u.data(), mesh.reflect_v.data()};
        project_vertices(pass, n);
        return;
    }
    const RepeatedDivisor distance(mesh.distance);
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
    draw_faces(mesh, target, shade, glass);
}

void draw_faces(Mesh& mesh, uint8_t* target, int shade, int glass) {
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
