// The mesh record and its object file.
#pragma once
#include <cstdint>
#include <vector>

#include "core/status.h"

namespace kelva {

using IntArray = std::vector<int32_t>;

struct Mesh {
    uint8_t* env_map = nullptr;  // 480 rows of 512 palette indices
    int32_t centre_x = 0;
    int32_t centre_y = 0;
    int32_t distance = 0;
    int32_t tilt = 0;  // angle about x, 1/256 turn, not wrapped
    int32_t spin = 0;  // angle about y, 1/256 turn, not wrapped
    int32_t vertex_count = 0;
    int32_t face_count = 0;
    int32_t aux_count = 0;
    IntArray vertex_x, vertex_y, vertex_z;  // frames x vertex_count, frame-major
    IntArray screen_x, screen_y;
    IntArray depth;
    IntArray reflect_u, reflect_v;
    IntArray face_order;
    IntArray normal_x, normal_y, normal_z;
    IntArray light;
    IntArray face_p, face_q, face_r;
    IntArray face_extra;
    IntArray aux_5, aux_6, aux_7;  // frames x aux_count, frame-major
    IntArray aux_1, aux_2, aux_3, aux_4;
};

inline Mesh mesh_table[10];

constexpr int32_t MESH_COUNT_LIMIT = 4000000;

// Reads "<base_name>0.kv3" into mesh_table[slot]. On any fault (missing file,
// non-integer token, early end, negative or oversized count, face index out of
// range, allocation) returns one line naming the file and leaves the record
// as it was.
Status load_mesh(int slot, const char* base_name, int frames);

// The reader behind load_mesh, on file contents already in memory; `name`
// appears in messages. Fills `mesh` only on success.
Status parse_mesh(const char* data, size_t size, const char* name, int frames, Mesh& mesh);

}  // namespace kelva
