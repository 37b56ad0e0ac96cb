// The glass filler's fast forms (edges as exact running sums, spans with no
// clamp and a fixed-point step, the triangles of up to three rows) against
// its rule, fill_glass_rule, through the rule harness. Triangles are chosen around what decides the path: vertices on
// and just past the window's edges, levels at and past the table's ends, and
// row counts either side of where the level sums could wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "raster/edge.h"
#include "raster/glass.h"
#include "scene/scene.h"
#include "tests/raster_fixture.h"
#include "tests/raster_rule_check.h"

namespace kelva {
namespace {

using Triangle = test::GlassTriangle;

class RasterGlassFastTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::set_up_raster_globals();
        test::Lcg random(41);
        for (int i = 0; i < TABLE_BYTES; ++i)
            translucency_table[i] = static_cast<uint8_t>(random.next());
        for (int i = 0; i < IMAGE_BYTES; ++i)
            check_.background()[i] = static_cast<uint8_t>(i * 7 + i / 640);
    }
    void TearDown() override { clip_window = {0, 319, 0, 399}; }

    // The filler and the rule on the same background, byte for byte over the
    // whole target: the triangle as given, with its vertices in the opposite
    // order (which changes the order of vertices on one row), and mirrored
    // left to right (which puts the long edge on the other side).
    void expect_same(const Triangle& tri, const char* what, int n) {
        for (int variant = 0; variant < 3; ++variant) {
            Triangle r = tri;
            if (variant == 1)
                for (int* a : {r.x, r.y, r.l}) std::swap(a[0], a[2]);
            if (variant == 2)
                for (int& x : r.x) x = 639 - x;
            const ::testing::AssertionResult same = check_.glass(filler_, r);
            if (!same) {
                ADD_FAILURE() << target_name_ << what << " " << n << " variant " << variant << ": "
                              << same.message();
                ++failures_;
                return;
            }
        }
    }
    bool too_many_failures() const { return failures_ >= 5; }

    test::RuleCheck check_;
    int failures_ = 0;
    // The filler under test: the one the processor gets, or one target's.
    void (*filler_)(int, int, int, int, int, int, uint8_t*, int, int, int) = fill_glass_triangle;
    std::string target_name_;
};

const ClipWindow FULL{0, 639, 0, 479}, SCENE{0, 319, 0, 399};

// Three vertices within `size` of a random point of the target, each level
// from `level`.
template <typename Level>
Triangle random_triangle(test::Lcg& random, int size, Level level) {
    const int cx = random.range(0, 639), cy = random.range(0, 479);
    Triangle tri;
    for (int k = 0; k < 3; ++k) {
        tri.x[k] = std::clamp(cx + random.range(-size, size), 0, 639);
        tri.y[k] = std::clamp(cy + random.range(-size, size), 0, 479);
        tri.l[k] = level();
    }
    return tri;
}

TEST_F(RasterGlassFastTest, RandomTrianglesOfEverySizeMatchTheRule) {
    test::Lcg random(5);
    const int sizes[] = {1, 2, 3, 6, 20, 80, 200, 700};
    for (int n = 0; n < 3000 && !too_many_failures(); ++n) {
        const int size = sizes[n % 8];
        clip_window = n % 3 == 0 ? SCENE : FULL;
        Triangle tri = random_triangle(random, size, [&] {
            // Mostly the table's columns, at times its very ends or past them.
            const int pick = random.range(0, 11);
            return pick == 0   ? -random.range(1, 8 << 16)
                   : pick == 1 ? LIGHT_MAX + random.range(1, 8 << 16)
                   : pick == 2 ? (random.range(0, 1) ? 0 : LIGHT_MAX)
                               : random.range(0, LIGHT_MAX);
        });
        if (n % 11 == 0) tri.y[1] = tri.y[0];  // flat top or bottom
        if (n % 13 == 0) tri.x[2] = tri.x[0];  // an upright edge
        expect_same(tri, "triangle", n);
    }
}

// Every triangle on a 4 x 4 grid of points (one, two and three rows, one
// pixel wide, slivers along each other), at the target's corners and middle.
TEST_F(RasterGlassFastTest, EveryTinyTriangleMatchesTheRule) {
    clip_window = FULL;
    const int origins[][2] = {{0, 0}, {636, 476}, {300, 200}, {0, 476}};
    int n = 0;
    for (const auto& o : origins) {
        for (int a = 0; a < 16; ++a)
            for (int b = a + 1; b < 16; ++b)
                for (int c = b + 1; c < 16 && !too_many_failures(); ++c, ++n) {
                    const int p[3] = {a, b, c};
                    Triangle tri;
                    for (int k = 0; k < 3; ++k) {
                        tri.x[k] = o[0] + p[k] % 4;
                        tri.y[k] = o[1] + p[k] / 4;
                        tri.l[k] = (p[k] * 0x12345 + k * 0x0F0F0F) & LIGHT_MAX;
                    }
                    expect_same(tri, "tiny triangle", n);
                }
    }
}

// Long thin triangles whose middle vertex lies within a column of the long
// edge: the short edges cross it near their ends, where the two edges round
// towards different vertices.
TEST_F(RasterGlassFastTest, SliversAlongTheLongEdgeMatchTheRule) {
    test::Lcg random(17);
    clip_window = FULL;
    for (int n = 0; n < 1500 && !too_many_failures(); ++n) {
        Triangle tri;
        tri.x[0] = random.range(0, 639), tri.y[0] = random.range(0, 240);
        tri.x[2] = random.range(0, 639), tri.y[2] = random.range(tri.y[0] + 2, 479);
        tri.y[1] = random.range(tri.y[0], tri.y[2]);
        const int64_t on_line =
            tri.x[0] + int64_t{tri.x[2] - tri.x[0]} * (tri.y[1] - tri.y[0]) / (tri.y[2] - tri.y[0]);
        tri.x[1] = std::clamp(static_cast<int>(on_line) + random.range(-1, 1), 0, 639);
        for (int k = 0; k < 3; ++k) tri.l[k] = random.range(0, LIGHT_MAX);
        expect_same(tri, "sliver", n);
    }
}

// A level is seen only through its upper 16 bits, so a level one off shows
// only where the exact one sits at a column's edge. These triangles put it
// there: on row k of a long upper edge the quotient k d / n has remainder
// n - 1 (where too coarse a rounding first goes wrong, the larger k d the
// sooner) and the exact level ends in 0xFFFF (or, falling, in 0x0000), at
// the span's left end. The levels stay below a ceiling: the largest the
// triangle's rows allow for a stepping triangle, and for some row counts
// one just past where the levels could still step like the columns.
TEST_F(RasterGlassFastTest, LevelsAtAColumnsEdgeMatchTheRule) {
    test::Lcg random(29);
    clip_window = FULL;
    struct Ceiling {
        int n;
        int32_t ceiling;  // 0: the largest power of two with ceiling * (n + 1) < 2^31
    };
    const Ceiling ceilings[] = {{3, 0},   {7, 0},   {13, 0},  {50, 0},       {78, 0},
                                {100, 0}, {127, 0}, {191, 0}, {200, 0},      {255, 0},
                                {300, 0}, {383, 0}, {450, 0}, {477, 0},      {17, 1 << 24},
                                {51, 1 << 21}, {85, 1 << 20}, {255, 1 << 17}, {257, 1 << 17}};
    int n_case = 0;
    for (const Ceiling& c : ceilings) {
        const int n = c.n, rows = n + 1;
        int32_t ceiling = c.ceiling;
        if (ceiling == 0) {
            ceiling = 1 << 24;
            while (int64_t{ceiling} * rows > INT32_MAX) ceiling /= 2;
        }
        for (int falling = 0; falling < 2; ++falling) {
            for (int attempt = 0; attempt < 6 && !too_many_failures(); ++attempt) {
                // The largest d below a random start, and k, that allow it.
                int64_t d = ceiling - 1 - random.range(0, ceiling / 8), l0 = -1;
                for (; d > 0 && l0 < 0; --d) {
                    for (int k = n; k >= 2 && l0 < 0; --k) {
                        if ((k * d) % n != n - 1) continue;
                        const int64_t q = k * d / n;
                        // Rising: l0 in 0 .. ceiling - 1 - d, l0 + q ending in
                        // 0xFFFF; falling: l0 in d .. ceiling - 1, l0 - q ending
                        // in 0x0000. The lowest such l0, if any.
                        const int64_t low = falling ? d : 0, high = falling ? ceiling - 1 : ceiling - 1 - d;
                        const int64_t residue = falling ? (q & 0xFFFF) : ((0xFFFF - q) & 0xFFFF);
                        const int64_t first = low + ((residue - low) & 0xFFFF);
                        if (first <= high) l0 = first;
                    }
                }
                ++d;
                ASSERT_GE(l0, 0) << "n " << n;
                const int32_t l_end = static_cast<int32_t>(falling ? l0 - d : l0 + d);
                const Triangle tri{{100, 40, 600}, {10, 10 + n, 10 + rows},
                                   {static_cast<int32_t>(l0), l_end, static_cast<int32_t>(l0)}};
                expect_same(tri, "level at a column's edge", n_case++);
            }
        }
    }
}

