// Sine table, angle reduction, rotation and projection.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "mesh/rotation.h"
#include "scene/scene.h"

namespace kelva {
namespace {

using Vec = std::array<int32_t, 3>;

// Compares integer results of the angle setup, rotation and projection with exact expected values.
// The fixture fills the sine table before each test. set_rotation then turns three angles into six
// shared coefficients taken from that table, and rotate_vector and project_vertex depend on the
// angles set last, so a test sets the rotation before it calls them. The small helpers gather
// pointer outputs into values that can be compared.
class MeshRotation : public ::testing::Test {
protected:
    void SetUp() override { build_sine_table(); }
};

std::array<int32_t, 6> coefficients() { return {sin_x, cos_x, sin_y, cos_y, sin_z, cos_z}; }

Vec rotate(int x, int y, int z) {
    Vec r;
    rotate_vector(x, y, z, &r[0], &r[1], &r[2]);
    return r;
}

struct Projected {
    bool visible;
    Vec v;  // screen x, screen y, depth
};
Projected project(int d, int x, int y, int z) {
    Projected p;
    // The outputs are read even when the call returns false, so it has to write all three in that
    // case too.
    p.visible = project_vertex(d, x, y, z, &p.v[0], &p.v[1], &p.v[2]);
    return p;
}

TEST_F(MeshRotation, SineTableReferenceEntries) {
    // A turn is 256 entries with peaks of 1023, but the table runs on to 319 and does not repeat
    // exactly: entry 1 is 25 and entry 257 is 21.
    const std::pair<int, int32_t> entries[] = {
        {0, 0},       {1, 25},      {2, 50},      {32, 723},    {63, 1023},   {64, 1023},
        {65, 1023},   {100, 650},   {127, 26},    {128, 1},     {129, -23},   {160, -722},
        {191, -1023}, {192, -1023}, {193, -1023}, {200, -1004}, {255, -28},   {256, -3},
        {257, 21},    {300, 901},   {319, 1023},
    };
    for (auto [i, value] : entries) EXPECT_EQ(sine_table[i], value) << "entry " << i;
}

TEST_F(MeshRotation, AnglesReduceToOneTurn) {
    struct Case {
        int angle, reduced;
    };
    // Reduction is modulo 256 into 0 to 255: -300 + 512 = 212 and 515 - 512 = 3. The cosine is
    // read 64 entries later without reducing again, so 255 reads entry 319.
    for (Case c : {Case{-1, 255}, {-300, 212}, {515, 3}, {0, 0}, {256, 0}, {-256, 0},
                   {INT32_MIN, 0}, {INT32_MAX, 255}}) {
        set_rotation(c.angle, c.angle, c.angle);
        EXPECT_EQ(coefficients(),
                  (std::array<int32_t, 6>{sine_table[c.reduced], sine_table[c.reduced + 64],
                                          sine_table[c.reduced], sine_table[c.reduced + 64],
                                          sine_table[c.reduced], sine_table[c.reduced + 64]}))
            << c.angle;
    }
    set_rotation(-16, 0, 0);
    const auto tilted = coefficients();
    EXPECT_EQ(tilted[0], sine_table[240]);
    EXPECT_EQ(tilted[1], sine_table[304]);
    set_rotation(240, 256, -256);
    EXPECT_EQ(coefficients(), tilted);
    // Each axis takes its own angle.
    set_rotation(1, 2, 3);
    EXPECT_EQ(coefficients(), (std::array<int32_t, 6>{sine_table[1], sine_table[65], sine_table[2],
                                                       sine_table[66], sine_table[3],
                                                       sine_table[67]}));
}

TEST_F(MeshRotation, RotateVector) {
    struct Case {
        int ax, ay, az;
        Vec in, out;
    };
    // Each multiplication by 1023 and shift by 10 costs a little: 100 becomes 99, then 98, and 97
    // after a third. A change in the number of steps would therefore show in these values.
    const Case cases[] = {
        {0, 0, 0, {9600, 9600, 9600}, {9580, 9580, 9580}},  // 9600 -> 9590 -> 9580
        {64, 0, 0, {0, 100, 0}, {0, 0, 98}},                // +y turns to +z
        {0, 64, 0, {100, 0, 0}, {0, 0, 97}},                // +x turns to +z
        {0, 0, 64, {100, 0, 0}, {0, 98, 0}},                // +x turns to +y
        {16, 0, 0, {9600, 9600, 9600}, {9580, 5197, 12521}},  // light at tilt -16, spin 0
        {16, -6, 0, {9600, 9600, 9600}, {10911, 5784, 11102}},  // tilt -16, spin 6
        {0, 0, 0, {-1, -1, -1}, {-1, -1, -1}},  // the shifts round toward minus infinity
    };
    for (const Case& c : cases) {
        set_rotation(c.ax, c.ay, c.az);
        EXPECT_EQ(rotate(c.in[0], c.in[1], c.in[2]), c.out)
            << c.ax << " " << c.ay << " " << c.az;
    }
}

TEST_F(MeshRotation, ProjectVertex) {
    struct Case {
        int ax, ay;
        int d, x, y, z;
        Vec out;
    };
    // The numbers follow X * 512 / (1024 - Z), with X = x * 1023 / d when no angle is set. For d =
    // 300 and (100, 0, 100): X = 341, Z = 99 * 1023 / 300 = 337, and 341 * 512 / 687 = 254.
    const Case cases[] = {
        {0, 0, 300, 100, 0, 0, {170, 0, 0}},
        {0, 0, 300, -100, 0, 0, {-170, 0, 0}},  // truncation toward zero
        {0, 0, 300, 100, 0, 100, {254, 0, 337}},
        {0, 0, 300, 0, -100, 0, {0, -170, 0}},
        {0, 0, 1023, 200, 100, 0, {100, 50, 0}},
        {0, 0, 1023, 20, 0, 38, {10, 0, 37}},
        {0, 0, 300, 0, 0, -300, {0, 0, -1023}},
    };
    for (const Case& c : cases) {
        set_rotation(c.ax, c.ay, 0);
        Projected p = project(c.d, c.x, c.y, c.z);
        EXPECT_TRUE(p.visible);
        EXPECT_EQ(p.v, c.out) << c.x << " " << c.y << " " << c.z;
    }
    // The z angle takes no part in the projection.
    set_rotation(0, 0, 64);
    EXPECT_EQ(project(300, 100, 0, 100).v, (Vec{254, 0, 337}));
}

TEST_F(MeshRotation, AtOrBehindTheViewpointHasNoImage) {
    set_rotation(0, 0, 0);
    // z = 1026 gives Z = 1024 exactly; 5000 is well behind.
    for (int z : {1026, 5000, 2000000}) {
        // Z = 1024 would make the divisor 0. Such a vertex gets screen position 0, 0, but its
        // depth is still reported.
        Projected p = project(1023, 77, -33, z);
        EXPECT_FALSE(p.visible) << z;
        EXPECT_EQ(p.v[0], 0);
        EXPECT_EQ(p.v[1], 0);
        EXPECT_GE(p.v[2], 1024);
    }
    Projected near = project(1023, 77, -33, 1025);  // Z = 1023: one unit in front
    EXPECT_TRUE(near.visible);
    EXPECT_EQ(near.v, (Vec{(77 * 512) / 1, (-33 * 512) / 1, 1023}));
}

TEST_F(MeshRotation, ExtremeInputsWrapWithoutFaulting) {
    // Products and X * 512 wrap; no division by zero, no trap on INT32_MIN / -1.
    for (int a : {0, 37, 64, 128, 200}) {
        set_rotation(a, a * 3, a * 7);
        for (int v : {INT32_MIN, INT32_MAX, -1, 1 << 30}) {
            Vec r = rotate(v, v, v);
            (void)r;
            for (int d : {0, -1, 1, 300, INT32_MIN, INT32_MAX}) {
                // The distances include 0 and -1. For a visible result the test asks only that the
                // call returns.
                Projected p = project(d, v, ~v, v);
                if (!p.visible) {
                    EXPECT_GE(p.v[2], 1024);
                }
            }
        }
    }
    // Known wrap: cos 1023 * 2^21 wraps, exactly as a 32-bit machine computes it.
    set_rotation(0, 0, 0);
    // 1023 * 2^22 is 2^32 - 2^22, which wraps to -4194304 and shifts to -4096; the second step
    // gives -4096 * 1023 >> 10 = -4092.
    const int32_t wrapped = static_cast<int32_t>(uint32_t(1023) * uint32_t(1 << 22)) >> 10;
    const int32_t twice = static_cast<int32_t>(uint32_t(1023) * uint32_t(wrapped)) >> 10;
    EXPECT_EQ(rotate(1 << 22, 0, 0)[0], twice);
}

}  // namespace
}  // namespace kelva
