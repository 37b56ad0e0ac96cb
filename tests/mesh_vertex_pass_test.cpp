// The vertex pass a vector at a time against the one-vertex-at-a-time loop:
// the same six values for every vertex, whatever the inputs, and for counts
// that leave a remainder after the whole vectors.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/arith.h"
#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "mesh/rotation.h"
#include "mesh/vertex_pass.h"
#include "tests/raster_fixture.h"

namespace kelva {
namespace {

struct Outputs {
    explicit Outputs(size_t n)
        : screen_x(n, 7), screen_y(n, 7), depth(n, 7), light(n, 7), reflect_u(n, 7), reflect_v(n, 7) {}
    void aim(VertexPass& p) {
        p.screen_x = screen_x.data();
        p.screen_y = screen_y.data();
        p.depth = depth.data();
        p.light = light.data();
        p.reflect_u = reflect_u.data();
        p.reflect_v = reflect_v.data();
    }
    std::vector<int32_t> screen_x, screen_y, depth, light, reflect_u, reflect_v;
};

// Vertices from ordinary to absurd: every pair of the extremes (at and behind
// the viewpoint, the ends of the range), then random values of 12, 20 and 32 bits.
struct Vertices {
    Vertices() {
        const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1000000, -1024, -1, 0, 1, 300,
                                    1023, 1024, 1025, 99999, INT32_MAX};
        for (int32_t a : extremes)
            for (int32_t b : extremes) add(a, b, wrap_sub(b, a));
        test::Lcg random(91);
        auto value = [&](int bits) {
            const uint32_t word = random.next() << 8 ^ random.next();
            return wrap_sub(static_cast<int32_t>(word >> (32 - bits)),
                            static_cast<int32_t>(uint32_t{1} << (bits - 1)));
        };
        // Sums that are whole multiples of a distance, or just beside one: where
        // a division through a reciprocal would round across an integer.
        // (2045 times 1048113 is one: 1 / 2045 rounded, times it, truncates
        // to one less.)
        for (int32_t d : {3, 300, 2045, 7919, 1 << 30, INT32_MAX})
            for (int32_t j = -40; j <= 40; ++j)
                for (int32_t k : {j, INT32_MAX / d - j - 40}) {
                    const int32_t m = wrap_mul(k, d);
                    add(m, wrap_add(m, 1), wrap_sub(m, 1));
                    add(wrap_sub(0, m), m / 1024, wrap_sub(m / 1024, 1));
                }
        // With no turn and distance 1 the projection divides 512 x by
        // 1024 - (z >> 10): these are exact multiples where the same kind of
        // rounding happens (512 * 4145152 = 253 * 8388608).
        for (auto [x, d] : {std::pair{4145152, 253}, std::pair{4104192, 501},
                            std::pair{4169728, 509}, std::pair{4108288, 1003}})
            add(x, -x, (1024 - d) << 10);
        for (int i = 0; i < 3000; ++i) {
            const int bits = i % 3 == 0 ? 32 : (i % 3 == 1 ? 20 : 12);
            add(value(bits), value(bits), value(bits));
            normal_x.back() = value(i % 2 ? 32 : 12);
            normal_y.back() = value(i % 2 ? 32 : 12);
            normal_z.back() = value(i % 2 ? 32 : 12);
        }
    }
    void add(int32_t a, int32_t b, int32_t c) {
        x.push_back(a);
        y.push_back(b);
        z.push_back(c);
        normal_x.push_back(wrap_sub(c, b));
        normal_y.push_back(a);
        normal_z.push_back(wrap_add(b, 1024));
    }
    std::vector<int32_t> x, y, z, normal_x, normal_y, normal_z;
};

TEST(VertexPass, WideEqualsOneAtATime) {
    const Vertices v;
    const size_t total = v.x.size();
    struct Case {
        int32_t sin_a, cos_a, sin_b, cos_b, distance;
        bool quarter;
    };
    const Case cases[] = {
        {0, 1024, 0, 1024, 1, false},           // no turn
        {0, 1024, 0, 1024, 3, true},
        {0, 1024, 0, 1024, 7919, false},
        {0, 1, 0, 1, 1 << 30, false},           // sums that are the coordinates
        {0, 1, 0, 1, INT32_MAX, true},
        {0, -1, 0, 1, 300, false},
        {0, 1, 0, 1, 2045, true},
        {0, 1, 0, 1, 1, false},
        {0, 1, 0, -1, 2045, false},
        {391, 946, -724, 724, 2, true},         // the demo's kind of angles
        {-1024, 0, 1023, -25, 300, false},
        {-1000, 213, 33, -1010, 7919, true},
        {INT32_MAX, INT32_MIN, -7, 3, 1 << 30, false},  // sums that wrap
        {INT32_MIN, -1, INT32_MAX, 12345, INT32_MAX, true},
    };
    for (const Case& c : cases)
        for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{8}, size_t{17}, total}) {
            SCOPED_TRACE("distance " + std::to_string(c.distance) + ", " + std::to_string(n) +
                         " vertices");
            VertexPass pass{v.x.data(), v.y.data(), v.z.data(), v.normal_x.data(),
                            v.normal_y.data(), v.normal_z.data(), c.sin_a, c.cos_a, c.sin_b,
                            c.cos_b, c.distance, 160, -100, 9600, -3, INT32_MIN, c.quarter,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
            Outputs plain(total), wide(total);
            plain.aim(pass);
            project_range(pass, 0, n);
            wide.aim(pass);
            project_vertices(pass, n);
            for (size_t i = 0; i < total; ++i) {
                SCOPED_TRACE("vertex " + std::to_string(i));
                ASSERT_EQ(wide.screen_x[i], plain.screen_x[i]);
                ASSERT_EQ(wide.screen_y[i], plain.screen_y[i]);
                ASSERT_EQ(wide.depth[i], plain.depth[i]);
                ASSERT_EQ(wide.light[i], plain.light[i]);
                ASSERT_EQ(wide.reflect_u[i], plain.reflect_u[i]);
                ASSERT_EQ(wide.reflect_v[i], plain.reflect_v[i]);
            }
        }
}

