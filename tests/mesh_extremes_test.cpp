// The three extreme objects of the soak, checked to be what they claim (past
// the columns, behind the viewpoint, light past the table) and drawn through
// the geometry pass at every angle in both looks without a write outside the
// target or below the clip window.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "raster/edge.h"
#include "scene/scene.h"
#include "tests/extreme_meshes.h"

namespace kelva {
namespace {

// Draws deliberately extreme meshes and looks for damage around the picture. For each mesh the
// fixture fills the global tables and puts the parsed, placed mesh in mesh_table[0]. One test
// sweeps the angles through transform_vertices to prove that the mesh is as extreme as its name
// says. The other draws it into a buffer edged with CANARY bytes and compares those bytes after
// each angle and morph level.
constexpr uint8_t CANARY = 0xA5;
// Sixteen picture rows on either side of the target, so a write that strays by a few rows lands in
// memory the test owns and can check.
constexpr size_t GUARD = 16 * IMAGE_WIDTH;

class RobustGeometry : public ::testing::TestWithParam<test::RobustMesh> {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test draws with missing
    // buffers or an unparsed mesh.
    void SetUp() override {
        ASSERT_TRUE(allocate_buffers().ok);
        fill_row_offset();
        build_sine_table();
        // Row 399 is the last that may be drawn; the drawing test expects the rows from 400 on to
        // stay untouched.
        clip_window = {0, 319, 0, 399};
        // No texel or table entry is the canary, so any stray write shows.
        for (int i = 0; i < ENV_WIDTH * ENV_HEIGHT; ++i) env_map[i] = static_cast<uint8_t>(i & 0x7F);
        for (int i = 0; i < 8192; ++i) shade_tables[i] = static_cast<uint8_t>(i & 0x7F);
        for (int i = 0; i < TABLE_BYTES; ++i) translucency_table[i] = static_cast<uint8_t>((i >> 3) & 0x7F);

        // The mesh goes through the text format and the parser, so the test draws what a loaded
        // file would give.
        const std::string text = kelva::forge::format_mesh(GetParam().make());
        Mesh loaded;
        ASSERT_TRUE(parse_mesh(text.data(), text.size(), "kelva0.kv3", 1, loaded).ok);
        Mesh& m = mesh_table[0];
        // The move replaces the whole entry, so the environment map, the placing and the normals
        // must follow it.
        m = std::move(loaded);
        m.env_map = env_map;
        place_mesh(m);
        compute_vertex_normals(m.vertex_count, m.face_count, m.vertex_x.data(), m.vertex_y.data(),
                               m.vertex_z.data(), m.face_p.data(), m.face_q.data(), m.face_r.data(),
                               m.normal_x.data(), m.normal_y.data(), m.normal_z.data());
    }
    // The mesh slot and morph_level are global and would carry over into the next test.
    void TearDown() override {
        mesh_table[0] = Mesh{};
        morph_level = 0;
    }
};

// Minima start at the largest value and maxima at the smallest, so the first vertex in front sets
// both.
struct Extremes {
    int32_t min_x = INT32_MAX, max_x = INT32_MIN;  // of vertices in front of the viewpoint
    int32_t min_column = INT32_MAX, max_column = INT32_MIN;  // glass light, table columns
    int angles_with_a_vertex_behind = 0;
    int angles_with_every_vertex_in_front = 0;
};

// Every tilt and spin in steps of 4, as the scene places the mesh.
Extremes sweep(Mesh& m) {
    Extremes e;
    for (int tilt = 0; tilt < 256; tilt += 4)
        for (int spin = 0; spin < 256; spin += 4) {
            m.tilt = tilt;
            m.spin = spin;
            transform_vertices(m, 0);
            bool behind = false;
            for (int i = 0; i < m.vertex_count; ++i) {
                // A vertex at depth 1024 or more counts as behind the viewpoint, and its screen
                // position and light are left out of the ranges.
                if (m.depth[i] >= 1024) {
                    behind = true;
                    continue;
                }
                e.min_x = std::min(e.min_x, m.screen_x[i]);
                e.max_x = std::max(e.max_x, m.screen_x[i]);
                // 1048576 is 16 << 16, the light offset the glass look is drawn with, so light 0
                // falls in column 16. Light -1114112 gives column -1 and light 15728640 gives 256,
                // just past either end. The sum is unsigned because signed overflow would be
                // undefined.
                const int32_t column = static_cast<int32_t>(
                    static_cast<uint32_t>(m.light[i]) + 1048576u) >> 16;
                e.min_column = std::min(e.min_column, column);
                e.max_column = std::max(e.max_column, column);
            }
            // Each of the 64 * 64 angles adds to exactly one counter, so a zero in one means all
            // 4096 fell in the other.
            ++(behind ? e.angles_with_a_vertex_behind : e.angles_with_every_vertex_in_front);
        }
    return e;
}

TEST_P(RobustGeometry, IsTheExtremeItClaims) {
    const Extremes e = sweep(mesh_table[0]);
    const std::string name = GetParam().name;
    if (name == "wide") {
        EXPECT_LT(e.min_x, -1000);
        EXPECT_GT(e.max_x, 639 + 1000);
    } else if (name == "behind") {
        // At least one vertex is behind at every angle tried; the others may be in front.
        EXPECT_EQ(e.angles_with_every_vertex_in_front, 0);
    } else if (name == "long_normals") {
        // With no vertex behind, every vertex's light enters the column range.
        EXPECT_EQ(e.angles_with_a_vertex_behind, 0);
        EXPECT_LT(e.min_column, 0);
        EXPECT_GT(e.max_column, 255);
    }
}

TEST_P(RobustGeometry, EveryAngleAndLookStaysInsideTheTarget) {
    std::vector<uint8_t> memory(GUARD + IMAGE_BYTES + GUARD);
    uint8_t* target = memory.data() + GUARD;
    // One block long enough for both comparisons: the guards and the 80 rows below the clip
    // window.
    const std::vector<uint8_t> canary(std::max<size_t>(GUARD, IMAGE_WIDTH * 80), CANARY);
    Mesh& m = mesh_table[0];
    int drawn_rows = 0;
    for (int tilt = 0; tilt < 256; tilt += 12)
        for (int spin = 0; spin < 256; spin += 12)
            for (int level : {0, 1, 15, 16}) {
                std::memset(memory.data(), CANARY, memory.size());
                // Only the 400 rows that may be drawn get the background value; the rows below
                // keep the canary.
                for (int y = 0; y < 400; ++y) std::memset(target + IMAGE_WIDTH * y, 0x40, IMAGE_WIDTH);
                morph_level = level;
                m.tilt = tilt;
                m.spin = spin;
                // Level 0 draws only the solid look and level 16 only the glass one. Levels 1 and
                // 15 draw both, glass on top, with solid light offsets of 256 and 3840.
                if (level < 16) draw_mesh(m, 0, target, level * 256, 0);
                if (level > 0) draw_mesh(m, 0, target, 1048576, 1);
                ASSERT_EQ(std::memcmp(memory.data(), canary.data(), GUARD), 0)
                    << "above the target, tilt " << tilt << " spin " << spin << " level " << level;
                ASSERT_EQ(std::memcmp(target + IMAGE_BYTES, canary.data(), GUARD), 0)
                    << "below the target, tilt " << tilt << " spin " << spin << " level " << level;
                ASSERT_EQ(std::memcmp(target + IMAGE_WIDTH * 400, canary.data(), IMAGE_WIDTH * 80), 0)
                    << "below the clip window, tilt " << tilt << " spin " << spin << " level " << level;
                // Counts rows where at least one pixel differs from the background.
                for (int y = 0; y < 400; ++y)
                    drawn_rows += std::count(target + IMAGE_WIDTH * y, target + IMAGE_WIDTH * (y + 1),
                                             uint8_t{0x40}) < IMAGE_WIDTH;
            }
    // Without this, a mesh that drew nothing would pass every comparison above.
    EXPECT_GT(drawn_rows, 0) << "the object was never drawn";
}

// The mesh name becomes the end of the test name, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Extreme, RobustGeometry, ::testing::ValuesIn(test::ROBUST_MESHES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelva
