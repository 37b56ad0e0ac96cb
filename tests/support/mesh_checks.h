// Face orientation for the tests' own objects, and the check that an object
// is closed and convex with every face pointing out.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "tools/forge/forge.h"
#include "tools/forge/vec3.h"

namespace kelva::test {

// Swaps the last two corners of `face` when its normal points toward the
// origin, which lies inside every object these tests build.
inline void orient_away_from_origin(const std::vector<forge::Point>& vertices,
                                    std::array<int32_t, 3>& face) {
    const auto& p = vertices[face[0]];
    const auto& q = vertices[face[1]];
    const auto& r = vertices[face[2]];
    const forge::Vec thrice_centre = {int64_t{p[0]} + q[0] + r[0], int64_t{p[1]} + q[1] + r[1],
                                int64_t{p[2]} + q[2] + r[2]};
    if (forge::dot(forge::face_normal(p, q, r), thrice_centre) < 0) std::swap(face[1], face[2]);
}

// Every face has all `points` on or behind its plane, and every edge is
// shared by exactly two faces in opposite directions.
inline void expect_closed_convex(const forge::MeshData& m,
                                 const std::vector<forge::Point>& points) {
    std::map<std::pair<int, int>, int> edges;
    for (const auto& f : m.faces) {
        for (int k = 0; k < 3; ++k) ++edges[{f[k], f[(k + 1) % 3]}];
        const auto& p = m.vertices[f[0]];
        const forge::Vec n = forge::face_normal(p, m.vertices[f[1]], m.vertices[f[2]]);
        ASSERT_NE(n, forge::Vec{}) << "degenerate face";
        for (const auto& q : points)
            ASSERT_LE(forge::dot(n, forge::sub(q, p)), 0) << "a point lies outside a face";
    }
    for (const auto& [e, n] : edges) {
        EXPECT_EQ(n, 1);
        EXPECT_EQ(edges.count({e.second, e.first}), 1u) << "open edge";
    }
}

}  // namespace kelva::test
