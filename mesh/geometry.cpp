// The per-frame geometry pass: light direction, projection, per-vertex light
// and reflection coordinates, back-face culling, one filler call per face.
// Allocates nothing.
#include "mesh/geometry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/arith.h"
#include "core/state.h"
#include "mesh/face_checks.h"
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

namespace {

// The record's arrays as plain pointers: the fillers write through byte
// pointers, which would otherwise make every array be looked up again after
// each face.
struct FaceArrays {
    const int32_t *order, *face_p, *face_q, *face_r;
    const int32_t *screen_x, *screen_y, *depth, *reflect_u, *reflect_v, *light;
};

// What a drawing of the record's faces reads: the arrays, how many faces
// and vertices it may use, and which per-face tests the record needs.
struct FaceSet {
    FaceArrays a;
    size_t faces;        // face_order entries to draw
    size_t face_arrays;  // entries of face_p, face_q and face_r
    size_t n;            // usable vertices
    // Every face_order entry below face_arrays and every vertex index in
    // face_p, face_q and face_r below n.
    bool indices_valid;
    // Every vertex in front of the viewpoint.
    bool in_front;
};

// How many face_order entries a drawing goes through.
size_t drawn_faces(const Mesh& mesh) {
    const size_t faces = mesh.face_count > 0 ? static_cast<size_t>(mesh.face_count) : 0;
    return std::min(faces, mesh.face_order.size());
}

FaceSet face_set(const Mesh& mesh) {
    FaceSet s{};
    s.n = usable_vertices(mesh);
    s.face_arrays = std::min({mesh.face_p.size(), mesh.face_q.size(), mesh.face_r.size()});
    s.faces = drawn_faces(mesh);
    s.a = {mesh.face_order.data(), mesh.face_p.data(),    mesh.face_q.data(),
           mesh.face_r.data(),     mesh.screen_x.data(),  mesh.screen_y.data(),
           mesh.depth.data(),      mesh.reflect_u.data(), mesh.reflect_v.data(),
           mesh.light.data()};
    // Counts beyond 32 bits only make the check stricter than the loop's.
    const auto bound = [](size_t count) {
        return static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX));
    };
    s.indices_valid = all_indices_below(s.a.order, s.faces, bound(s.face_arrays)) &&
                      all_indices_below(s.a.face_p, s.face_arrays, bound(s.n)) &&
                      all_indices_below(s.a.face_q, s.face_arrays, bound(s.n)) &&
                      all_indices_below(s.a.face_r, s.face_arrays, bound(s.n));
    s.in_front = all_below(s.a.depth, s.n, VIEWPOINT_DEPTH);
    return s;
}

// The face of corners p, q, r, known to be shown, to its filler.
template <bool Glass>
inline void fill_corners(const FaceArrays& a, uint32_t p, uint32_t q, uint32_t r,
                         const uint8_t* texture, uint8_t* target, int shade) {
    const int32_t xp = a.screen_x[p], yp = a.screen_y[p];
    const int32_t xq = a.screen_x[q], yq = a.screen_y[q];
    const int32_t xr = a.screen_x[r], yr = a.screen_y[r];
    if constexpr (!Glass) {
        fill_reflection_triangle(xp, yp, xq, yq, xr, yr, a.reflect_u[p], a.reflect_v[p],
                                 a.reflect_u[q], a.reflect_v[q], a.reflect_u[r], a.reflect_v[r],
                                 texture, target, shade);
    } else {
        fill_glass_triangle(xp, yp, xq, yq, xr, yr, target, wrap_add(a.light[p], shade),
                            wrap_add(a.light[q], shade), wrap_add(a.light[r], shade));
    }
}

// Face f, known to be shown, to its filler.
template <bool Glass>
inline void fill_face(const FaceArrays& a, uint32_t f, const uint8_t* texture, uint8_t* target,
                      int shade) {
    fill_corners<Glass>(a, static_cast<uint32_t>(a.face_p[f]), static_cast<uint32_t>(a.face_q[f]),
                        static_cast<uint32_t>(a.face_r[f]), texture, target, shade);
}

// Faces are culled a chunk at a time into a list of the visible ones, then
// filled from that list: the culling loop makes no calls, so its values stay
// in registers, and it takes no branch on the result.
constexpr size_t CHUNK_FACES = 256;

// A drawing that is followed by a second one of the same frame can mark the
// face_order positions it shows, one bit each, so that the second needs no
// culling of its own: the two cull the same vertices the same way. The
// marks live on the stack, so records with more faces than this cull twice.
constexpr size_t MARKED_FACES = 65536;
using FaceMarks = uint64_t[MARKED_FACES / 64];

