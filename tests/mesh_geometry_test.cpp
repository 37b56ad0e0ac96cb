// The geometry pass: culling, frame slices, per-vertex values, filler hand-off,
// guards for vertices behind the viewpoint and for short records, and that
// the pass allocates nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/rotation.h"
#include "raster/edge.h"
#include "scene/scene.h"
#include "tests/support/allocation_count.h"
#include "tests/support/fixtures.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

constexpr uint8_t kTexel = 77;
constexpr uint8_t kBackground = 3;

using Vec = std::array<int32_t, 3>;

// With both angles 0 and distance 1023 the projection is exact for z = 0:
// model (2x, 2y, 0) lands on screen (x, y) relative to the centre.
Mesh make_mesh(const std::vector<Vec>& vertices, const std::vector<Vec>& faces, int frames = 1) {
    Mesh m;
    m.env_map = env_map;
    m.distance = 1023;
    m.vertex_count = static_cast<int32_t>(vertices.size());
    m.face_count = static_cast<int32_t>(faces.size());
    const size_t n = vertices.size();
    for (IntArray* a : {&m.vertex_x, &m.vertex_y, &m.vertex_z}) a->assign(n * frames, 0);
    for (size_t i = 0; i < n; ++i) {
        m.vertex_x[i] = vertices[i][0];
        m.vertex_y[i] = vertices[i][1];
        m.vertex_z[i] = vertices[i][2];
    }
    for (IntArray* a : {&m.screen_x, &m.screen_y, &m.depth, &m.reflect_u, &m.reflect_v,
                        &m.normal_x, &m.normal_y, &m.normal_z, &m.light})
        a->assign(n, 0);
    for (size_t j = 0; j < faces.size(); ++j) {
        m.face_p.push_back(faces[j][0]);
        m.face_q.push_back(faces[j][1]);
        m.face_r.push_back(faces[j][2]);
        m.face_extra.push_back(0);
        m.face_order.push_back(static_cast<int32_t>(j));
    }
    return m;
}

class MeshGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(allocate_buffers().ok);
        fill_row_offset();
        build_sine_table();
        clip_window = {0, 319, 0, 399};
        for (int i = 0; i < 256; ++i) shade_tables[i] = static_cast<uint8_t>(i);  // row 0: identity
        // Glass turns every pixel into the column it was given.
        for (int p = 0; p < 256; ++p)
            for (int c = 0; c < 256; ++c) translucency_table[p * 256 + c] = static_cast<uint8_t>(c);
        for (int i = 0; i < ENV_WIDTH * ENV_HEIGHT; ++i) env_map[i] = kTexel;
        target.assign(IMAGE_BYTES, kBackground);
        morph_level = 0;
        mesh_table[0] = Mesh{};
        mesh_table[0].tilt = 0;
        mesh_table[0].spin = 0;
    }
    void TearDown() override {
        morph_level = 0;
        for (Mesh& m : mesh_table) m = Mesh{};
    }

    uint8_t pixel(int x, int y) const { return target[y * IMAGE_WIDTH + x]; }
    int changed() const {
        int n = 0;
        for (uint8_t p : target) n += p != kBackground;
        return n;
    }

    std::vector<uint8_t> target;
};

// P = (100, 50), Q = (120, 50), R = (100, 70) on screen.
const std::vector<Vec> kTriangle = {{200, 100, 0}, {240, 100, 0}, {200, 140, 0}};

TEST_F(MeshGeometry, CullsFacesThatTurnAwayOrAreEdgeOn) {
    struct Case {
        const char* what;
        std::vector<Vec> vertices;
        Vec face;
        bool drawn;
    };
    const Case cases[] = {
        {"clockwise, A = 400", kTriangle, {0, 1, 2}, true},
        {"Q and R swapped, A = -400", kTriangle, {0, 2, 1}, false},
        {"collinear, A = 0", {{200, 100, 0}, {220, 100, 0}, {240, 100, 0}}, {0, 1, 2}, false},
        {"a vertex named twice, A = 0", kTriangle, {0, 1, 1}, false},
    };
    for (int glass : {0, 1}) {
        for (const Case& c : cases) {
            target.assign(IMAGE_BYTES, kBackground);
            Mesh m = make_mesh(c.vertices, {c.face});
            draw_mesh(m, 0, target.data(), glass ? 1048576 : 0, glass);
            EXPECT_EQ(m.screen_x[0], c.vertices[0][0] / 2) << c.what;
            EXPECT_EQ(m.screen_y[0], c.vertices[0][1] / 2) << c.what;
            EXPECT_EQ(changed() > 0, c.drawn) << c.what << ", glass " << glass;
            if (c.drawn) {
                EXPECT_EQ(pixel(105, 55), glass ? 16 : kTexel) << c.what;
                EXPECT_EQ(pixel(119, 69), kBackground) << c.what;  // outside the hypotenuse
            }
        }
    }
}