// Triangles of three rows, whose second row takes a three-row edge's value
// at k = 2 as trunc(2 d / 3) straight from its vertices: level differences
// whose quotient has remainder 1 or 2 (where a floor, a rounding up or a
// quotient worked out another way goes wrong) and whose exact level ends in 0xFFFF (rising) or 0x0000 (falling),
// for every row of the middle vertex, on the long edge and on a short edge
// of three rows (flat top: m to b, flat bottom: t to m). That edge lies left
// of the other on the second row, as given or mirrored.
TEST_F(RasterGlassFastTest, ThreeRowLevelsAtAColumnsEdgeMatchTheRule) {
    test::Lcg random(53);
    clip_window = FULL;
    const int middle_x[4] = {20, 30, 40, 20};
    int n = 0;
    for (int middle = 0; middle <= 3; ++middle) {
        for (int edge = 0; edge < 2; ++edge) {
            if (edge == 1 && middle != 0 && middle != 3) continue;
            for (int falling = 0; falling < 2; ++falling) {
                for (int attempt = 0; attempt < 20 && !too_many_failures(); ++attempt, ++n) {
                    const int32_t j = random.range(0, LIGHT_MAX / 6 - 1);
                    // 2 d = 3 q + 2 on even attempts, 3 q + 1 on odd ones.
                    const int32_t d = 3 * j + 1 + attempt % 2, q = 2 * j + attempt % 2;
                    const int32_t base = falling ? (q & 0xFFFF) : ((0xFFFF - q) & 0xFFFF);
                    const int32_t low_column = falling ? (d - base + 0xFFFF) / 0x10000 : 0;
                    const int32_t high_column = (falling ? LIGHT_MAX - base : LIGHT_MAX - d - base) / 0x10000;
                    const int32_t l0 = base + 0x10000 * random.range(std::max(low_column, 0), high_column);
                    const int32_t l1 = falling ? l0 - d : l0 + d;
                    Triangle tri{{100, middle_x[middle], 500},
                                 {50, 50 + middle, 53},
                                 {random.range(0, LIGHT_MAX), random.range(0, LIGHT_MAX),
                                  random.range(0, LIGHT_MAX)}};
                    const int from = edge == 1 && middle == 0 ? 1 : 0;
                    const int to = edge == 1 && middle == 3 ? 1 : 2;
                    tri.l[from] = l0;
                    tri.l[to] = l1;
                    expect_same(tri, "three rows, level at a column's edge", n);
                }
            }
        }
    }
}

