// The face loop's fast forms against the plain one: draw_faces (culled a
// chunk at a time, per-face tests dropped when the whole-array checks pass)
// and draw_metal_and_glass (the glass from the metal's marks) draw exactly
// what the plain per-face loop draws, for records that pass the checks and
// records that fail them; and the whole-array checks themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/arith.h"
#include "mesh/face_checks.h"
#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "raster/edge.h"
#include "raster/glass.h"
#include "tests/raster_fixture.h"

namespace kelva {
namespace {

// The face loop in its plain form: every test on every face.
void plain_draw_faces(const Mesh& m, uint8_t* target, int shade, int glass) {
    size_t n = m.vertex_count > 0 ? static_cast<size_t>(m.vertex_count) : 0;
    for (const IntArray* a : {&m.screen_x, &m.screen_y, &m.depth, &m.reflect_u, &m.reflect_v,
                              &m.normal_x, &m.normal_y, &m.normal_z, &m.vertex_x, &m.vertex_y,
                              &m.vertex_z, &m.light})
        n = std::min(n, a->size());
    const size_t face_arrays = std::min({m.face_p.size(), m.face_q.size(), m.face_r.size()});
    const size_t faces =
        std::min(m.face_count > 0 ? static_cast<size_t>(m.face_count) : 0, m.face_order.size());
    if (n == 0 || (glass == 0 && m.env_map == nullptr)) return;
    for (size_t i = 0; i < faces; ++i) {
        const uint32_t f = static_cast<uint32_t>(m.face_order[i]);
        if (f >= face_arrays) continue;
        const uint32_t p = static_cast<uint32_t>(m.face_p[f]);
        const uint32_t q = static_cast<uint32_t>(m.face_q[f]);
        const uint32_t r = static_cast<uint32_t>(m.face_r[f]);
        if (p >= n || q >= n || r >= n) continue;
        const int32_t xp = m.screen_x[p], yp = m.screen_y[p], xq = m.screen_x[q],
                      yq = m.screen_y[q], xr = m.screen_x[r], yr = m.screen_y[r];
        const int32_t area = wrap_sub(wrap_mul(wrap_sub(xq, xp), wrap_sub(yr, yp)),
                                      wrap_mul(wrap_sub(yq, yp), wrap_sub(xr, xp)));
        if (area < 1) continue;
        if (m.depth[p] >= 1024 || m.depth[q] >= 1024 || m.depth[r] >= 1024) continue;
        if (glass == 0)
            fill_reflection_triangle(xp, yp, xq, yq, xr, yr, m.reflect_u[p], m.reflect_v[p],
                                     m.reflect_u[q], m.reflect_v[q], m.reflect_u[r],
                                     m.reflect_v[r], m.env_map, target, shade);
        else
            fill_glass_triangle(xp, yp, xq, yq, xr, yr, target, wrap_add(m.light[p], shade),
                                wrap_add(m.light[q], shade), wrap_add(m.light[r], shade));
    }
}

// What a record asks of the loop beyond ordinary faces.
struct Shape {
    const char* what;
    int vertices, faces;
    int behind = 0;        // vertices at or behind the viewpoint (depth 1024 and more)
    int bad_order = 0;     // face_order entries past the face arrays, or negative
    int bad_vertex = 0;    // face vertex indices past the vertices, or negative
    int wide = 0;          // vertices far off screen, whose areas wrap in 32 bits
    int short_faces = 0;   // face arrays shorter than face_count by this much
    int short_vertex = 0;  // one per-vertex array shorter than vertex_count by this much
    bool shuffled = false; // face_order not 0, 1, 2, ...
};

// A record whose per-vertex values are set as the vertex pass would leave
// them: the loop reads only those, so no vertex pass is run.
Mesh make_record(const Shape& s, uint32_t seed) {
    test::Lcg random(seed);
    Mesh m;
    m.env_map = env_map;
    m.vertex_count = s.vertices;
    m.face_count = s.faces;
    const size_t n = static_cast<size_t>(s.vertices);
    for (IntArray* a : {&m.vertex_x, &m.vertex_y, &m.vertex_z, &m.normal_x, &m.normal_y,
                        &m.normal_z, &m.screen_x, &m.screen_y, &m.depth, &m.reflect_u,
                        &m.reflect_v, &m.light})
        a->assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // Around a centre so that neighbours overlap and the order shows.
        m.screen_x[i] = random.range(60, 300);
        m.screen_y[i] = random.range(-20, 420);
        m.depth[i] = random.range(-900, 1023);
        m.reflect_u[i] = random.range(0, 511);
        m.reflect_v[i] = random.range(0, 479);
        m.light[i] = random.range(0, 200 << 16);
    }
    for (int k = 0; k < s.behind; ++k)
        m.depth[random.next() % n] =
            k % 3 == 0 ? 1024 : (k % 3 == 1 ? INT32_MAX : random.range(1024, 1 << 20));
    for (int k = 0; k < s.wide; ++k) {
        const size_t i = random.next() % n;
        m.screen_x[i] = k % 2 ? random.range(40000, 70000) : -random.range(40000, 70000);
        m.screen_y[i] = k % 3 ? random.range(40000, 70000) : -random.range(40000, 70000);
    }
    for (int j = 0; j < s.faces; ++j) {
        m.face_p.push_back(random.range(0, s.vertices - 1));
        m.face_q.push_back(random.range(0, s.vertices - 1));
        m.face_r.push_back(random.range(0, s.vertices - 1));
        m.face_order.push_back(j);
    }
    if (s.shuffled)
        for (int j = s.faces - 1; j > 0; --j)
            std::swap(m.face_order[j], m.face_order[random.next() % (j + 1)]);
    for (int k = 0; k < s.bad_order; ++k)
        m.face_order[random.next() % s.faces] =
            k % 2 ? -1 - random.range(0, 5) : s.faces + random.range(0, 5);
    for (int k = 0; k < s.bad_vertex; ++k) {
        const uint32_t which = (k + seed) % 3;
        IntArray& a = which == 0 ? m.face_p : (which == 1 ? m.face_q : m.face_r);
        a[random.next() % s.faces] =
            k % 2 ? INT32_MIN + random.range(0, 5) : s.vertices + random.range(0, 5);
    }
    if (s.short_faces > 0) m.face_r.resize(m.face_r.size() - s.short_faces);
    if (s.short_vertex > 0) m.reflect_v.resize(n - s.short_vertex);
    return m;
}

class MeshFaceLoop : public ::testing::Test {
protected:
    void SetUp() override {
        test::set_up_raster_globals();
        for (int i = 0; i < ENV_WIDTH * ENV_HEIGHT; ++i) env_map[i] = static_cast<uint8_t>(i * 7 / 5);
        for (int i = 0; i < 8192; ++i) shade_tables[i] = static_cast<uint8_t>(i * 3 + i / 256);
        for (int i = 0; i < TABLE_BYTES; ++i)
            translucency_table[i] = static_cast<uint8_t>((i >> 8) * 5 + (i & 255) * 3);
    }
    void TearDown() override { morph_level = 0; }
};

const Shape kShapes[] = {
    {"ordinary", 60, 700},
    {"shuffled order", 60, 700, 0, 0, 0, 0, 0, 0, true},
    {"a vertex behind", 60, 700, 1},
    {"many behind", 60, 700, 25, 0, 0, 0, 0, 0, true},
    {"order past the faces", 60, 700, 0, 9},
    {"vertex indices past the vertices", 60, 700, 0, 0, 9},
    {"one vertex index past the vertices", 60, 700, 0, 0, 1},
    {"bad indices and vertices behind", 60, 700, 6, 5, 5, 0, 0, 0, true},
    {"areas that wrap", 80, 900, 0, 0, 0, 12},
    {"short face arrays", 60, 700, 0, 0, 0, 0, 40},
    {"short vertex array", 60, 700, 0, 0, 0, 0, 0, 7},
    {"fewer faces than a chunk", 12, 30, 1, 1, 1},
    {"one face", 3, 1},
    {"one chunk and one face", 50, 257, 0, 0, 0, 0, 0, 0, true},
    {"a word of marks and one face", 50, 65},
};

TEST_F(MeshFaceLoop, DrawFacesDrawsWhatThePlainLoopDraws) {
    for (const Shape& s : kShapes)
        for (uint32_t seed : {1u, 2u, 3u})
            for (int glass : {0, 1}) {
                SCOPED_TRACE(std::string(s.what) + ", seed " + std::to_string(seed) + ", glass " +
                             std::to_string(glass));
                Mesh m = make_record(s, seed);
                const int shade = glass ? 1048576 : 5 * 256;
                test::GuardedTarget fast(9), plain(9);
                edge_table = EdgeTable{};
                draw_faces(m, fast.data(), shade, glass);
                const EdgeTable fast_edges = edge_table;
                edge_table = EdgeTable{};
                plain_draw_faces(m, plain.data(), shade, glass);
                ASSERT_EQ(0, std::memcmp(fast.data(), plain.data(), IMAGE_BYTES));
                EXPECT_EQ(0, std::memcmp(&fast_edges, &edge_table, sizeof edge_table));
                EXPECT_TRUE(fast.guards_intact());
            }
}

TEST_F(MeshFaceLoop, MetalAndGlassDrawWhatTwoPlainLoopsDraw) {
    for (const Shape& s : kShapes)
        for (uint32_t seed : {4u, 5u}) {
            SCOPED_TRACE(std::string(s.what) + ", seed " + std::to_string(seed));
            Mesh m = make_record(s, seed);
            test::GuardedTarget fast(9), plain(9);
            draw_metal_and_glass(m, fast.data(), 7 * 256, 1048576);
            plain_draw_faces(m, plain.data(), 7 * 256, 0);
            plain_draw_faces(m, plain.data(), 1048576, 1);
            ASSERT_EQ(0, std::memcmp(fast.data(), plain.data(), IMAGE_BYTES));
            EXPECT_TRUE(fast.guards_intact());
        }
    // Without a texture only the glass is drawn.
    Mesh m = make_record(kShapes[0], 6);
    m.env_map = nullptr;
    test::GuardedTarget fast(9), plain(9);
    draw_metal_and_glass(m, fast.data(), 7 * 256, 1048576);
    plain_draw_faces(m, plain.data(), 1048576, 1);
    EXPECT_EQ(0, std::memcmp(fast.data(), plain.data(), IMAGE_BYTES));
}

// More faces than the marks hold: both drawings cull for themselves.
TEST_F(MeshFaceLoop, MetalAndGlassOfARecordPastTheMarks) {
    for (int faces : {65536, 65537}) {
        SCOPED_TRACE(faces);
        Shape s{"many faces", 64, faces, 0, 0, 0, 0, 0, 0, true};
        Mesh m = make_record(s, 7);
        // Small triangles, so that the many faces draw quickly.
        for (size_t i = 0; i < m.screen_x.size(); ++i) {
            m.screen_x[i] = 150 + static_cast<int32_t>(i % 8) * 2;
            m.screen_y[i] = 90 + static_cast<int32_t>(i / 8) * 2;
        }
        test::GuardedTarget fast(9), plain(9);
        draw_metal_and_glass(m, fast.data(), 3 * 256, 1048576);
        plain_draw_faces(m, plain.data(), 3 * 256, 0);
        plain_draw_faces(m, plain.data(), 1048576, 1);
        EXPECT_EQ(0, std::memcmp(fast.data(), plain.data(), IMAGE_BYTES));
    }
}

// The checks against a plain loop: every length up to a few vectors and a
// long one, the largest value at every place, at and around the bounds.
TEST(MeshFaceChecks, MatchAPlainLoop) {
    test::Lcg random(17);
    const int32_t specials[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 1023, 1024, 1025, INT32_MAX};
    for (size_t n : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 1000}) {
        for (size_t place = 0; place <= n; ++place) {
            if (n > 100 && place % 97 != 0 && place != n - 1) continue;
            for (int32_t special : specials) {
                std::vector<int32_t> values(n);
                for (int32_t& v : values) v = random.range(-2000, 1000);
                if (place < n) values[place] = special;
                bool below = true, indices = true;
                for (int32_t v : values) {
                    below = below && v < 1024;
                    indices = indices && static_cast<uint32_t>(v) < 1024u;
                }
                SCOPED_TRACE("n " + std::to_string(n) + ", place " + std::to_string(place) +
                             ", value " + std::to_string(special));
                EXPECT_EQ(all_below(values.data(), n, 1024), below);
                EXPECT_EQ(all_indices_below(values.data(), n, 1024), indices);
                // All in range, then the one at `place` just past the bound.
                for (int32_t& v : values) v = random.range(0, 1023);
                EXPECT_TRUE(all_below(values.data(), n, 1024));
                EXPECT_TRUE(all_indices_below(values.data(), n, 1024));
                if (place < n) {
                    values[place] = 1024;
                    EXPECT_FALSE(all_below(values.data(), n, 1024));
                    EXPECT_FALSE(all_indices_below(values.data(), n, 1024));
                    values[place] = -1;
                    EXPECT_TRUE(all_below(values.data(), n, 1024));
                    EXPECT_FALSE(all_indices_below(values.data(), n, 1024));
                }
            }
        }
    }
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, -1};
    EXPECT_TRUE(all_below(extremes, 1, INT32_MIN + 1));
    EXPECT_FALSE(all_below(extremes, 2, INT32_MAX));
    EXPECT_TRUE(all_indices_below(extremes + 1, 1, 1u << 31));
    EXPECT_FALSE(all_indices_below(extremes, 1, 1u << 31));
    EXPECT_FALSE(all_indices_below(extremes + 2, 1, UINT32_MAX));
    EXPECT_TRUE(all_indices_below(extremes, 0, 0));
}

}  // namespace
}  // namespace kelva
