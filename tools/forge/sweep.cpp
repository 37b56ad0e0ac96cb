// Sweeps every angle pair through transform_vertices and records the ranges.
#include "tools/forge/sweep.h"

#include <algorithm>
#include <climits>

#include "mesh/geometry.h"
#include "mesh/normals.h"
#include "scene/scene.h"
#include "tools/forge/geometry_state.h"

namespace kelva::forge {

// Turns hull data into a scene record, then runs that one record through transform_vertices at
// each sampled angle pair and folds the results into running extremes. The sweep drives the
// geometry code through the globals morph_level and mesh_table[0], so they must be set before each
// call, and the output arrays must be read before the next call overwrites them.
Mesh make_record(const MeshData& data) {
    Mesh m;
    const int n = static_cast<int>(data.vertices.size());
    const int f = static_cast<int>(data.faces.size());
    m.vertex_count = n;
    m.face_count = f;
    place_mesh(m);
    // Sized before anything takes data() pointers or writes by index.
    for (IntArray* a : {&m.vertex_x, &m.vertex_y, &m.vertex_z, &m.screen_x, &m.screen_y, &m.depth,
                        &m.reflect_u, &m.reflect_v, &m.normal_x, &m.normal_y, &m.normal_z, &m.light})
        a->assign(n, 0);
    for (IntArray* a : {&m.face_p, &m.face_q, &m.face_r, &m.face_extra, &m.face_order})
        a->assign(f, 0);
    for (int i = 0; i < n; ++i) {
        m.vertex_x[i] = data.vertices[i][0];
        m.vertex_y[i] = data.vertices[i][1];
        m.vertex_z[i] = data.vertices[i][2];
    }
    for (int i = 0; i < f; ++i) {
        m.face_p[i] = data.faces[i][0];
        m.face_q[i] = data.faces[i][1];
        m.face_r[i] = data.faces[i][2];
        m.face_order[i] = i;
    }
    // Needs the coordinates and corner indices filled in above.
    compute_vertex_normals(n, f, m.vertex_x.data(), m.vertex_y.data(), m.vertex_z.data(),
                           m.face_p.data(), m.face_q.data(), m.face_r.data(), m.normal_x.data(),
                           m.normal_y.data(), m.normal_z.data());
    return m;
}

SweepRanges sweep_ranges(const MeshData& data, int step) {
    // A step of 0 would keep the angle loops from ever advancing.
    if (step < 1) step = 1;
    SweepRanges r{};
    // Inverted limits, so the first vertex replaces both ends; an empty mesh leaves them inverted.
    r.screen_x_min = r.screen_y_min = r.light_min = INT32_MAX;
    r.screen_x_max = r.screen_y_max = r.depth_max = r.light_max = INT32_MIN;
    for (int k = 0; k < 2; ++k) {
        r.reflect_u_min[k] = r.reflect_v_min[k] = INT32_MAX;
        r.reflect_u_max[k] = r.reflect_v_max[k] = INT32_MIN;
    }
    // Must outlive the loops, which overwrite the angles and morph_level that it puts back.
    const GeometryState state;  // builds sine_table if empty
    Mesh m = make_record(data);
    const int n = m.vertex_count;
    for (int level = 0; level < 2; ++level) {
        morph_level = level;
        // A step that does not divide 256 just stops short: 100 visits 0, 100 and 200.
        for (int tilt = 0; tilt < 256; tilt += step) {
            for (int spin = 0; spin < 256; spin += step) {
                mesh_table[0].tilt = tilt;
                mesh_table[0].spin = spin;
                transform_vertices(m, 0);
                for (int i = 0; i < n; ++i) {
                    r.reflect_u_min[level] = std::min(r.reflect_u_min[level], m.reflect_u[i]);
                    r.reflect_u_max[level] = std::max(r.reflect_u_max[level], m.reflect_u[i]);
                    r.reflect_v_min[level] = std::min(r.reflect_v_min[level], m.reflect_v[i]);
                    r.reflect_v_max[level] = std::max(r.reflect_v_max[level], m.reflect_v[i]);
                    if (level != 0) continue;  // the rest does not depend on the level
                    r.screen_x_min = std::min(r.screen_x_min, m.screen_x[i]);
                    r.screen_x_max = std::max(r.screen_x_max, m.screen_x[i]);
                    r.screen_y_min = std::min(r.screen_y_min, m.screen_y[i]);
                    r.screen_y_max = std::max(r.screen_y_max, m.screen_y[i]);
                    r.depth_max = std::max(r.depth_max, m.depth[i]);
                    r.light_min = std::min(r.light_min, m.light[i]);
                    r.light_max = std::max(r.light_max, m.light[i]);
                }
            }
        }
    }
    if (n > 0) {
        // The glass filler adds 16 << 16 and takes the integer part with sign.
        r.column_min = static_cast<int32_t>((int64_t{r.light_min} + 1048576) >> 16);
        // Widened to 64 bits so that adding to a large light value cannot overflow. Light 0 gives
        // column 16, and light -1 gives 1048575 >> 16 = 15.
        r.column_max = static_cast<int32_t>((int64_t{r.light_max} + 1048576) >> 16);
    } else {
        // With no vertices the light limits are still inverted and would give columns 32783 and
        // -32752; 16 is the column of light 0.
        r.column_min = r.column_max = 16;
    }
    return r;
}

// Uses the default step of 1, so it costs 2 x 65536 transforms of the whole mesh.
LightRange measure_light_range(const MeshData& mesh) {
    const SweepRanges r = sweep_ranges(mesh);
    return {r.column_min, r.column_max};
}

}  // namespace kelva::forge