TEST_F(MeshGeometry, FrameSelectsASliceOfTheVertexArrays) {
    // Slice s holds one vertex at x = 2 (s + 1): screen x tells the slice.
    Mesh m = make_mesh({{2, 0, 0}}, {}, 100);
    for (int s = 0; s < 100; ++s) m.vertex_x[s] = 2 * (s + 1);
    struct Case {
        int frame, slice;
    };
    for (Case c : {Case{0, 0}, {100, 0}, {-1, 99}, {250, 50}, {-100, 0}, {-37, 63}, {99, 99},
                   {INT32_MIN, 0}}) {
        transform_vertices(m, c.frame);
        EXPECT_EQ(m.screen_x[0], c.slice + 1) << "frame " << c.frame;
    }
    // A slice the record has no storage for falls back to slice 0.
    Mesh one = make_mesh({{20, 0, 0}}, {}, 3);
    one.vertex_x[1] = 40;
    one.vertex_x[2] = 60;
    for (Case c : {Case{2, 2}, {3, 0}, {-1, 0}, {250, 0}}) {
        transform_vertices(one, c.frame);
        EXPECT_EQ(one.screen_x[0], (c.slice + 1) * 10) << "frame " << c.frame;
    }
}

TEST_F(MeshGeometry, ReflectionCoordinatesFollowDepth) {
    // (20, 0, 38) projects to (170, 100) at depth 37, (21, 0, -37) to (170, 100) at depth -37.
    Mesh m = make_mesh({{20, 0, 38}, {21, 0, -37}}, {});
    m.centre_x = 160;
    m.centre_y = 100;
    struct Case {
        int level;
        int vertex;
        int u, v;
    };
    for (Case c : {Case{0, 0, 207, 137}, {5, 0, 179, 109}, {5, 1, 161, 91}, {0, 1, 133, 63},
                   {16, 0, 179, 109}}) {
        morph_level = c.level;
        transform_vertices(m, 0);
        ASSERT_EQ(m.screen_x[c.vertex], 170);
        ASSERT_EQ(m.screen_y[c.vertex], 100);
        ASSERT_EQ(m.depth[c.vertex], c.vertex == 0 ? 37 : -37);
        EXPECT_EQ(m.reflect_u[c.vertex], c.u) << "level " << c.level;
        EXPECT_EQ(m.reflect_v[c.vertex], c.v) << "level " << c.level;
    }
}

TEST_F(MeshGeometry, LightIsTheNormalDottedWithTheTurnedLightVector) {
    // Unit normals read off the light direction itself.
    Mesh m = make_mesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {});
    m.normal_x = {1, 0, 0, 2};
    m.normal_y = {0, 1, 0, -3};
    m.normal_z = {0, 0, 1, 1};
    struct Case {
        int tilt, spin;
        Vec light;
    };
    for (Case c : {Case{-16, 0, {9580, 5197, 12521}}, {-16, 6, {10911, 5784, 11102}}}) {
        mesh_table[0].tilt = c.tilt;
        mesh_table[0].spin = c.spin;
        transform_vertices(m, 0);
        EXPECT_EQ((Vec{m.light[0], m.light[1], m.light[2]}), c.light);
        EXPECT_EQ(m.light[3], 2 * c.light[0] - 3 * c.light[1] + c.light[2]);
        // The rotation is left at (tilt, spin, 0).
        EXPECT_EQ(sin_x, sine_table[c.tilt + 256]);
        EXPECT_EQ(cos_y, sine_table[c.spin + 64]);
        EXPECT_EQ(sin_z, 0);
    }
    // Long normals wrap as 32-bit instead of faulting.
    m.normal_x[3] = m.normal_y[3] = m.normal_z[3] = INT32_MAX;
    transform_vertices(m, 0);
    const uint32_t expected = uint32_t(INT32_MAX) * uint32_t(10911) +
                              uint32_t(INT32_MAX) * uint32_t(5784) +
                              uint32_t(INT32_MAX) * uint32_t(11102);
    EXPECT_EQ(m.light[3], static_cast<int32_t>(expected));
}

