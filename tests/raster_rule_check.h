// The one harness that holds every form of the two fillers to their rules
// (fill_reflection_rule, fill_glass_rule): a triangle drawn by a form and by
// the rule, from the same pixels and the same edge table, must leave the
// same bytes in both. The forms are the filler as the program calls it and
// each SIMD target's (or the plain one's) as reflection_targets() and
// glass_targets() list them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "raster/edge.h"
#include "raster/glass.h"
#include "tests/raster_fixture.h"

namespace kelva::test {

struct ReflectionTriangle {
    int x[3], y[3], u[3], v[3];
};
struct GlassTriangle {
    int x[3], y[3], l[3];
};

using ReflectionFill = decltype(ReflectionTarget::fill);
using GlassFill = decltype(GlassTarget::fill);

template <typename Fill>
struct Form {
    std::string name;
    Fill fill;
};

// The filler as called, then every target's.
inline std::vector<Form<ReflectionFill>> reflection_forms() {
    std::vector<Form<ReflectionFill>> forms{{"chosen", fill_reflection_triangle}};
    for (const ReflectionTarget& t : reflection_targets()) forms.push_back({t.name, t.fill});
    return forms;
}
inline std::vector<Form<GlassFill>> glass_forms() {
    std::vector<Form<GlassFill>> forms{{"chosen", fill_glass_triangle}};
    for (const GlassTarget& t : glass_targets()) forms.push_back({t.name, t.fill});
    return forms;
}

// A guarded target and the rule's copy of it, both starting from one
// background for every triangle.
class RuleCheck {
public:
    explicit RuleCheck(uint8_t seed = 7) : background_(IMAGE_BYTES), expected_(IMAGE_BYTES) {
        for (int i = 0; i < IMAGE_BYTES; ++i) background_[i] = static_cast<uint8_t>(i * 13 + seed);
    }

    // Pixels and the whole edge table (rows first filled with values no edge
    // gives) as the rule leaves them.
    ::testing::AssertionResult reflection(ReflectionFill fill, const ReflectionTriangle& t,
                                          const uint8_t* texture, int shade) {
        static EdgeTable before, expected_table;
        for (int y = 0; y < EDGE_ROWS; ++y) {
            before.first_x[y] = 100000 + y, before.first_u[y] = 200000 + y;
            before.first_v[y] = 300000 + y, before.second_x[y] = 400000 + y;
            before.second_u[y] = 500000 + y, before.second_v[y] = 600000 + y;
        }
        edge_table = before;
        std::memcpy(expected_.data(), background_.data(), IMAGE_BYTES);
        fill_reflection_rule(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.u[0], t.v[0],
                             t.u[1], t.v[1], t.u[2], t.v[2], texture, expected_.data(), shade);
        expected_table = edge_table;
        edge_table = before;
        std::memcpy(target_.data(), background_.data(), IMAGE_BYTES);
        fill(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.u[0], t.v[0], t.u[1], t.v[1],
             t.u[2], t.v[2], texture, target_.data(), shade);
        auto where = [&] {
            return ::testing::AssertionFailure()
                   << "triangle (" << t.x[0] << "," << t.y[0] << " " << t.x[1] << "," << t.y[1]
                   << " " << t.x[2] << "," << t.y[2] << ") uv (" << t.u[0] << "," << t.v[0] << " "
                   << t.u[1] << "," << t.v[1] << " " << t.u[2] << "," << t.v[2] << ") shade "
                   << shade << ", window rows " << clip_window.top << ".." << clip_window.bottom
                   << ": ";
        };
        if (const int y = first_different_row(); y >= 0) return where() << "pixel row " << y;
        const int32_t* got[6] = {edge_table.first_x,  edge_table.first_u,  edge_table.first_v,
                                 edge_table.second_x, edge_table.second_u, edge_table.second_v};
        const int32_t* want[6] = {expected_table.first_x,  expected_table.first_u,
                                  expected_table.first_v,  expected_table.second_x,
                                  expected_table.second_u, expected_table.second_v};
        for (int a = 0; a < 6; ++a)
            for (int y = 0; y < EDGE_ROWS; ++y)
                if (got[a][y] != want[a][y])
                    return where() << "edge table array " << a << " row " << y << ": "
                                   << got[a][y] << " instead of " << want[a][y];
        if (!target_.guards_intact()) return where() << "wrote outside the target";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult glass(GlassFill fill, const GlassTriangle& t) {
        std::memcpy(expected_.data(), background_.data(), IMAGE_BYTES);
        fill_glass_rule(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], expected_.data(), t.l[0],
                        t.l[1], t.l[2]);
        std::memcpy(target_.data(), background_.data(), IMAGE_BYTES);
        fill(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], target_.data(), t.l[0], t.l[1],
             t.l[2]);
        auto where = [&] {
            return ::testing::AssertionFailure()
                   << "triangle (" << t.x[0] << "," << t.y[0] << " " << t.x[1] << "," << t.y[1]
                   << " " << t.x[2] << "," << t.y[2] << ") levels (" << t.l[0] << " " << t.l[1]
                   << " " << t.l[2] << "), window " << clip_window.left << ".."
                   << clip_window.right << " x " << clip_window.top << ".." << clip_window.bottom
                   << ": ";
        };
        if (const int y = first_different_row(); y >= 0) return where() << "pixel row " << y;
        if (!target_.guards_intact()) return where() << "wrote outside the target";
        return ::testing::AssertionSuccess();
    }

    // The pixels the form drew (the rule's are the same after a success).
    const uint8_t* target() const { return target_.data(); }
    std::vector<uint8_t>& background() { return background_; }

private:
    int first_different_row() const {
        if (std::memcmp(target_.data(), expected_.data(), IMAGE_BYTES) == 0) return -1;
        for (int y = 0; y < IMAGE_HEIGHT; ++y)
            if (std::memcmp(target_.data() + y * IMAGE_WIDTH, expected_.data() + y * IMAGE_WIDTH,
                            IMAGE_WIDTH) != 0)
                return y;
        return -1;
    }

    std::vector<uint8_t> background_, expected_;
    GuardedTarget target_;
};

}  // namespace kelva::test