// A SIMD build takes the whole vectors itself and leaves only the remainder,
// so the test above compares two different loops.
TEST(VertexPass, SimdBuildTakesWholeVectors) {
#if defined(KELVA_SIMD)
    const Vertices v;
    Outputs out(v.x.size());
    VertexPass pass{v.x.data(), v.y.data(), v.z.data(), v.normal_x.data(), v.normal_y.data(),
                    v.normal_z.data(), 0, 1024, 0, 1024, 1, 0, 0, 0, 0, 0, false,
                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    out.aim(pass);
    const size_t done = project_wide(pass, 1001);
    EXPECT_GT(done, 0u);
    EXPECT_LE(done, 1001u);
    EXPECT_GT(done + 16, 1001u);
#else
    GTEST_SKIP() << "built without SIMD";
#endif
}

// ---- Vertex pass ---------------------------------------------------------

// transform_vertices' branch-free loop against project_vertex and wrap_div
// vertex by vertex, over vertices from ordinary to absurd (at and behind the
// viewpoint, near the ends of the range), distances with and without the
// loop, both reflection divisors and several angles.
TEST(VertexPassFastPath, MatchesProjectVertexAndTheDivisionByD) {
    build_sine_table();
    test::Lcg random(47);
    std::vector<int32_t> coords = {INT32_MIN, INT32_MIN + 1, -1000000, -1024, -1, 0, 1, 300,
                                   1023, 1024, 1025, 99999, INT32_MAX};
    Mesh m;
    for (int32_t a : coords)
        for (int32_t b : coords) {
            m.vertex_x.push_back(a);
            m.vertex_y.push_back(b);
            m.vertex_z.push_back(wrap_sub(b, a));
        }
    for (int i = 0; i < 2000; ++i) {
        const int range = i % 3 == 0 ? 32 : (i % 3 == 1 ? 20 : 12);
        auto value = [&] {
            // Centred on 0; at the full 32 bits the shift wraps, as everything here does.
            return wrap_sub(static_cast<int32_t>((random.next() << 8 ^ random.next()) >> (32 - range)),
                            static_cast<int32_t>(uint32_t{1} << (range - 1)));
        };
        m.vertex_x.push_back(value());
        m.vertex_y.push_back(value());
        m.vertex_z.push_back(value());
    }
    const size_t n = m.vertex_x.size();
    m.vertex_count = static_cast<int32_t>(n);
    for (IntArray* a : {&m.screen_x, &m.screen_y, &m.depth, &m.light, &m.reflect_u, &m.reflect_v})
        a->assign(n, 0);
    for (IntArray* a : {&m.normal_x, &m.normal_y, &m.normal_z})
        for (size_t i = 0; i < n; ++i)
            a->push_back(static_cast<int32_t>(random.next() << 8 ^ random.next()));
    m.centre_x = 160;
    m.centre_y = 100;

    const Mesh saved_first = mesh_table[0];
    const int32_t saved_level = morph_level;
    for (int32_t distance : {1, 2, 300, 7919, 1 << 30, INT32_MAX, 0, -1, -300, INT32_MIN})
        for (int32_t level : {0, 7})
            for (auto [tilt, spin] : {std::pair{-16, 0}, std::pair{37, 201}, std::pair{-1000, 6}}) {
                m.distance = distance;
                morph_level = level;
                mesh_table[0].tilt = tilt;
                mesh_table[0].spin = spin;
                transform_vertices(m, 0);

                int32_t lx, ly, lz;
                set_rotation(wrap_sub(0, tilt), wrap_sub(0, spin), 0);
                rotate_vector(9600, 9600, 9600, &lx, &ly, &lz);
                set_rotation(tilt, spin, 0);
                const int32_t d = level == 0 ? 1 : 4;
                for (size_t i = 0; i < n; ++i) {
                    int32_t sx, sy, z;
                    project_vertex(distance, m.vertex_x[i], m.vertex_y[i], m.vertex_z[i], &sx, &sy,
                                   &z);
                    sx = wrap_add(sx, 160);
                    sy = wrap_add(sy, 100);
                    const int32_t shift = wrap_div(z, d);
                    const int32_t light =
                        wrap_add(wrap_add(wrap_mul(m.normal_x[i], lx), wrap_mul(m.normal_y[i], ly)),
                                 wrap_mul(m.normal_z[i], lz));
                    SCOPED_TRACE(::testing::Message() << "distance " << distance << " level "
                                                      << level << " tilt " << tilt << " vertex " << i);
                    ASSERT_EQ(m.screen_x[i], sx);
                    ASSERT_EQ(m.screen_y[i], sy);
                    ASSERT_EQ(m.depth[i], z);
                    ASSERT_EQ(m.light[i], light);
                    ASSERT_EQ(m.reflect_u[i], wrap_add(sx, shift));
                    ASSERT_EQ(m.reflect_v[i], wrap_add(sy, shift));
                }
            }
    mesh_table[0] = saved_first;
    morph_level = saved_level;
}

}  // namespace
}  // namespace kelva