TEST_F(MeshGeometry, GlassGetsLightPlusShade) {
    // Light 0 plus 16 in 16.16 selects column 16 everywhere.
    Mesh m = make_mesh(kTriangle, {{0, 1, 2}});
    draw_mesh(m, 0, target.data(), 1048576, 1);
    EXPECT_EQ(m.light, (IntArray{0, 0, 0}));
    EXPECT_EQ(pixel(105, 55), 16);
    EXPECT_EQ(pixel(101, 51), 16);
    // With both angles 0 the light vector is (9580, 9580, 9580): a normal of
    // (0, 0, 21) gives 201180, three columns more.
    m.normal_z = {21, 21, 21};
    target.assign(IMAGE_BYTES, kBackground);
    draw_mesh(m, 0, target.data(), 1048576, 1);
    EXPECT_EQ(m.light, (IntArray{201180, 201180, 201180}));
    EXPECT_EQ(pixel(105, 55), 19);
}

TEST_F(MeshGeometry, MetalSkipsOnlyAShadeRowThatChangesNothing) {
    // Row 0 is the identity; row 1 maps the texel elsewhere. Changing one
    // entry of row 0 must show, so the identity's shortcut may not outlive it.
    for (int c = 0; c < 256; ++c) shade_tables[256 + c] = static_cast<uint8_t>(255 - c);
    Mesh m = make_mesh(kTriangle, {{0, 1, 2}});
    struct Case {
        const char* name;
        int shade, changed_entry, expected;
    };
    const Case cases[] = {{"identity row", 0, -1, kTexel},
                          {"identity row but the texel's entry", 0, kTexel, 200},
                          {"identity row but its last entry", 0, 255, kTexel},
                          {"darkening row", 256, -1, 255 - kTexel}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 256; ++i) shade_tables[i] = static_cast<uint8_t>(i);
        if (c.changed_entry >= 0) shade_tables[c.changed_entry] = 200;
        for (bool with_glass : {false, true}) {
            target.assign(IMAGE_BYTES, kBackground);
            if (with_glass) {
                // The glass (column 16) over the metal leaves the metal's right
                // ends, which its spans do not reach.
                transform_vertices(m, 0);
                draw_metal_and_glass(m, target.data(), c.shade, 1048576);
                EXPECT_EQ(pixel(105, 55), 16);
                EXPECT_EQ(pixel(110, 60), c.expected);  // on the slanted edge
            } else {
                draw_mesh(m, 0, target.data(), c.shade, 0);
                EXPECT_EQ(pixel(105, 55), c.expected);
                EXPECT_EQ(pixel(101, 51), c.expected);
            }
        }
    }
}

TEST_F(MeshGeometry, NoFacesProjectsButDrawsNothing) {
    Mesh m = make_mesh(kTriangle, {});
    m.centre_x = 7;
    draw_mesh(m, 0, target.data(), 0, 0);
    draw_mesh(m, 0, target.data(), 1048576, 1);
    EXPECT_EQ(m.screen_x, (IntArray{107, 127, 107}));
    EXPECT_EQ(changed(), 0);
    // An empty record draws nothing at all.
    Mesh empty;
    draw_mesh(empty, 0, target.data(), 0, 0);
    EXPECT_EQ(changed(), 0);
}

TEST_F(MeshGeometry, EveryRecordUsesTheAnglesOfRecordZero) {
    mesh_table[0].tilt = 64;  // a quarter turn: +y goes to +z
    mesh_table[0].spin = 3;
    mesh_table[3] = make_mesh({{20, 100, 0}}, {});
    mesh_table[3].tilt = 0;
    mesh_table[3].spin = 0;
    draw_mesh(mesh_table[3], 0, target.data(), 0, 0);
    set_rotation(64, 3, 0);
    int32_t sx, sy, z;
    project_vertex(1023, 20, 100, 0, &sx, &sy, &z);
    EXPECT_EQ(mesh_table[3].screen_x[0], sx);
    EXPECT_EQ(mesh_table[3].screen_y[0], sy);
    EXPECT_EQ(mesh_table[3].depth[0], z);
    EXPECT_GT(z, 90);  // really turned, not the record's own zero angles
}

