// Range sweep: every tilt and spin through the real geometry code, and the
// extremes of what the frame pass computes.
#pragma once
#include <cstdint>

#include "mesh/mesh.h"
#include "tools/forge/forge.h"

namespace kelva::forge {

struct SweepRanges {
    int32_t screen_x_min, screen_x_max;
    int32_t screen_y_min, screen_y_max;
    int32_t depth_max;                       // must stay below 1024 (in front of the viewpoint)
    int32_t reflect_u_min[2], reflect_u_max[2];  // [0]: level 0 (d = 1), [1]: levels 1..16 (d = 4)
    int32_t reflect_v_min[2], reflect_v_max[2];
    int32_t light_min, light_max;            // vertex light values
    int32_t column_min, column_max;          // (light + 16 << 16) >> 16
};

// A scene record for `mesh`: placed like the demo places it (centre 160, 100,
// distance 300), vertex normals computed.
Mesh make_record(const MeshData& mesh);

// All 256 x 256 tilt and spin pairs (every `step`-th of each with step > 1),
// at morph levels 0 and 1. Uses and then restores mesh_table[0]'s angles and
// morph_level; builds sine_table if empty.
SweepRanges sweep_ranges(const MeshData& mesh, int step = 1);

struct LightRange {
    int column_min, column_max;  // translucency columns the glass reaches
};
LightRange measure_light_range(const MeshData& mesh);

}  // namespace kelva::forge