// The face loop over face_order positions 0 .. faces - 1. Without
// CheckIndices every face_order entry must be below face_arrays and every
// vertex index of those faces below n; without CheckDepth every vertex must
// lie in front of the viewpoint (face_set checks both over the whole
// arrays, so that a frame which passes drops those tests from every face and
// one which fails keeps them). With Mark, marks must hold a cleared bit for
// every position, and the shown faces' bits are set. Kept out of line: each
// form is its own loop with its own registers.
template <bool CheckIndices, bool CheckDepth, bool Glass, bool Mark>
[[gnu::noinline]] void cull_and_fill(const FaceSet& set, const uint8_t* texture, uint8_t* target,
                                     int shade, uint64_t* marks) {
    const FaceArrays a = set.a;
    const size_t faces = set.faces, face_arrays = set.face_arrays, n = set.n;
    // The shown faces of a chunk: their face_order positions, or their corners.
    uint32_t visible[Mark ? CHUNK_FACES : 1];
    uint32_t corners[Mark ? 1 : CHUNK_FACES][3];
    for (size_t first = 0; first < faces; first += CHUNK_FACES) {
        const size_t last = std::min(faces, first + CHUNK_FACES);
        size_t count = 0;
        for (size_t i = first; i < last; ++i) {
            const uint32_t f = static_cast<uint32_t>(a.order[i]);
            if (CheckIndices && f >= face_arrays) continue;
            const uint32_t p = static_cast<uint32_t>(a.face_p[f]);
            const uint32_t q = static_cast<uint32_t>(a.face_q[f]);
            const uint32_t r = static_cast<uint32_t>(a.face_r[f]);
            if (CheckIndices && (p >= n || q >= n || r >= n)) continue;

            const int32_t xp = a.screen_x[p], yp = a.screen_y[p];
            const int32_t xq = a.screen_x[q], yq = a.screen_y[q];
            const int32_t xr = a.screen_x[r], yr = a.screen_y[r];
            // Twice the signed area; clockwise on screen (rows grow down) is positive.
            const int32_t area = wrap_sub(wrap_mul(wrap_sub(xq, xp), wrap_sub(yr, yp)),
                                          wrap_mul(wrap_sub(yq, yp), wrap_sub(xr, xp)));
            bool shown = area >= 1;
            // A vertex at or behind the viewpoint has no screen position.
            if (CheckDepth)
                shown = shown & (a.depth[p] < VIEWPOINT_DEPTH) & (a.depth[q] < VIEWPOINT_DEPTH) &
                        (a.depth[r] < VIEWPOINT_DEPTH);
            // A marking drawing keeps the position, and the filling looks the
            // corners up again; one that does not keeps the corners, which
            // spares the filling two dependent loads a face.
            if constexpr (Mark) {
                visible[count] = static_cast<uint32_t>(i);
            } else {
                corners[count][0] = p;
                corners[count][1] = q;
                corners[count][2] = r;
            }
            count += shown;
        }
        for (size_t k = 0; k < count; ++k) {
            if constexpr (Mark) {
                const size_t i = visible[k];
                marks[i / 64] |= uint64_t{1} << (i % 64);
                fill_face<Glass>(a, static_cast<uint32_t>(a.order[i]), texture, target, shade);
            } else {
                fill_corners<Glass>(a, corners[k][0], corners[k][1], corners[k][2], texture,
                                    target, shade);
            }
        }
    }
}

// The faces a marking drawing showed, in face_order, to the glass filler.
// Each word's faces have their corners looked up first, in a loop without
// calls whose loads overlap, and are then filled.
[[gnu::noinline]] void fill_marked_glass(const FaceSet& set, const uint64_t* marks,
                                         uint8_t* target, int shade) {
    const FaceArrays a = set.a;
    const size_t words = (set.faces + 63) / 64;
    uint32_t corners[64][3];
    for (size_t w = 0; w < words; ++w) {
        size_t count = 0;
        for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
            const size_t i = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            const uint32_t f = static_cast<uint32_t>(a.order[i]);
            corners[count][0] = static_cast<uint32_t>(a.face_p[f]);
            corners[count][1] = static_cast<uint32_t>(a.face_q[f]);
            corners[count][2] = static_cast<uint32_t>(a.face_r[f]);
            ++count;
        }
        for (size_t k = 0; k < count; ++k)
            fill_corners<true>(a, corners[k][0], corners[k][1], corners[k][2], nullptr, target,
                               shade);
    }
}

// cull_and_fill in the form the record needs.
template <bool Glass, bool Mark>
void cull_and_fill_as_needed(const FaceSet& set, const uint8_t* texture, uint8_t* target,
                             int shade, uint64_t* marks) {
    if (set.indices_valid && set.in_front)
        cull_and_fill<false, false, Glass, Mark>(set, texture, target, shade, marks);
    else if (set.indices_valid)
        cull_and_fill<false, true, Glass, Mark>(set, texture, target, shade, marks);
    else
        cull_and_fill<true, true, Glass, Mark>(set, texture, target, shade, marks);
}

}  // namespace

void draw_faces(Mesh& mesh, uint8_t* target, int shade, int glass) {
    if (target == nullptr || usable_vertices(mesh) == 0) return;
    if (glass == 0 && mesh.env_map == nullptr) return;  // no texture to reflect
    const FaceSet set = face_set(mesh);
    if (glass == 0)
        cull_and_fill_as_needed<false, false>(set, mesh.env_map, target, reflection_shade(shade),
                                              nullptr);
    else
        cull_and_fill_as_needed<true, false>(set, nullptr, target, shade, nullptr);
}

void draw_metal_and_glass(Mesh& mesh, uint8_t* target, int metal_shade, int glass_shade) {
    if (target == nullptr || usable_vertices(mesh) == 0) return;
    if (mesh.env_map == nullptr || drawn_faces(mesh) > MARKED_FACES) {
        draw_faces(mesh, target, metal_shade, 0);
        draw_faces(mesh, target, glass_shade, 1);
        return;
    }
    const FaceSet set = face_set(mesh);
    FaceMarks marks;
    std::fill_n(marks, (set.faces + 63) / 64, uint64_t{0});
    cull_and_fill_as_needed<false, true>(set, mesh.env_map, target, reflection_shade(metal_shade),
                                         marks);
    fill_marked_glass(set, marks, target, glass_shade);
}

}  // namespace kelva