TEST_F(MeshGeometry, FacesWithAVertexAtOrBehindTheViewpointAreSkipped) {
    // Vertex 2 at z = 1026 has depth 1024. Its stored screen position (the
    // centre) would make the face (120, 50), (100, 50), (0, 0) clockwise: with
    // z = 0 it lands there and the face is drawn.
    for (int z : {1026, 4000, 0}) {
        target.assign(IMAGE_BYTES, kBackground);
        Mesh m = make_mesh({{200, 100, 0}, {240, 100, 0}, {0, 0, z}}, {{1, 0, 2}});
        for (int glass : {0, 1}) draw_mesh(m, 0, target.data(), glass ? 1048576 : 0, glass);
        if (z == 0) {
            EXPECT_GT(changed(), 0);
        } else {
            EXPECT_GE(m.depth[2], 1024);
            EXPECT_EQ(changed(), 0) << "z " << z;
        }
    }
}

TEST_F(MeshGeometry, ExtremeMeshesDrawWithoutFaulting) {
    // Huge and random coordinates, screen positions far outside the target,
    // texture coordinates far outside the texture: the pass and the fillers
    // must stay in bounds (checked under the sanitizers).
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), wide(-5000, 5000);
    for (int round = 0; round < 40; ++round) {
        std::vector<Vec> vertices;
        for (int i = 0; i < 12; ++i) {
            if (round % 2)
                vertices.push_back({any(rng), any(rng), any(rng)});
            else
                vertices.push_back({wide(rng), wide(rng), wide(rng) / 8});
        }
        std::vector<Vec> faces;
        for (int j = 0; j < 30; ++j)
            faces.push_back({int32_t(rng() % 12), int32_t(rng() % 12), int32_t(rng() % 12)});
        Mesh m = make_mesh(vertices, faces);
        m.distance = (round % 3 == 0) ? 300 : 40;
        m.centre_x = 160;
        m.centre_y = 100;
        for (int32_t& n : m.normal_x) n = any(rng);
        for (int32_t& n : m.normal_y) n = any(rng);
        mesh_table[0].tilt = round * 13;
        mesh_table[0].spin = -round * 7;
        morph_level = round % 17;
        draw_mesh(m, round, target.data(), (round % 16) * 256, 0);
        draw_mesh(m, round, target.data(), 1048576, 1);
    }
    SUCCEED();
}

TEST_F(MeshGeometry, ShortRecordsAndBadIndicesAreNeverReadPastTheirEnd) {
    Mesh m = make_mesh(kTriangle, {{0, 1, 2}, {0, 1, 7}, {-1, 1, 2}});
    m.vertex_count = 50;  // more than the arrays hold
    m.face_count = 9;     // more than face_order holds
    m.face_order = {0, 1, 2, 99, -5};
    draw_mesh(m, 0, target.data(), 0, 0);
    EXPECT_EQ(pixel(105, 55), kTexel);  // the one sound face is still drawn

    Mesh shorter = make_mesh(kTriangle, {{0, 1, 2}});
    shorter.light.resize(1);  // a per-vertex array shorter than the count
    shorter.face_q.clear();
    draw_mesh(shorter, 0, target.data(), 1048576, 1);

    Mesh no_texture = make_mesh(kTriangle, {{0, 1, 2}});
    no_texture.env_map = nullptr;
    target.assign(IMAGE_BYTES, kBackground);
    draw_mesh(no_texture, 0, target.data(), 0, 0);
    draw_mesh(no_texture, 0, nullptr, 1048576, 1);
    EXPECT_EQ(changed(), 0);
}

