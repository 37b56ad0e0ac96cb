// The translucent glass filler.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "raster/edge.h"
#include "raster/glass.h"
#include "scene/scene.h"
#include "tests/raster_fixture.h"
#include "tests/raster_rule_check.h"

namespace kelva {
namespace {

// The level at the exact start of a column. light(256) is therefore LIGHT_MAX + 1, the first level
// past the table.
int32_t light(int column) { return column << 16; }

// Row pixel (a) and light column (b) give a + b + 1: on a target of zeros a
// covered pixel shows its light column plus one.
void fill_translucency(uint8_t* table) {
    // The extra one makes light column 0 visible on a zero pixel. The sum is cut to a byte, so on
    // zeros column 255 gives 256, stored as 0, and can't be told from an undrawn pixel.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) table[a * 256 + b] = static_cast<uint8_t>(a + b + 1);
}

// Every test starts with the additive table. The window is reset after each one because tests
// change it in place and it would carry over.
class RasterGlassTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::set_up_raster_globals();
        fill_translucency(translucency_table);
    }
    void TearDown() override { clip_window = {0, 319, 0, 399}; }
};

using Columns = std::pair<int, int>;
// Stands for a row without covered columns. A real range never starts below 0, so testing the
// first value for >= 0 is enough to tell whether a row was drawn.
constexpr Columns NONE{-1, -1};

// Vertices with the inclusive column range expected on chosen rows. A span from 0 up to 10 is
// therefore listed as {0, 9}.
struct CoverageCase {
    const char* name;
    std::array<int, 6> vertices;  // xa, ya, xb, yb, xc, yc
    std::vector<std::pair<int, Columns>> rows;  // row -> covered columns
};

