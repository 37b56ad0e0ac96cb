// Vertex normals: average of the unnormalised face normals around each vertex,
// scaled down by 16.
#pragma once
#include <cstdint>

namespace kelva {

void compute_vertex_normals(int vertex_count, int face_count, const int32_t* vertex_x,
                            const int32_t* vertex_y, const int32_t* vertex_z, const int32_t* face_p,
                            const int32_t* face_q, const int32_t* face_r, int32_t* normal_x,
                            int32_t* normal_y, int32_t* normal_z);

}  // namespace kelva
