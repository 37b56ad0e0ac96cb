// The vertex loop of the geometry pass for a distance of at least 1: screen
// position, depth, light and reflection coordinates of every vertex, the same
// values as project_vertex_by followed by the light and reflection sums.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kelva {

// What the loop reads and where it writes, for one pass over a frame slice.
struct VertexPass {
    const int32_t *x, *y, *z;                  // the slice's coordinates
    const int32_t *normal_x, *normal_y, *normal_z;
    int32_t sin_a, cos_a, sin_b, cos_b;        // the rotation's sines, scaled by 1024
    int32_t distance;                          // at least 1
    int32_t centre_x, centre_y;
    int32_t light_x, light_y, light_z;
    bool quarter;                              // reflection shift is depth / 4, else depth
    int32_t *screen_x, *screen_y, *depth, *light, *reflect_u, *reflect_v;
};

// Vertices first .. last - 1, one at a time.
void project_range(const VertexPass& pass, size_t first, size_t last);

// As many of the first n vertices as whole SIMD vectors hold, with the
// widest instructions this processor has; returns how many were done (0 in
// a build without SIMD). The values are project_range's exactly.
size_t project_wide(const VertexPass& pass, size_t n);

// All n vertices: project_wide, then project_range for the rest.
void project_vertices(const VertexPass& pass, size_t n);

}  // namespace kelva
