// Object files that push the geometry pass to its limits, for the soak, the
// robustness tests and the fuzz seeds: each is an ordinary closed object
// that the reader accepts, placed where the scene puts its mesh.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/mesh_checks.h"
#include "tools/forge/forge.h"

namespace kelva::test {

// A closed box from -h to +h on each axis, faces clockwise seen from outside.
inline kelva::forge::MeshData robust_box(int32_t hx, int32_t hy, int32_t hz) {
    kelva::forge::MeshData m;
    for (int i = 0; i < 8; ++i)
        m.vertices.push_back({i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz});
    // Two triangles per side; (Q - P) x (R - P) points outward.
    const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& s : sides) {
        std::array<int32_t, 3> a{s[0], s[1], s[2]}, b{s[0], s[2], s[3]};
        for (auto* f : {&a, &b}) {
            orient_away_from_origin(m.vertices, *f);
            m.faces.push_back(*f);
        }
    }
    return m;
}

// A long thin bar: at most angles its ends project far past columns 0..639
// (and, turned toward the viewer, past the viewpoint).
inline kelva::forge::MeshData extreme_wide_mesh() { return robust_box(3000, 40, 40); }

// Two cubes about one centre: the large one's corners cross the viewpoint at
// every angle, so some vertices never have a screen position, while the
// small one inside it stays in view and is drawn.
inline kelva::forge::MeshData extreme_behind_mesh() {
    kelva::forge::MeshData m = robust_box(700, 700, 700);
    const kelva::forge::MeshData inner = robust_box(60, 60, 60);
    const int32_t base = static_cast<int32_t>(m.vertices.size());
    m.vertices.insert(m.vertices.end(), inner.vertices.begin(), inner.vertices.end());
    for (auto f : inner.faces) m.faces.push_back({f[0] + base, f[1] + base, f[2] + base});
    return m;
}

// Big faces near the screen: unnormalised normals so long that the glass
// light leaves the translucency table's 256 columns on both sides.
inline kelva::forge::MeshData extreme_long_normals_mesh() { return robust_box(160, 160, 160); }

struct RobustMesh {
    const char* name;
    kelva::forge::MeshData (*make)();
};
inline const RobustMesh ROBUST_MESHES[] = {
    {"wide", extreme_wide_mesh},
    {"behind", extreme_behind_mesh},
    {"long_normals", extreme_long_normals_mesh},
};

}  // namespace kelva::test
