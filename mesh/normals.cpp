// Vertex normals. Each vertex's normal is the sum of the cross products of the
// faces that name it (a face naming it twice counts once), divided by their
// number and shifted down by 4. The sums are 32-bit and wrap; wrapping
// addition is associative and commutative, so adding every face into each of
// its distinct vertices in one walk over the faces gives exactly the per-vertex
// sums, in time proportional to vertices plus faces.
#include "mesh/normals.h"

#include <cstddef>
#include <new>
#include <vector>

#include "core/arith.h"

namespace kelva {

namespace {

struct Cross {
    int32_t x, y, z;
};

// (Q - P) x (R - P), 32-bit wrapping.
Cross face_cross(const int32_t* vx, const int32_t* vy, const int32_t* vz, int32_t p, int32_t q,
                 int32_t r) {
    const int32_t ux = wrap_sub(vx[q], vx[p]), uy = wrap_sub(vy[q], vy[p]),
                  uz = wrap_sub(vz[q], vz[p]);
    const int32_t wx = wrap_sub(vx[r], vx[p]), wy = wrap_sub(vy[r], vy[p]),
                  wz = wrap_sub(vz[r], vz[p]);
    return {wrap_sub(wrap_mul(uy, wz), wrap_mul(wy, uz)),
            wrap_sub(wrap_mul(uz, wx), wrap_mul(wz, ux)),
            wrap_sub(wrap_mul(ux, wy), wrap_mul(wx, uy))};
}

int32_t average(int32_t sum, int32_t k) { return wrap_div(sum, k) >> 4; }

bool in_range(int32_t index, int32_t count) {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(count);
}

// The per-vertex scan over all faces; used only when the face counts cannot
// be allocated.
void normals_without_scratch(int vertex_count, int face_count, const int32_t* vx,
                             const int32_t* vy, const int32_t* vz, const int32_t* fp,
                             const int32_t* fq, const int32_t* fr, int32_t* nx, int32_t* ny,
                             int32_t* nz) {
    for (int32_t i = 0; i < vertex_count; ++i) {
        int32_t sx = 0, sy = 0, sz = 0, k = 0;
        for (int32_t j = 0; j < face_count; ++j) {
            const int32_t p = fp[j], q = fq[j], r = fr[j];
            if (!in_range(p, vertex_count) || !in_range(q, vertex_count) ||
                !in_range(r, vertex_count))
                continue;
            if (i != p && i != q && i != r) continue;
            const Cross c = face_cross(vx, vy, vz, p, q, r);
            sx = wrap_add(sx, c.x);
            sy = wrap_add(sy, c.y);
            sz = wrap_add(sz, c.z);
            ++k;
        }
        nx[i] = k > 0 ? average(sx, k) : 0;
        ny[i] = k > 0 ? average(sy, k) : 0;
        nz[i] = k > 0 ? average(sz, k) : 0;
    }
}

}  // namespace

void compute_vertex_normals(int vertex_count, int face_count, const int32_t* vertex_x,
                            const int32_t* vertex_y, const int32_t* vertex_z, const int32_t* face_p,
                            const int32_t* face_q, const int32_t* face_r, int32_t* normal_x,
                            int32_t* normal_y, int32_t* normal_z) {
    if (vertex_count <= 0) return;
    if (face_count < 0) face_count = 0;

    std::vector<int32_t> uses;
    try {
        uses.assign(static_cast<size_t>(vertex_count), 0);
    } catch (const std::bad_alloc&) {
        normals_without_scratch(vertex_count, face_count, vertex_x, vertex_y, vertex_z, face_p,
                                face_q, face_r, normal_x, normal_y, normal_z);
        return;
    }

    for (int32_t i = 0; i < vertex_count; ++i) normal_x[i] = normal_y[i] = normal_z[i] = 0;
    for (int32_t j = 0; j < face_count; ++j) {
        const int32_t p = face_p[j], q = face_q[j], r = face_r[j];
        // A face naming a vertex that does not exist is left out (the loader
        // never produces one).
        if (!in_range(p, vertex_count) || !in_range(q, vertex_count) || !in_range(r, vertex_count))
            continue;
        const Cross c = face_cross(vertex_x, vertex_y, vertex_z, p, q, r);
        const int32_t distinct[3] = {p, q != p ? q : -1, (r != p && r != q) ? r : -1};
        for (int32_t v : distinct) {
            if (v < 0) continue;
            normal_x[v] = wrap_add(normal_x[v], c.x);
            normal_y[v] = wrap_add(normal_y[v], c.y);
            normal_z[v] = wrap_add(normal_z[v], c.z);
            ++uses[static_cast<size_t>(v)];
        }
    }
    for (int32_t i = 0; i < vertex_count; ++i) {
        const int32_t k = uses[static_cast<size_t>(i)];
        if (k == 0) continue;  // already (0, 0, 0)
        normal_x[i] = average(normal_x[i], k);
        normal_y[i] = average(normal_y[i], k);
        normal_z[i] = average(normal_z[i], k);
    }
}

}  // namespace kelva
