// The forged object file through the whole mesh path: load, normals, one
// frame in each look.
#include <gtest/gtest.h>

#include <vector>

#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "raster/edge.h"
#include "scene/scene.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

TEST(MeshData, ForgedObjectLoadsAndDrawsInBothLooks) {
    const std::string base = test::forged_data_dir() + "/kelva";
    Status s = load_mesh(0, base.c_str(), 1);
    ASSERT_TRUE(s.ok) << s.message;
    Mesh& m = mesh_table[0];
    ASSERT_GT(m.vertex_count, 3);
    ASSERT_GT(m.face_count, 0);
    for (int32_t i = 0; i < m.face_count; ++i) {
        ASSERT_LT(m.face_p[i], m.vertex_count);
        ASSERT_EQ(m.face_order[i], i);
    }

    ASSERT_TRUE(allocate_buffers().ok);
    fill_row_offset();
    build_sine_table();
    clip_window = {0, 319, 0, 399};
    for (int i = 0; i < ENV_WIDTH * ENV_HEIGHT; ++i) env_map[i] = static_cast<uint8_t>(32 + i % 7);
    for (int i = 0; i < 256; ++i) shade_tables[i] = static_cast<uint8_t>(i);
    for (int p = 0; p < 256; ++p)
        for (int c = 0; c < 256; ++c) translucency_table[p * 256 + c] = static_cast<uint8_t>(c);
    m.env_map = env_map;
    place_mesh(m);
    m.spin = 6;  // the first frame
    compute_vertex_normals(m.vertex_count, m.face_count, m.vertex_x.data(), m.vertex_y.data(),
                           m.vertex_z.data(), m.face_p.data(), m.face_q.data(), m.face_r.data(),
                           m.normal_x.data(), m.normal_y.data(), m.normal_z.data());

    // Faces listed clockwise from outside face the viewer: each look changes
    // the visible window, and every vertex stays in front of the viewpoint.
    for (int glass : {0, 1}) {
        std::vector<uint8_t> target(IMAGE_BYTES, 200);
        morph_level = glass ? 16 : 0;
        draw_mesh(m, 0, target.data(), glass ? 1048576 : 0, glass);
        int changed = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) changed += target[y * IMAGE_WIDTH + x] != 200;
        EXPECT_GT(changed, 500) << "glass " << glass;
        for (int32_t i = 0; i < m.vertex_count; ++i) ASSERT_LT(m.depth[i], 1024);
    }
    morph_level = 0;
    mesh_table[0] = Mesh{};
}

}  // namespace
}  // namespace kelva