// The largest triangles, levels at the table's ends, and the row counts
// either side of 128, past which the level sums of a bright enough triangle
// can wrap as 32-bit (and the filler must keep its wrapped quotients).
TEST_F(RasterGlassFastTest, LimitsOfSizeAndLevelMatchTheRule) {
    struct Case {
        const char* what;
        ClipWindow window;
        Triangle tri;
    };
    const int32_t top = LIGHT_MAX;
    const Case cases[] = {
        {"whole target", FULL, {{0, 639, 0}, {0, 240, 479}, {0, top, top}}},
        {"whole target, other side", FULL, {{639, 0, 639}, {0, 240, 479}, {top, 0, top}}},
        {"full width, two rows", FULL, {{0, 639, 320}, {10, 10, 12}, {top, 0, top / 2}}},
        {"full width, flat bottom", FULL, {{320, 0, 639}, {0, 479, 479}, {0, top, 12345}}},
        {"full height, one column", FULL, {{5, 6, 5}, {0, 240, 479}, {top, 0, top}}},
        {"128 rows, brightest", FULL, {{10, 600, 300}, {0, 64, 128}, {0, top, 0}}},
        {"128 rows, darkest to brightest", FULL, {{10, 600, 30}, {100, 150, 228}, {top, 0, top}}},
        {"129 rows, sums wrap", FULL, {{10, 600, 300}, {0, 64, 129}, {0, top, 0}}},
        {"479 rows, sums wrap", FULL, {{0, 639, 100}, {0, 300, 479}, {top, 0, top}}},
        {"479 rows, dim", FULL, {{0, 639, 100}, {0, 300, 479}, {0, 4000, 2000}}},
        {"levels past both ends", FULL, {{20, 300, 100}, {5, 60, 200}, {-(5 << 16), 300 << 16, 7}}},
        {"levels far past the ends", FULL, {{20, 300, 100}, {5, 60, 200}, {INT32_MIN, INT32_MAX, 0}}},
        {"on the scene window's edges", SCENE, {{0, 319, 100}, {0, 200, 399}, {0, top, top / 3}}},
        {"one column past the window", SCENE, {{0, 320, 100}, {0, 200, 399}, {0, top, top / 3}}},
        {"one row past the window", SCENE, {{0, 319, 100}, {0, 200, 400}, {0, top, top / 3}}},
        {"corner pixel", FULL, {{639, 638, 639}, {478, 479, 479}, {top, 0, top}}},
        {"one row", FULL, {{3, 600, 300}, {7, 7, 7}, {0, top, 99}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        clip_window = c.window;
        expect_same(c.tri, c.what, n++);
    }
}

// The filler of every SIMD target the processor runs (each has its own
// spans), on random triangles of every size with long spans among them, on
// wide triangles whose rows end at the target's right edge and on its last
// row (where a vector read past a span's end would leave the target), and on
// the limits above.
TEST_F(RasterGlassFastTest, EveryTargetsFillerMatchesTheRule) {
    for (const GlassTarget& target : glass_targets()) {
        filler_ = target.fill;
        target_name_ = std::string(target.name) + ": ";
        test::Lcg random(61);
        const int sizes[] = {3, 6, 12, 40, 200, 700};
        for (int n = 0; n < 600 && !too_many_failures(); ++n) {
            const int size = sizes[n % 6];
            clip_window = n % 3 == 0 ? SCENE : FULL;
            const Triangle tri = random_triangle(random, size, [&] {
                return random.range(0, 7) == 0 ? LIGHT_MAX + random.range(-1, 1)
                                               : random.range(0, LIGHT_MAX);
            });
            expect_same(tri, "triangle", n);
        }
        clip_window = FULL;
        for (int n = 0; n < 200 && !too_many_failures(); ++n) {
            // Wide, a few rows tall, reaching the right edge or the last row.
            const int top = n % 2 ? random.range(0, 470) : 479 - random.range(4, 12);
            const int right = n % 3 ? 639 : random.range(600, 639);
            const Triangle tri{{random.range(0, 600), right, random.range(0, 639)},
                               {top, random.range(top, 479), std::min(479, top + random.range(4, 12))},
                               {random.range(0, LIGHT_MAX), random.range(0, LIGHT_MAX), random.range(0, LIGHT_MAX)}};
            expect_same(tri, "wide triangle at the edges", n);
        }
        const int32_t top = LIGHT_MAX;
        const Triangle limits[] = {
            {{0, 639, 0}, {0, 240, 479}, {0, top, top}},
            {{639, 0, 639}, {0, 240, 479}, {top, 0, top}},
            {{0, 639, 320}, {470, 470, 479}, {top, 0, top / 2}},
            {{320, 0, 639}, {400, 479, 479}, {0, top, 12345}},
            {{10, 600, 300}, {0, 64, 129}, {0, top, 0}},
        };
        int n = 0;
        for (const Triangle& tri : limits) expect_same(tri, "limit", n++);
    }
    clip_window = SCENE;
}

}  // namespace
}  // namespace kelva
