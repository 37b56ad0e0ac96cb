// Vertex normals: worked examples, and agreement with a literal per-vertex
// scan on random meshes (degenerate faces, coordinates that overflow).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "mesh/normals.h"

namespace kelva {
namespace {

using Vec = std::array<int32_t, 3>;

// Checks compute_vertex_normals against hand-worked results and against a slower second
// computation of the same sums. A Shape keeps vertices and faces as parallel arrays, with p, q and
// r indexing into x, y and z. compute hands those arrays to the library, while reference scans
// each face for each vertex using the wrapping helpers below and indexes without a range check, so
// it is used only on shapes whose faces name existing vertices.
struct Shape {
    std::vector<int32_t> x, y, z, p, q, r;
};

// 32-bit wrapping through unsigned arithmetic, written out independently of
// the library's helpers.
int32_t w(uint32_t v) { return static_cast<int32_t>(v); }
int32_t sub(int32_t a, int32_t b) { return w(uint32_t(a) - uint32_t(b)); }
int32_t mul(int32_t a, int32_t b) { return w(uint32_t(a) * uint32_t(b)); }
int32_t add(int32_t a, int32_t b) { return w(uint32_t(a) + uint32_t(b)); }

// Every vertex scans every face, in file order.
std::vector<Vec> reference(const Shape& s) {
    const int vc = static_cast<int>(s.x.size()), fc = static_cast<int>(s.p.size());
    std::vector<Vec> out(vc);
    for (int i = 0; i < vc; ++i) {
        int32_t sx = 0, sy = 0, sz = 0, k = 0;
        for (int j = 0; j < fc; ++j) {
            const int32_t P = s.p[j], Q = s.q[j], R = s.r[j];
            // A face that names the vertex twice or three times still counts once, both in the sum
            // and in k.
            if (i != P && i != Q && i != R) continue;
            const int32_t ux = sub(s.x[Q], s.x[P]), uy = sub(s.y[Q], s.y[P]),
                          uz = sub(s.z[Q], s.z[P]);
            const int32_t vx = sub(s.x[R], s.x[P]), vy = sub(s.y[R], s.y[P]),
                          vz = sub(s.z[R], s.z[P]);
            sx = add(sx, sub(mul(uy, vz), mul(vy, uz)));
            sy = add(sy, sub(mul(uz, vx), mul(vz, ux)));
            sz = add(sz, sub(mul(ux, vy), mul(vx, uy)));
            ++k;
        }
        // The division truncates toward zero and the shift rounds down, so the order matters: -33
        // / 2 is -16 and then -1, where rounding down twice would give -17 and then -2.
        auto avg = [k](int32_t v) { return (v / k) >> 4; };
        // A vertex in no face keeps the zeros it was created with, which also avoids dividing by
        // zero.
        if (k > 0) out[i] = {avg(sx), avg(sy), avg(sz)};
    }
    return out;
}

std::vector<Vec> compute(const Shape& s) {
    const int vc = static_cast<int>(s.x.size());
    // The filler shows whether the library writes each entry, including the zeros of an unused
    // vertex.
    std::vector<int32_t> nx(vc, 12345), ny(vc, 12345), nz(vc, 12345);
    compute_vertex_normals(vc, static_cast<int>(s.p.size()), s.x.data(), s.y.data(), s.z.data(),
                           s.p.data(), s.q.data(), s.r.data(), nx.data(), ny.data(), nz.data());
    std::vector<Vec> out(vc);
    for (int i = 0; i < vc; ++i) out[i] = {nx[i], ny[i], nz[i]};
    return out;
}

TEST(MeshNormals, WorkedExamples) {
    struct Case {
        const char* what;
        Shape shape;
        std::vector<Vec> normals;
    };
    // In the three-face case the cross products are (0, 0, 100), (0, -70, 0) and zero. Vertex 0
    // has k = 3: -70 / 3 = -23, >> 4 = -2, and 100 / 3 = 33, >> 4 = 2. The degenerate face adds
    // nothing to the sum but still raises k.
    const Case cases[] = {
        {"single clockwise triangle",
         {{0, 10, 0}, {0, 0, 10}, {0, 0, 0}, {0}, {1}, {2}},
         {{0, 0, 6}, {0, 0, 6}, {0, 0, 6}}},
        {"same triangle with Q and R swapped: -100 >> 4 rounds down",
         {{0, 10, 0}, {0, 0, 10}, {0, 0, 0}, {0}, {2}, {1}},
         {{0, 0, -7}, {0, 0, -7}, {0, 0, -7}}},
        {"three faces, one degenerate, and an unused vertex",
         {{0, 10, 0, 0, 5}, {0, 0, 10, 0, 5}, {0, 0, 0, 7, 5}, {0, 0, 0}, {1, 1, 0}, {2, 3, 2}},
         {{0, -2, 2}, {0, -3, 3}, {0, 0, 3}, {0, -5, 0}, {0, 0, 0}}},
        // Cross product (0, 0, -17): k = 1 gives -17 >> 4 = -2.
        {"-17 with one face", {{0, 17, 0}, {0, 0, -1}, {0, 0, 0}, {0}, {1}, {2}},
         {{0, 0, -2}, {0, 0, -2}, {0, 0, -2}}},
        // Vertex 0 is in a face with z -33 and a degenerate one: -33 / 2 = -16, >> 4 = -1.
        {"-33 over two faces",
         {{0, 33, 0}, {0, 0, -1}, {0, 0, 0}, {0, 0}, {1, 0}, {2, 0}},
         {{0, 0, -1}, {0, 0, -3}, {0, 0, -3}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compute(c.shape), c.normals) << c.what;
        EXPECT_EQ(reference(c.shape), c.normals) << c.what;
    }
}

TEST(MeshNormals, MatchesThePerVertexScanOnRandomMeshes) {
    std::mt19937 rng(20261220);
    for (int round = 0; round < 300; ++round) {
        Shape s;
        const int vc = 1 + static_cast<int>(rng() % 40);
        const int fc = static_cast<int>(rng() % 80);
        // Small, medium and overflowing coordinate ranges.
        const int kind = round % 3;
        // Medium values can already wrap: edges reach 60000 and their products 3600000000, past
        // INT32_MAX. With huge values the edge differences can wrap as well.
        std::uniform_int_distribution<int32_t> small(-200, 200), medium(-30000, 30000),
            huge(INT32_MIN, INT32_MAX);
        for (int i = 0; i < vc; ++i) {
            for (auto* a : {&s.x, &s.y, &s.z})
                a->push_back(kind == 0 ? small(rng) : kind == 1 ? medium(rng) : huge(rng));
        }
        std::uniform_int_distribution<int32_t> index(0, vc - 1);
        for (int j = 0; j < fc; ++j) {
            int32_t P = index(rng), Q = index(rng), R = index(rng);
            switch (rng() % 6) {  // degenerate faces of every shape
                case 0: Q = P; break;
                case 1: R = Q; break;
                case 2: R = P; break;
                case 3: Q = R = P; break;
                default: break;
            }
            s.p.push_back(P);
            s.q.push_back(Q);
            s.r.push_back(R);
        }
        ASSERT_EQ(compute(s), reference(s)) << "round " << round;
    }
}

TEST(MeshNormals, FacesNamingMissingVerticesAreLeftOut) {
    // The loader never produces such a face; here it must neither be read nor crash.
    Shape s{{0, 10, 0}, {0, 0, 10}, {0, 0, 0}, {0, 0, 0}, {1, 7, -1}, {2, 1, 2}};
    // Faces 1 and 2 name vertices 7 and -1, so they must stay out of k too: vertex 0 gives 100 >>
    // 4 = 6, where k = 3 would give 33 >> 4 = 2.
    EXPECT_EQ(compute(s), (std::vector<Vec>{{0, 0, 6}, {0, 0, 6}, {0, 0, 6}}));
}

}  // namespace
}  // namespace kelva