TEST_F(MeshGeometry, ClosedObjectFromFileShowsItsFrontInBothLooks) {
    // An octahedron with faces clockwise from outside, through the loader.
    const std::string dir = test::make_temp_dir("mesh_octahedron");
    test::write_file(dir + "/kelva0.kv3", test::fixture_mesh_file(60));
    const std::string base = dir + "/kelva";
    Status s = load_mesh(0, base.c_str(), 1);
    ASSERT_TRUE(s.ok) << s.message;
    Mesh& m = mesh_table[0];
    m.env_map = env_map;
    m.centre_x = 160;
    m.centre_y = 100;
    m.distance = 300;
    m.tilt = -16;
    m.spin = 6;
    compute_vertex_normals(m.vertex_count, m.face_count, m.vertex_x.data(), m.vertex_y.data(),
                           m.vertex_z.data(), m.face_p.data(), m.face_q.data(), m.face_r.data(),
                           m.normal_x.data(), m.normal_y.data(), m.normal_z.data());
    for (int i = 0; i < m.vertex_count; ++i) {  // normals point outward
        const int64_t out = int64_t{m.normal_x[i]} * m.vertex_x[i] +
                            int64_t{m.normal_y[i]} * m.vertex_y[i] +
                            int64_t{m.normal_z[i]} * m.vertex_z[i];
        EXPECT_GT(out, 0) << "vertex " << i;
    }
    for (int glass : {0, 1}) {
        target.assign(IMAGE_BYTES, 200);
        morph_level = glass ? 16 : 0;
        draw_mesh(m, 0, target.data(), glass ? 1048576 : 0, glass);
        // The front covers the centre; a convex object has no hole there, and
        // nothing lands far outside its outline.
        EXPECT_NE(pixel(160, 100), 200) << "glass " << glass;
        EXPECT_NE(pixel(150, 110), 200) << "glass " << glass;
        EXPECT_EQ(pixel(20, 20), 200) << "glass " << glass;
        EXPECT_EQ(pixel(300, 180), 200) << "glass " << glass;
    }
    // Seen from behind (half a turn of spin) the same outline is drawn by the other faces.
    morph_level = 0;
    m.spin = 134;
    target.assign(IMAGE_BYTES, 200);
    draw_mesh(m, 0, target.data(), 0, 0);
    EXPECT_NE(pixel(160, 100), 200);
}

// The glass over the metal takes the vertex pass the metal's drawing left in
// the record: drawing leaves every per-vertex value as the pass made it, so
// draw_faces after draw_mesh draws what a second draw_mesh would.
TEST_F(MeshGeometry, SecondDrawingOfAFrameNeedsNoSecondVertexPass) {
    const std::string dir = test::make_temp_dir("mesh_second_drawing");
    test::write_file(dir + "/kelva0.kv3", test::fixture_mesh_file(60));
    const std::string base = dir + "/kelva";
    ASSERT_TRUE(load_mesh(0, base.c_str(), 1).ok);
    Mesh& m = mesh_table[0];
    m.env_map = env_map;
    m.centre_x = 160;
    m.centre_y = 100;
    m.distance = 300;
    compute_vertex_normals(m.vertex_count, m.face_count, m.vertex_x.data(), m.vertex_y.data(),
                           m.vertex_z.data(), m.face_p.data(), m.face_q.data(), m.face_r.data(),
                           m.normal_x.data(), m.normal_y.data(), m.normal_z.data());
    for (int i = 0; i < ENV_WIDTH * ENV_HEIGHT; ++i) env_map[i] = static_cast<uint8_t>(i * 7 / 5);
    for (int i = 0; i < 8192; ++i) shade_tables[i] = static_cast<uint8_t>(i * 3 + i / 256);
    for (int level : {1, 7, 15})
        for (int spin : {0, 37, 134, 250}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", spin " + std::to_string(spin));
            morph_level = level;
            m.tilt = spin / 3 - 40;
            m.spin = spin;
            std::vector<uint8_t> twice(IMAGE_BYTES, 9), once(IMAGE_BYTES, 9);
            draw_mesh(m, 0, twice.data(), level * 256, 0);
            draw_mesh(m, 0, twice.data(), 1048576, 1);
            draw_mesh(m, 0, once.data(), level * 256, 0);
            const Mesh after_metal = m;
            draw_faces(m, once.data(), 1048576, 1);
            EXPECT_EQ(once, twice);
            transform_vertices(m, 0);
            EXPECT_EQ(after_metal.screen_x, m.screen_x);
            EXPECT_EQ(after_metal.screen_y, m.screen_y);
            EXPECT_EQ(after_metal.depth, m.depth);
            EXPECT_EQ(after_metal.light, m.light);
            EXPECT_EQ(after_metal.reflect_u, m.reflect_u);
            EXPECT_EQ(after_metal.reflect_v, m.reflect_v);
        }
}

TEST_F(MeshGeometry, DrawingAllocatesNothing) {
    Mesh m = make_mesh(kTriangle, {{0, 1, 2}, {0, 2, 1}});
    const long before = test::allocations.load();
    for (int level : {0, 7, 16}) {
        morph_level = level;
        draw_mesh(m, 0, target.data(), level * 256, 0);
        draw_mesh(m, 0, target.data(), 1048576, 1);
    }
    EXPECT_EQ(test::allocations.load() - before, 0);
}

}  // namespace
}  // namespace kelva
