// Integer rotation (coefficients scaled by 1024) and perspective projection.
#pragma once
#include <cstdint>

#include "core/arith.h"

namespace kelva {

// The current rotation, written only by set_rotation.
inline int32_t sin_x, cos_x, sin_y, cos_y, sin_z, cos_z;

void set_rotation(int ax, int ay, int az);
void rotate_vector(int x, int y, int z, int32_t* rx, int32_t* ry, int32_t* rz);
// Writes screen x, screen y (relative to the centre) and depth. Returns false
// when the vertex is at or behind the viewpoint (1024 - Z <= 0); the three
// results are then 0 for the position and Z for the depth.
bool project_vertex(int distance, int x, int y, int z, int32_t* sx, int32_t* sy, int32_t* depth);
// The same with the distance prepared once for a whole pass over the vertices.
bool project_vertex_by(const RepeatedDivisor& distance, int x, int y, int z, int32_t* sx,
                       int32_t* sy, int32_t* depth);

}  // namespace kelva