// The expected columns follow from the edge quotients. For the flat top on row 8, nine steps of 5
// / 10 give 45 / 10 = 4 on the left and 10 - 4 = 6 on the right, so columns 4 and 5 are covered.
TEST_F(RasterGlassTest, RowsAndColumnsCovered) {
    const CoverageCase cases[] = {
        {"middle vertex to the right",
         {0, 0, 10, 10, 0, 20},
         {{0, NONE}, {1, {0, 1}}, {9, {0, 9}}, {10, {0, 9}}, {11, {0, 7}}, {18, {0, 0}},
          {19, NONE}, {20, NONE}}},
        {"flat top",
         {0, 0, 10, 0, 5, 10},
         {{0, NONE}, {1, {1, 8}}, {8, {4, 5}}, {9, NONE}, {10, NONE}}},
        {"flat bottom",
         {5, 0, 0, 10, 10, 10},
         {{0, NONE}, {1, {4, 5}}, {9, {0, 9}}, {10, {0, 9}}, {11, NONE}}},
        {"one-pixel span on a flat bottom", {5, 0, 5, 1, 6, 1}, {{0, NONE}, {1, {5, 5}}}},
        {"span drawn whole across the window's right side",
         {320, 0, 300, 10, 340, 10},
         {{10, {300, 339}}, {5, {308, 331}}}},
        {"span wholly right of the window", {335, 0, 330, 10, 340, 10}, {{10, NONE}, {5, NONE}}},
        {"cut at the window's bottom",
         {100, 350, 200, 450, 100, 470},
         {{351, {100, 101}}, {399, {100, 149}}, {400, NONE}, {460, NONE}}},
        {"top vertex below the window", {100, 400, 200, 450, 100, 470}, {{420, NONE}, {450, NONE}}},
    };
    for (const CoverageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every order of the vertices draws the same triangle.
        std::array<int, 3> order{0, 1, 2};
        // next_permutation visits all six orders only because the array starts sorted. Each order
        // gets a fresh target, so pixels left by one can't hide a gap in the next.
        do {
            test::GuardedTarget target;
            const auto& v = c.vertices;
            fill_glass_triangle(v[order[0] * 2], v[order[0] * 2 + 1], v[order[1] * 2],
                                v[order[1] * 2 + 1], v[order[2] * 2], v[order[2] * 2 + 1],
                                target.data(), light(16), light(16), light(16));
            for (const auto& [row, columns] : c.rows)
                EXPECT_EQ(target.changed_columns(row), columns)
                    << "row " << row << ", order " << order[0] << order[1] << order[2];
            EXPECT_TRUE(target.guards_intact());
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Ties keep the given order, so the span joins the second and third vertices: {8, 2, 4} covers 2
// up to 4, that is columns 2 and 3. In {9, 4, 4} those two coincide and nothing is drawn.
TEST_F(RasterGlassTest, ThreeVerticesOnOneRowDrawTheLastTwoAsABottomEdge) {
    // No area, so the vertex order decides which edge is the bottom one.
    struct Case {
        std::array<int, 3> xs;
        Columns expected;
    };
    const Case cases[] = {{{2, 4, 8}, {4, 7}}, {{8, 2, 4}, {2, 3}}, {{9, 4, 4}, NONE}};
    for (const Case& c : cases) {
        test::GuardedTarget target;
        fill_glass_triangle(c.xs[0], 5, c.xs[1], 5, c.xs[2], 5, target.data(), light(2), light(2),
                            light(2));
        EXPECT_EQ(target.changed_columns(5), c.expected) << c.xs[0] << c.xs[1] << c.xs[2];
        for (int y : {4, 6}) EXPECT_EQ(target.changed_columns(y), NONE);
    }
}

TEST_F(RasterGlassTest, RowsDrawnAreBelowTheTopAndAboveTheBottom) {
    // (0,0), (10,10), (0,20): rows 1..18 and nothing else, even with a window
    // that starts part way down (the edges still step over the hidden rows).
    for (int top : {0, 5}) {
        clip_window.top = top;
        test::GuardedTarget target;
        fill_glass_triangle(0, 0, 10, 10, 0, 20, target.data(), light(3), light(3), light(3));
        for (int y = 0; y < IMAGE_HEIGHT; ++y) {
            const bool drawn = target.changed_columns(y).first >= 0;
            EXPECT_EQ(drawn, y >= std::max(1, top) && y <= 18) << "row " << y;
        }
        // Ten columns less 2 * 10 / 10 leaves an end at 8, whichever row the window starts on.
        EXPECT_EQ(target.changed_columns(11), Columns(0, 7));
    }
}

TEST_F(RasterGlassTest, SpansOutsideTheWindowColumnsAreSkipped) {
    clip_window.left = 100;
    clip_window.right = 200;
    struct SpanCase {
        int x_left, x_right;
        Columns expected;
    };
    // The boundary cases pin down the comparison with the exclusive right end. 50 to 100 is drawn
    // because 100 is not less than the window's left, though its last pixel is 99; 40 to 99 is
    // dropped. On the other side, a span starting at 200 is kept and one starting at 201 is
    // dropped.
    const SpanCase cases[] = {{20, 60, NONE},         {50, 100, {50, 99}}, {150, 250, {150, 249}},
                              {201, 260, NONE},       {200, 230, {200, 229}}, {40, 99, NONE}};
    for (const SpanCase& c : cases) {
        test::GuardedTarget target;
        // Flat bottom: row 10 is the span between the two lower vertices.
        fill_glass_triangle((c.x_left + c.x_right) / 2, 0, c.x_left, 10, c.x_right, 10,
                            target.data(), light(1), light(1), light(1));
        EXPECT_EQ(target.changed_columns(10), c.expected) << c.x_left << ".." << c.x_right;
    }
}

TEST_F(RasterGlassTest, LightStepsAcrossTheSpanFromTheLeftEnd) {
    test::GuardedTarget target;
    // Row 4 runs from (0, light 0) to (8, light 8): step one column per pixel.
    fill_glass_triangle(0, 0, 8, 4, 0, 4, target.data(), light(0), light(8), light(0));
    // The vertices are passed right end first, so this also shows that the light values change
    // places together with the columns.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(target.at(x, 4), x + 1) << x;
    EXPECT_EQ(target.at(8, 4), 0);

    // A two-column span draws its left column with the left end's light.
    test::GuardedTarget narrow;
    fill_glass_triangle(5, 0, 5, 1, 6, 1, narrow.data(), light(9), light(40), light(200));
    EXPECT_EQ(narrow.at(5, 1), 41);

    // A falling level's step truncates toward zero: from 1.6667 down by
    // 65536 / 3 the third pixel lands exactly on 1.0 (rounding the step down
    // would put it at 0.99997, column 0).
    test::GuardedTarget falling;
    fill_glass_triangle(0, 0, 0, 2, 3, 2, falling.data(), light(0), 109226, 43690);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(falling.at(x, 2), 1 + 1) << x;
    EXPECT_EQ(falling.at(3, 2), 0);
}

TEST_F(RasterGlassTest, PixelsSelectTheTableRow) {
    test::GuardedTarget target(7);
    // Only table row 7 holds non-zero values, and the target is filled with 7. Swapping pixel and
    // light in the index would read row 30 and give 0.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            translucency_table[a * 256 + b] = static_cast<uint8_t>(a == 7 ? b : 0);
    fill_glass_triangle(0, 0, 0, 2, 3, 2, target.data(), light(30), light(30), light(30));
    EXPECT_EQ(target.at(1, 2), 30);
}

TEST_F(RasterGlassTest, EdgeLightSumsWrapAsThirtyTwoBit) {
    // The long edge's light sum (y + 1) * (255 << 16) passes 2^31 on row 128
    // and wraps negative; the end level is then held at column 0. Without
    // the wrap row 128 would start at column 82.
    test::GuardedTarget target;
    fill_glass_triangle(0, 0, 300, 200, 0, 400, target.data(), 0, 0, light(255));
    // Row 127 uses 128 * (255 << 16) = 2139095040, still below 2^31. Divided by 400 rows, that is
    // level 5347737, in column 81.
    EXPECT_EQ(target.at(0, 127), 81 + 1);
    EXPECT_EQ(target.at(0, 128), 0 + 1);
    // The short edge joins two vertices of light 0, so once the left end is held at 0 the whole
    // row is flat, not only its first pixel.
    EXPECT_EQ(target.at(100, 128), 0 + 1);
}

using Triangle = test::GlassTriangle;

TEST_F(RasterGlassTest, InRangeTrianglesMatchTheRuleInEveryForm) {
    test::Lcg random(2024);
    test::RuleCheck check;
    const ClipWindow windows[] = {{0, 319, 0, 399}, {40, 250, 30, 210}, {0, 639, 0, 479}};
    for (const ClipWindow& window : windows) {
        clip_window = window;
        for (int n = 0; n < 200; ++n) {
            Triangle t;
            const bool thin = random.range(0, 2) == 0;
            const int cx = random.range(0, 639), cy = random.range(-40, 520);
            for (int k = 0; k < 3; ++k) {
                t.x[k] = thin ? std::clamp(cx + random.range(-6, 6), 0, 639) : random.range(0, 639);
                t.y[k] = thin ? cy + random.range(-40, 40) : random.range(-40, 520);
                // Mostly small levels, some across the whole table.
                t.l[k] = random.range(0, 2) == 0
                             ? light(random.range(0, 40)) | random.range(0, 65535)
                             : random.range(0, LIGHT_MAX);
            }
            for (const auto& form : test::glass_forms())
                ASSERT_TRUE(check.glass(form.fill, t)) << form.name << ", triangle " << n;
        }
    }
}

// A triangle moved sideways by d columns draws the same pixels d columns
// over, wherever they stay inside the row, and none where they do not: a
// span clipped at either end of the row keeps the levels of its visible
// pixels. (The rule and the filler as called; the other forms are held to
// the rule above.)
TEST_F(RasterGlassTest, SpansLeavingTheRowKeepTheirVisiblePixels) {
    test::Lcg random(77);
    clip_window = {-100000, 100000, 0, 479};
    const test::GlassFill forms[] = {fill_glass_rule, fill_glass_triangle};
    test::GuardedTarget whole, moved;
    for (int n = 0; n < 150; ++n) {
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            t.x[k] = random.range(0, 639);
            t.y[k] = random.range(-40, 520);
            t.l[k] = light(random.range(0, 60)) | random.range(0, 65535);
        }
        const int d = n % 2 ? random.range(-700, 700) : (n % 4 ? 1 : -1) * random.range(1, 40);
        for (const test::GlassFill fill : forms) {
            std::memset(whole.data(), 0, IMAGE_BYTES);
            std::memset(moved.data(), 0, IMAGE_BYTES);
            fill(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], whole.data(), t.l[0], t.l[1],
                 t.l[2]);
            fill(t.x[0] + d, t.y[0], t.x[1] + d, t.y[1], t.x[2] + d, t.y[2], moved.data(), t.l[0],
                 t.l[1], t.l[2]);
            for (int y = 0; y < IMAGE_HEIGHT; ++y)
                for (int x = 0; x < IMAGE_WIDTH; ++x) {
                    const int from = x - d;
                    const uint8_t want = from >= 0 && from < IMAGE_WIDTH ? whole.at(from, y) : 0;
                    ASSERT_EQ(moved.at(x, y), want)
                        << "triangle " << n << " moved by " << d << ", pixel " << x << "," << y
                        << (fill == fill_glass_rule ? " (rule)" : " (filler)");
                }
        }
    }
    EXPECT_TRUE(whole.guards_intact() && moved.guards_intact());
}

TEST_F(RasterGlassTest, WildInputStaysInsideTargetAndTable) {
    // The table sits inside a band of a value it never holds, so a look-up
    // outside it shows up as that value in the target.
    constexpr uint8_t OUTSIDE = 0xFF;
    // Shifting any 32-bit level right by 16 gives -32768 to 32767, so even an unclamped column
    // added to any pixel row would index within this margin.
    constexpr int BAND = 1 << 20;
    std::vector<uint8_t> band(BAND + TABLE_BYTES + BAND, OUTSIDE);
    // Entries reach at most 199 + 31 = 230, which keeps this table clear of the marker value.
    for (int i = 0; i < TABLE_BYTES; ++i)
        band[BAND + i] = static_cast<uint8_t>((i >> 8) % 200 + (i & 31));
    uint8_t* const real_table = translucency_table;

    std::vector<Triangle> tris;
    test::Lcg random(31337);
    for (int n = 0; n < 400; ++n) {
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            t.x[k] = random.range(-5000, 5000);
            t.y[k] = random.range(-1000, 1500);
            t.l[k] = static_cast<int32_t>(random.next() << 8 ^ random.next());
        }
        tris.push_back(t);
    }
    const int big = 1 << 30;
    // The outer columns are 2^31 apart, one more than an int can hold, so even a plain difference
    // of two vertices needs a wider type.
    tris.push_back({{-big, big, 0}, {-big, 0, big}, {INT_MIN, INT_MAX, 0}});
    tris.push_back({{INT_MIN, INT_MAX, 100}, {INT_MIN, 200, INT_MAX}, {INT_MAX, INT_MIN, 5}});
    tris.push_back({{INT_MIN, INT_MAX, 0}, {100, 100, 101}, {0, LIGHT_MAX, 0}});
    // Levels just outside the table: one past the top twice, and one below zero.
    tris.push_back({{-big, big, 5}, {50, 50, 60}, {light(256), -1, LIGHT_MAX + 1}});

    // The last two windows reach past the target on every side, so respecting the window alone
    // would not keep writes inside it.
    const ClipWindow windows[] = {
        {0, 319, 0, 399}, {-5000, 5000, -300, 5000}, {INT_MIN, INT_MAX, INT_MIN, INT_MAX}};
    for (const ClipWindow& window : windows) {
        clip_window = window;
        test::GuardedTarget target;
        for (const Triangle& t : tris) {
            translucency_table = band.data() + BAND;
            fill_glass_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], target.data(),
                                t.l[0], t.l[1], t.l[2]);
            // The global pointer must be put back before the assertions below: a failed one leaves
            // the test at once, and the pointer would then refer to a destroyed vector.
            translucency_table = real_table;
            // And once with the exact-size table, for the address checker.
            fill_glass_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], target.data(),
                                t.l[0], t.l[1], t.l[2]);
        }
        ASSERT_TRUE(target.guards_intact());
        for (int i = 0; i < IMAGE_BYTES; ++i) ASSERT_NE(target.data()[i], OUTSIDE) << i;
    }
}

}  // namespace
}  // namespace kelva
