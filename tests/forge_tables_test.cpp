// The forge's palette, tables and hull on their own (no files).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "raster/shade.h"
#include "scene/scene.h"
#include "tests/support/mesh_checks.h"
#include "tools/forge/palette.h"
#include "tools/forge/solid.h"
#include "tools/forge/tables.h"

namespace {

using namespace kelva::forge;

// Checks the generated palette, the shade, glass and blur tables and the convex hull directly in
// memory. The table tests run over the forge's own palette and over random ones from
// random_palette, so they hold for colours with no ramps at all. Each case pairs a palette with a
// light range, and a failure names its case. The shade test is the one that works through the
// renderer's shared palette and shade_tables: the buffers must be allocated and the palette copied
// in before the tables are built.
Palette random_palette(unsigned seed) {
    std::mt19937 rng(seed);
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        // Redraws colour i until it differs from all the earlier ones. With 64 * 64 * 64 = 262144
        // possible colours and at most 255 taken, a redraw is rare, and the fixed seed gives the
        // same palette on each run.
        for (;;) {
            for (int c = 0; c < 3; ++c) p[i * 3 + c] = static_cast<uint8_t>(rng() % 64);
            bool unique = true;
            for (int j = 0; j < i && unique; ++j) unique = !std::equal(&p[i * 3], &p[i * 3] + 3, &p[j * 3]);
            if (unique) break;
        }
    }
    return p;
}

TEST(ForgePalette, FixedEntriesAndNoDuplicates) {
    const Palette p = make_palette();
    EXPECT_EQ(brightness(&p[0]), 0);
    EXPECT_EQ(p[255 * 3], 63);
    EXPECT_EQ(p[255 * 3 + 1], 63);
    EXPECT_EQ(p[255 * 3 + 2], 63);
    // 16: dark but not black; 112: well lit, and clearly apart from 16.
    EXPECT_GT(brightness(&p[16 * 3]), 0);
    EXPECT_LT(brightness(&p[16 * 3]), 64 * 20);
    EXPECT_GT(brightness(&p[112 * 3]) - brightness(&p[16 * 3]), 64 * 20);
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < i; ++j)
            ASSERT_FALSE(std::equal(&p[i * 3], &p[i * 3] + 3, &p[j * 3])) << i << " repeats " << j;
    // Widening to bytes must lose nothing: shifting each byte right by 2 has to give back the
    // 6-bit value, whatever the low two bits hold.
    const auto bytes = palette_bytes(p);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(bytes[i] >> 2, p[i]);
}

TEST(ForgePalette, ShadeRowsDarkenSmoothly) {
    // Each ramp is t - offset per component, so lowering all components by the
    // same amount lands on (or right next to) the same ramp: every shade row
    // entry stays close to the exactly darkened colour, never a far-off one.
    ASSERT_TRUE(kelva::allocate_buffers().ok);
    const Palette p = make_palette();
    std::memcpy(kelva::palette, p.data(), 768);
    // Takes no arguments, so the palette must already be in the shared buffer; built earlier, the
    // rows would belong to other colours.
    kelva::build_shade_tables();
    int exact = 0;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(kelva::shade_tables[i], i) << "row 0 is the identity";
        for (int r = 1; r < 16; ++r) {
            const int now = kelva::shade_tables[r * 256 + i];
            const int before = kelva::shade_tables[(r - 1) * 256 + i];
            int error = 0;
            // Row r lowers each component by 4 * r and stops at 0. A component of 50 aims for 38
            // in row 3, and row 15 takes off 60, so just 61 to 63 stay above 0. The error is the
            // sum of the three distances.
            for (int c = 0; c < 3; ++c) error += std::abs(std::max(0, p[i * 3 + c] - 4 * r) - p[now * 3 + c]);
            EXPECT_LE(error, 16) << "index " << i << " row " << r;
            exact += error == 0;
            // Darker row by row, give or take a rounding blip of the nearest match.
            EXPECT_LE(brightness(&p[now * 3]) - brightness(&p[before * 3]), 64 * 5) << i << " row " << r;
        }
        EXPECT_LE(brightness(&p[kelva::shade_tables[15 * 256 + i] * 3]), 64 * 9) << "row 15 is near black";
    }
    EXPECT_GE(exact, 256 * 15 / 2) << "most darkened colours are in the palette exactly";
}

// One palette and light range for the table tests; seed counts only when forged_palette is false.
struct TableCase {
    const char* name;
    bool forged_palette;
    unsigned seed;
    LightRange light;
};

class ForgeTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(ForgeTables, GlassNeverDarkensAsLightRises) {
    const TableCase& c = GetParam();
    const Palette p = c.forged_palette ? make_palette() : random_palette(c.seed);
    const std::vector<uint8_t> t = build_translucency(p, c.light);
    ASSERT_EQ(t.size(), 65536u);
    int brighter = 0;
    for (int a = 0; a < 256; ++a) {
        for (int b = 1; b < 256; ++b)
            ASSERT_GE(brightness(&p[t[a * 256 + b] * 3]), brightness(&p[t[a * 256 + b - 1] * 3]))
                << "pixel " << a << " column " << b;
        // Outside the light range the ends repeat; across it the glass brightens.
        EXPECT_EQ(t[a * 256], t[a * 256 + c.light.column_min]);
        // For the range {0, 255} both end checks compare a column with itself, so they say
        // something only for the narrower ranges.
        EXPECT_EQ(t[a * 256 + 255], t[a * 256 + c.light.column_max]);
        if (brightness(&p[t[a * 256 + c.light.column_max] * 3]) >
            brightness(&p[t[a * 256 + c.light.column_min] * 3]) + 64 * 10)
            ++brighter;
    }
    EXPECT_EQ(brighter, 256) << "every colour gets a visible highlight";
}

TEST_P(ForgeTables, EveryBlurTrailReachesThePicture) {
    const TableCase& c = GetParam();
    const Palette p = c.forged_palette ? make_palette() : random_palette(c.seed);
    const std::vector<uint8_t> t = build_blur(p);
    // A pixel that has reached its target colour must stay there, or the trail would never settle.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(t[b * 256 + b], b);
    // A stuck trail is reported as -1, so the lower bound of 1 also catches a table that never
    // reaches the picture.
    const int steps = blur_max_steps(t);
    EXPECT_GE(steps, 1);
    EXPECT_LE(steps, 32);
    // A step moves partway, not straight to the target, for far-apart colours.
    EXPECT_GT(steps, 3);
}

INSTANTIATE_TEST_SUITE_P(Palettes, ForgeTables,
                         ::testing::Values(TableCase{"forged", true, 0, {11, 20}},
                                           TableCase{"random", false, 7, {15, 17}},
                                           TableCase{"random_wide", false, 99, {0, 255}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ForgeTables, BlurStepsCountsAndDetectsStuckTrails) {
    std::vector<uint8_t> t(65536);
    // Each entry jumps straight to its target b, so the longest trail is one step.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) t[a * 256 + b] = static_cast<uint8_t>(b);
    EXPECT_EQ(blur_max_steps(t), 1);
    t[5 * 256 + 9] = 6;  // 5 -> 6 -> 9
    EXPECT_EQ(blur_max_steps(t), 2);
    // Entry 5 towards 9 still leads to 6, so sending 6 back to 5 closes a loop that a plain step
    // count would follow forever.
    t[6 * 256 + 9] = 5;  // 5 <-> 6 never reaches 9
    EXPECT_EQ(blur_max_steps(t), -1);
    // A table of the wrong size is refused with the same -1.
    EXPECT_EQ(blur_max_steps(std::vector<uint8_t>(100)), -1);
}

TEST(ForgeHull, CubeWithInsideAndSurfacePoints) {
    std::vector<std::array<int32_t, 3>> pts;
    // The three low bits of i choose the signs: i = 5 is binary 101 and gives {10, -10, 10}.
    for (int i = 0; i < 8; ++i) pts.push_back({i & 1 ? 10 : -10, i & 2 ? 10 : -10, i & 4 ? 10 : -10});
    pts.push_back({0, 0, 0});    // inside
    pts.push_back({0, 0, 10});   // middle of a face
    pts.push_back({10, 10, 10}); // repeated corner
    const MeshData m = convex_hull(pts);
    EXPECT_EQ(m.vertices.size(), 8u);
    // Six square sides of two triangles each. A hull that kept the point in the middle of a face
    // would have more vertices and triangles than this.
    EXPECT_EQ(m.faces.size(), 12u);
    kelva::test::expect_closed_convex(m, pts);
}

TEST(ForgeHull, FlatOrTooFewPointsGiveNothing) {
    EXPECT_TRUE(convex_hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).faces.empty());
    // Five points are enough in number, but all have z = 0 and enclose no volume.
    EXPECT_TRUE(convex_hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 0}, {2, 7, 0}}).faces.empty());
}

TEST(ForgeHull, DefaultSolidIsClosedConvexAndSized) {
    const MeshData m = make_solid();
    EXPECT_GE(m.faces.size(), 200u);
    EXPECT_LE(m.faces.size(), 2000u);
    kelva::test::expect_closed_convex(m, m.vertices);
    // Deterministic: built the same way twice.
    const MeshData again = make_solid();
    EXPECT_EQ(m.vertices, again.vertices);
    EXPECT_EQ(m.faces, again.faces);
}

}  // namespace
