// Edge scanner and the texture-mapped reflection filler.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "raster/edge.h"
#include "scene/scene.h"
#include "tests/raster_fixture.h"
#include "tests/raster_rule_check.h"

namespace kelva {
namespace {

// One byte per texel, stored row by row. The bounds test relies on this exact size to lay out its
// guard bands.
constexpr int TEXTURE_BYTES = ENV_WIDTH * ENV_HEIGHT;

// Distinct, non-zero texels so drawn pixels show where they came from.
uint8_t texel_value(int u, int v) { return static_cast<uint8_t>(1 + (u * 7 + v * 13) % 250); }

// The buffer holds exactly TEXTURE_BYTES, with no slack after the last row, so an address checker
// can report a read just past the end.
std::unique_ptr<uint8_t[]> make_texture() {
    auto texture = test::exact_buffer(TEXTURE_BYTES);
    for (int v = 0; v < ENV_HEIGHT; ++v)
        for (int u = 0; u < ENV_WIDTH; ++u) texture[v * ENV_WIDTH + u] = texel_value(u, v);
    return texture;
}

// Only the X columns say whether a crossing is present; U and V keep what an earlier edge left
// there, so check X before reading them. Call this before a scan whose result is read: an edge
// that finds first_x already taken goes into the second columns instead.
void clear_edge_table() {
    for (int y = 0; y < EDGE_ROWS; ++y) edge_table.first_x[y] = edge_table.second_x[y] = EDGE_EMPTY;
}

// The scanner and filler work through global state: the clip window, the edge table and the shade
// tables. Each test gets a new fixture, so a test may rewrite shade rows without affecting the
// next one.
class RasterEdgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::set_up_raster_globals();
        texture_ = make_texture();
        // 8192 entries make 32 rows of 256. The cast keeps the low eight bits, so entry 21 is
        // (2037 + 31) >> 3 = 258, stored as 2. Entry 0 is 3, so row 0 is not an identity row,
        // which the reflection_shade test counts on.
        for (int i = 0; i < 8192; ++i) shade_tables[i] = static_cast<uint8_t>((i * 97 + 31) >> 3);
    }
    // Several tests change the global window, and one that stops at a failed ASSERT cannot put it
    // back itself, so it is reset here.
    void TearDown() override { clip_window = {0, 319, 0, 399}; }
    std::unique_ptr<uint8_t[]> texture_;
};

// One expected edge table entry, in whole pixels and whole texels after the 16 fraction bits are
// dropped.
struct Crossing {
    int row, x, u, v;
};
// An edge with its texture coordinates at both ends, the rows of the window, and what the first
// columns must hold afterwards.
struct ScanCase {
    const char* name;
    int xa, ya, xb, yb, ua, va, ub, vb;
    int clip_top, clip_bottom;
    std::vector<Crossing> expected;  // every other row stays empty
};

// Row ya + 1 receives the values of the upper end, and each later row is one step further. For the
// diagonal, row 1 holds x 0, u 0, v 100 and row 4 holds 3, 6, 97, so the lower end's own values
// are not reached. In the truncating case the X step is -65536 / 3 = -21845; row 2 holds -21845 >>
// 16, which floors to -1.
TEST_F(RasterEdgeTest, ScanEdgeRecordsOneCrossingPerRow) {
    const ScanCase cases[] = {
        {"diagonal down", 0, 0, 4, 4, 0, 100, 8, 96, 0, 399,
         {{1, 0, 0, 100}, {2, 1, 2, 99}, {3, 2, 4, 98}, {4, 3, 6, 97}}},
        {"same edge given upward", 4, 4, 0, 0, 8, 96, 0, 100, 0, 399,
         {{1, 0, 0, 100}, {2, 1, 2, 99}, {3, 2, 4, 98}, {4, 3, 6, 97}}},
        {"step truncates, value floors", 0, 0, -1, 3, 0, 0, -1, 3, 0, 399,
         {{1, 0, 0, 0}, {2, -1, -1, 1}, {3, -1, -1, 2}}},
        {"horizontal", 0, 5, 9, 5, 0, 0, 9, 0, 0, 399, {}},
        {"rows above the window still step", 0, 0, 4, 4, 0, 100, 8, 96, 2, 399,
         {{2, 1, 2, 99}, {3, 2, 4, 98}, {4, 3, 6, 97}}},
        {"rows below the window", 0, 0, 4, 4, 0, 100, 8, 96, 0, 2, {{1, 0, 0, 100}, {2, 1, 2, 99}}},
        {"wholly below the window", 0, 400, 4, 404, 0, 0, 0, 0, 0, 399, {}},
        {"window at the last row", 7, 470, 7, 479, 3, 3, 3, 3, 479, 479, {{479, 7, 3, 3}}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        clip_window.top = c.clip_top;
        clip_window.bottom = c.clip_bottom;
        clear_edge_table();
        scan_edge(c.xa, c.ya, c.xb, c.yb, c.ua, c.va, c.ub, c.vb);
        // Marks the rows the case lists, so that the sweep below can require all the others to be
        // empty.
        std::vector<bool> seen(EDGE_ROWS, false);
        for (const Crossing& e : c.expected) {
            seen[e.row] = true;
            EXPECT_EQ(edge_table.first_x[e.row], e.x) << "row " << e.row;
            EXPECT_EQ(edge_table.first_u[e.row], e.u) << "row " << e.row;
            EXPECT_EQ(edge_table.first_v[e.row], e.v) << "row " << e.row;
        }
        for (int y = 0; y < EDGE_ROWS; ++y) {
            if (!seen[y]) {
                EXPECT_EQ(edge_table.first_x[y], EDGE_EMPTY) << "row " << y;
            }
            // A single edge crosses a row once, so after one scan the second columns must still be
            // empty, even in the rows it did fill.
            EXPECT_EQ(edge_table.second_x[y], EDGE_EMPTY) << "row " << y;
        }
    }
}

// Three vertical edges cover rows 1 and 2. The first takes the first columns, the next the second
// ones, and the third replaces the second while the first stays. This matters for a row that all
// three edges of a triangle touch.
TEST_F(RasterEdgeTest, ScanEdgeFillsSecondThenOverwritesIt) {
    clear_edge_table();
    scan_edge(10, 0, 10, 2, 1, 1, 1, 1);
    scan_edge(20, 0, 20, 2, 2, 2, 2, 2);
    EXPECT_EQ(edge_table.first_x[1], 10);
    EXPECT_EQ(edge_table.second_x[1], 20);
    scan_edge(30, 0, 30, 2, 3, 3, 3, 3);
    EXPECT_EQ(edge_table.first_x[2], 10);
    EXPECT_EQ(edge_table.second_x[2], 30);
    EXPECT_EQ(edge_table.second_u[2], 3);
}

// Row-by-row running sums with 32-bit wrap, for comparison with the scanner's
// jump over rows outside the window.
TEST_F(RasterEdgeTest, ScanEdgeMatchesRowByRowSumsOnLongAndWrappingEdges) {
    struct Edge {
        int xa, ya, xb, yb, ua, va, ub, vb;
    };
    // These edges start far above the window or end far below it, so the scanner has to multiply
    // its step by a large row count, and that product must wrap exactly as repeated additions
    // would.
    std::vector<Edge> edges = {
        {0, -1000000, 1000, 100, 0, 0, 511, 479},
        {40000, -70000, -40000, 300, 1 << 20, -(1 << 20), 5, 5},      // X, U and V wrap
        {INT_MAX, -300000, INT_MIN, 479, INT_MIN, INT_MAX, 0, 0},     // products wrap
        {3, 10, 9, 2000000, 0, 0, 100000, -100000},
    };
    test::Lcg random(7);
    for (int i = 0; i < 200; ++i)
        edges.push_back({random.range(-70000, 70000), random.range(-20000, 500),
                         random.range(-70000, 70000), random.range(-20, 20000),
                         random.range(-70000, 70000), random.range(-70000, 70000),
                         random.range(-70000, 70000), random.range(-70000, 70000)});
    // Rows 3 to 420 are visible. The loop below uses the same two numbers, so change them
    // together.
    clip_window = {0, 319, 3, 420};
    for (const Edge& e : edges) {
        clear_edge_table();
        scan_edge(e.xa, e.ya, e.xb, e.yb, e.ua, e.va, e.ub, e.vb);
        // The scanner gives the same crossings for an edge in either direction, so the reference
        // sums also start from the upper end.
        Edge o = e;
        if (o.ya > o.yb) std::swap(o.xa, o.xb), std::swap(o.ya, o.yb), std::swap(o.ua, o.ub),
                                   std::swap(o.va, o.vb);
        // A horizontal edge has no rows to compare, and its height of zero would be a divisor in
        // the step.
        if (o.ya == o.yb) continue;
        // The difference is taken in 64 bits, cut to 32, moved up by 16 bits with wrap, and only
        // then divided as a signed number, truncating towards zero. For X from 40000 to -40000
        // over 70300 rows, -80000 * 65536 wraps to -14464 * 65536, and the step is -13483.
        auto step = [&](int a, int b) {
            return static_cast<int32_t>(static_cast<uint32_t>(b - int64_t{a}) * 65536u) /
                   (o.yb - o.ya);
        };
        const uint32_t sx = step(o.xa, o.xb), su = step(o.ua, o.ub), sv = step(o.va, o.vb);
        // Unsigned sums make the wrap well defined. A start of 40000 becomes, read back as signed,
        // -25536 after the shift, and a U of 1 << 20 becomes 0.
        uint32_t X = static_cast<uint32_t>(o.xa) * 65536u, U = static_cast<uint32_t>(o.ua) * 65536u,
                 V = static_cast<uint32_t>(o.va) * 65536u;
        // Starts at the row below the upper end and stops at the window's last row; the rest of a
        // long edge has no influence on the visible rows.
        for (int64_t y = int64_t{o.ya} + 1; y <= o.yb && y <= 420; ++y) {
            // Rows above the window are summed but not compared, which gives the first visible row
            // its correct running value.
            if (y >= 3) {
                ASSERT_EQ(edge_table.first_x[y], static_cast<int32_t>(X) >> 16) << y;
                ASSERT_EQ(edge_table.first_u[y], static_cast<int32_t>(U) >> 16) << y;
                ASSERT_EQ(edge_table.first_v[y], static_cast<int32_t>(V) >> 16) << y;
            }
            // Stepping comes after the comparison, because row ya + 1 must hold the unstepped
            // start values.
            X += sx, U += su, V += sv;
        }
    }
}

// Leaving out the top row and keeping the lowest means two triangles that meet at a row do not
// both draw it. The cases include a flat top, a flat bottom and a triangle only two rows high.
TEST_F(RasterEdgeTest, TopRowIsNeverDrawnAndLowestRowIs) {
    struct Tri {
        int xa, ya, xb, yb, xc, yc;
    };
    const Tri tris[] = {{10, 10, 60, 30, 20, 50}, {100, 5, 140, 5, 120, 40},
                        {200, 60, 180, 90, 230, 90}, {5, 0, 300, 1, 6, 2}};
    for (const Tri& t : tris) {
        test::GuardedTarget target;
        // With raw texels, which are never 0, a drawn pixel always differs from the target's
        // background, so a changed column proves that the row was drawn.
        fill_reflection_triangle(t.xa, t.ya, t.xb, t.yb, t.xc, t.yc, 1, 1, 50, 9, 90, 60,
                                 texture_.get(), target.data(), SHADE_NONE);
        const int top = std::min({t.ya, t.yb, t.yc}), bottom = std::max({t.ya, t.yb, t.yc});
        for (int y = 0; y < IMAGE_HEIGHT; ++y) {
            const bool drawn = target.changed_columns(y).first >= 0;
            EXPECT_EQ(drawn, y > top && y <= bottom) << "row " << y << " of " << t.ya;
        }
    }
}

// The default window ends at row 399. The first case has its top vertex on row 400, just past it,
// and the others lie further below or wholly above row 0.
TEST_F(RasterEdgeTest, TriangleOutsideTheWindowRowsWritesNothing) {
    const int rows[][3] = {{400, 430, 479}, {420, 600, 1000}, {-50, -10, -1}, {-1000, -900, -500}};
    for (const auto& r : rows) {
        test::GuardedTarget target(9);
        fill_reflection_triangle(10, r[0], 200, r[1], 50, r[2], 0, 0, 100, 100, 20, 50,
                                 texture_.get(), target.data(), 0);
        for (int y = 0; y < IMAGE_HEIGHT; ++y) ASSERT_EQ(target.changed_columns(y, 9).first, -1);
    }
}

TEST_F(RasterEdgeTest, SpanStepsCoverTheInclusiveTexelRange) {
    // Row 1 has crossings (0, u 0) and (3, u 3) on texture row 5.
    test::GuardedTarget target;
    // The edge from (0, 0) to (3, 2) steps 1.5 columns a row, so it gives x 0 in row 1 and x 1 in
    // row 2; the right edge stays at 3. Both ends of a span are drawn, so row 1 has four pixels
    // for texels 0 to 3, one texel a pixel.
    fill_reflection_triangle(0, 0, 3, 0, 3, 2, 0, 5, 3, 5, 3, 5, texture_.get(), target.data(),
                             SHADE_NONE);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target.at(x, 1), texel_value(x, 5)) << x;
    EXPECT_EQ(target.at(4, 1), 0);
    // Row 2: crossings (1, u 1) and (3, u 3): three pixels, three texels.
    for (int x = 1; x < 4; ++x) EXPECT_EQ(target.at(x, 2), texel_value(x, 5)) << x;
    EXPECT_EQ(target.at(0, 2), 0);

    // The same along v: a 4-pixel span from row 10 to row 13 of the texture.
    test::GuardedTarget vertical;
    // Only V varies along the span here, so an error in the V step cannot hide behind the U step.
    fill_reflection_triangle(0, 0, 3, 0, 3, 2, 7, 10, 7, 13, 7, 13, texture_.get(),
                             vertical.data(), SHADE_NONE);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(vertical.at(x, 1), texel_value(7, 10 + x)) << x;
}

// Both edges leave (5, 0), so in row 1 they cross at the same column with the same texture
// coordinates, 30 and 40. An inclusive span of zero difference is still one pixel wide.
TEST_F(RasterEdgeTest, CrossingsInOneColumnDrawOnePixel) {
    test::GuardedTarget target;
    fill_reflection_triangle(5, 0, 5, 4, 9, 4, 30, 40, 60, 80, 90, 20, texture_.get(),
                             target.data(), SHADE_NONE);
    EXPECT_EQ(target.changed_columns(1), std::make_pair(5, 5));
    EXPECT_EQ(target.at(5, 1), texel_value(30, 40));
}

// A shade selector is an offset into the tables, to which the texel value is added. The highest
// offset with 256 entries left is 31 * 256 = 7936, which is where 100000 ends up, while -5 is
// raised to 0.
TEST_F(RasterEdgeTest, ShadeSelectorPicksRawTexelsOrATableRow) {
    struct ShadeCase {
        int shade, table_offset;  // -1: raw texels
    };
    // The last two are outside the table's rows and are held inside it.
    const ShadeCase cases[] = {{SHADE_NONE, -1}, {0, 0}, {3 * 256, 768}, {15 * 256, 3840},
                               {100000, 31 * 256}, {-5, 0}};
    for (const ShadeCase& c : cases) {
        SCOPED_TRACE(c.shade);
        test::GuardedTarget target;
        fill_reflection_triangle(0, 0, 3, 0, 3, 2, 0, 5, 3, 5, 3, 5, texture_.get(),
                                 target.data(), c.shade);
        for (int x = 0; x < 4; ++x) {
            const uint8_t t = texel_value(x, 5);
            EXPECT_EQ(target.at(x, 1), c.table_offset < 0 ? t : shade_tables[c.table_offset + t]);
        }
    }
}

// reflection_shade may replace a table row by SHADE_NONE only if all 256 entries map to
// themselves. Rows 5 and 7 each differ in one entry, at the far ends, so a comparison that skips
// either end would be caught.
TEST_F(RasterEdgeTest, ReflectionShadeIsNoneOnlyForARowThatChangesNothing) {
    auto identity_row = [](int row) {
        for (int c = 0; c < 256; ++c) shade_tables[row * 256 + c] = static_cast<uint8_t>(c);
    };
    // The identity is written first and the single entry spoilt afterwards; in the other order the
    // row would become an identity again.
    identity_row(2);
    identity_row(5);
    shade_tables[5 * 256 + 255] = 254;
    identity_row(7);
    shade_tables[7 * 256] = 1;
    identity_row(31);
    struct Case {
        int shade, expected;
    };
    const Case cases[] = {
        {SHADE_NONE, SHADE_NONE}, {2 * 256, SHADE_NONE},  // the identity
        {5 * 256, 5 * 256},       {7 * 256, 7 * 256},     // but for the last, the first entry
        {3 * 256, 3 * 256},                               // the fixture's darkening
        {2 * 256 + 1, 2 * 256 + 1},                       // 256 entries from inside row 2
        {100000, SHADE_NONE},                             // held to row 31, the identity
        {-5, -5},                                         // held to row 0, which is not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shade);
        // The selector comes back as it was given when the row does change something: -5 is judged
        // by row 0 but returned as -5, not as 0.
        EXPECT_EQ(reflection_shade(c.shade), c.expected);
    }

    // Through the identity row or without a table, the same pixels.
    test::GuardedTarget through_row, raw;
    fill_reflection_triangle(10, 0, 60, 20, 5, 40, 0, 5, 300, 90, 40, 400, texture_.get(),
                             through_row.data(), 2 * 256);
    fill_reflection_triangle(10, 0, 60, 20, 5, 40, 0, 5, 300, 90, 40, 400, texture_.get(),
                             raw.data(), SHADE_NONE);
    EXPECT_EQ(0, std::memcmp(through_row.data(), raw.data(), IMAGE_BYTES));

    // Before the tables exist, the selector as given.
    uint8_t* const tables = shade_tables;
    // The checks here are EXPECTs, which carry on after a failure, so the pointer is always put
    // back below.
    shade_tables = nullptr;
    EXPECT_EQ(reflection_shade(0), 0);
    shade_tables = tables;
}

using RandomTriangle = test::ReflectionTriangle;

// A triangle with X inside the given range and texture coordinates inside the texture, while rows
// may run past the top and bottom of the image. The thin kind keeps its vertices within 6 columns
// and 30 rows of a centre, and its X is clamped so that the range still holds.
RandomTriangle random_triangle(test::Lcg& random, int x_low, int x_high) {
    RandomTriangle t;
    const bool thin = random.range(0, 2) == 0;
    const int cx = random.range(x_low, x_high), cy = random.range(-40, 520);
    for (int k = 0; k < 3; ++k) {
        if (thin) {
            t.x[k] = std::clamp(cx + random.range(-6, 6), x_low, x_high);
            t.y[k] = cy + random.range(-30, 30);
        } else {
            t.x[k] = random.range(x_low, x_high);
            t.y[k] = random.range(-40, 520);
        }
        t.u[k] = random.range(0, 511);
        t.v[k] = random.range(0, 479);
    }
    return t;
}

// Holds each filler form to the reference rule for the same triangles, with X kept between 0 and
// 639. The windows cover the default, one cut at top and bottom, and the full image height.
TEST_F(RasterEdgeTest, InRangeTrianglesMatchTheRuleInEveryForm) {
    test::Lcg random(12345);
    test::RuleCheck check;
    const ClipWindow windows[] = {{0, 319, 0, 399}, {0, 319, 37, 200}, {0, 319, 0, 479}};
    for (const ClipWindow& window : windows) {
        clip_window = window;
        for (int n = 0; n < 150; ++n) {
            const RandomTriangle t = random_triangle(random, 0, 639);
            const int shade = random.range(-1, 15) * 256;
            for (const auto& form : test::reflection_forms())
                ASSERT_TRUE(check.reflection(form.fill, t, texture_.get(), shade))
                    << form.name << ", triangle " << n;
        }
    }
}

// A triangle moved sideways by d columns draws the same pixels d columns
// over, wherever they stay inside the row, and none where they do not: a
// span clipped at either end of the row keeps the texels of its visible
// pixels. (The rule and the filler as called; the other forms are held to
// the rule above.)
TEST_F(RasterEdgeTest, SpansLeavingTheRowKeepTheirVisiblePixels) {
    test::Lcg random(999);
    clip_window = {0, 639, 0, 479};
    const test::ReflectionFill forms[] = {fill_reflection_rule, fill_reflection_triangle};
    test::GuardedTarget whole, moved;
    for (int n = 0; n < 150; ++n) {
        const RandomTriangle t = random_triangle(random, 0, 639);
        // Odd triangles move by up to 700 columns, enough to leave the row completely. Even ones
        // move by 1 to 40 columns, alternately left and right, so that spans are often cut at one
        // end.
        const int d = n % 2 ? random.range(-700, 700) : (n % 4 ? 1 : -1) * random.range(1, 40);
        for (const test::ReflectionFill fill : forms) {
            std::memset(whole.data(), 0, IMAGE_BYTES);
            std::memset(moved.data(), 0, IMAGE_BYTES);
            fill(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.u[0], t.v[0], t.u[1], t.v[1],
                 t.u[2], t.v[2], texture_.get(), whole.data(), 256);
            fill(t.x[0] + d, t.y[0], t.x[1] + d, t.y[1], t.x[2] + d, t.y[2], t.u[0], t.v[0], t.u[1],
                 t.v[1], t.u[2], t.v[2], texture_.get(), moved.data(), 256);
            for (int y = 0; y < IMAGE_HEIGHT; ++y)
                for (int x = 0; x < IMAGE_WIDTH; ++x) {
                    const int from = x - d;
                    // The unmoved triangle lies wholly within the row, so a source column outside
                    // it has no pixel to bring along and the target must keep its 0.
                    const uint8_t want = from >= 0 && from < IMAGE_WIDTH ? whole.at(from, y) : 0;
                    ASSERT_EQ(moved.at(x, y), want)
                        << "triangle " << n << " moved by " << d << ", pixel " << x << "," << y
                        << (fill == fill_reflection_rule ? " (rule)" : " (filler)");
                }
        }
    }
    EXPECT_TRUE(whole.guards_intact() && moved.guards_intact());
}

TEST_F(RasterEdgeTest, WildInputStaysInsideTargetTextureAndTables) {
    // Texture and shade rows sit inside bands of a value they never hold, so a
    // read outside either shows up as that value in the target.
    constexpr uint8_t OUTSIDE = 0xFF;
    // Wide enough that an index wrong by many rows, 128 rows of 512 texels, still lands in the
    // band rather than outside the vector.
    constexpr int BAND = 64 * 1024;
    std::vector<uint8_t> texture_band(BAND + TEXTURE_BYTES + BAND, OUTSIDE);
    std::memcpy(texture_band.data() + BAND, texture_.get(), TEXTURE_BYTES);
    std::vector<uint8_t> shade_band(BAND + 8192 + BAND, OUTSIDE);
    for (int i = 0; i < 8192; ++i) shade_band[BAND + i] = static_cast<uint8_t>(i % 251);
    uint8_t* const real_shade_tables = shade_tables;

    std::vector<RandomTriangle> tris;
    test::Lcg random(4242);
    for (int n = 0; n < 300; ++n) {
        RandomTriangle t;
        for (int k = 0; k < 3; ++k) {
            t.x[k] = random.range(-5000, 5000);
            t.y[k] = random.range(-1000, 1500);
            t.u[k] = random.range(-3000, 3000);
            t.v[k] = random.range(-3000, 3000);
        }
        tris.push_back(t);
    }
    // The difference between big and -big is 1 << 31, one more than a 32-bit signed integer holds,
    // so these vertices overflow a plain subtraction.
    const int big = 1 << 30;
    tris.push_back({{-big, big, 0}, {-big, 0, big}, {-big, big, 5}, {big, -big, 7}});
    tris.push_back({{INT_MIN, INT_MAX, 100}, {INT_MIN, 200, INT_MAX}, {INT_MAX, INT_MIN, 0},
                    {INT_MIN, INT_MAX, 3}});
    // Ordinary columns and texels, but rows across the whole integer range: an edge that must be
    // jumped over, not walked row by row.
    tris.push_back({{0, 639, 320}, {INT_MIN, INT_MIN + 1, INT_MAX}, {0, 511, 9}, {0, 479, 9}});

    // The second window reaches beyond the image on every side, and the third has its top below
    // its bottom, so the filler cannot take a sensible window for granted.
    const ClipWindow windows[] = {{0, 319, 0, 399}, {-100, 5000, -300, 5000}, {0, 639, 479, 0}};
    for (const ClipWindow& window : windows) {
        clip_window = window;
        test::GuardedTarget target;
        for (const RandomTriangle& t : tris) {
            // 8000 lies inside the tables, but 8000 + 255 does not, so it checks that the whole
            // row is kept inside and not just its first entry.
            const int shades[] = {SHADE_NONE, 7 * 256, INT_MAX, INT_MIN, 8000};
            for (int shade : shades) {
                shade_tables = shade_band.data() + BAND;
                fill_reflection_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.u[0],
                                         t.v[0], t.u[1], t.v[1], t.u[2], t.v[2],
                                         texture_band.data() + BAND, target.data(), shade);
                // Restored before any ASSERT can leave the test, since shade_band is local and the
                // global pointer would outlive it.
                shade_tables = real_shade_tables;
                // And once with the exact-size texture, for the address checker.
                fill_reflection_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.u[0],
                                         t.v[0], t.u[1], t.v[1], t.u[2], t.v[2], texture_.get(),
                                         target.data(), shade);
            }
        }
        ASSERT_TRUE(target.guards_intact());
        for (int i = 0; i < IMAGE_BYTES; ++i) ASSERT_NE(target.data()[i], OUTSIDE) << i;
        // Only the first window stops short of the image's last row, so only there can rows from
        // 400 on be required to stay untouched.
        if (window.bottom == 399) {
            for (int y = 400; y < IMAGE_HEIGHT; ++y)
                ASSERT_EQ(target.changed_columns(y).first, -1) << "row " << y;
        }
    }
}

TEST_F(RasterEdgeTest, SpanLoopsFetchByShiftAndMask) {
    // u 2.5 stepping by 0.75; v starts at row 3 + 0.9 and steps by 0.25 rows.
    uint8_t out[6] = {};
    // U has 16 fraction bits, while V counts in 512ths of a row, so dropping its low nine bits
    // gives the row's offset in the texture directly. V runs 1996, 2124, 2252, 2380, 2508, which
    // is row 3 once and then row 4; U runs 2.5, 3.25, 4, 4.75, 5.5.
    copy_span((2u << 16) | 0x8000, 3 * 512 + 460, texture_.get(), 5, out, 0xC000, 128);
    const int expected_u[] = {2, 3, 4, 4, 5}, expected_v[] = {3, 4, 4, 4, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], texel_value(expected_u[i], expected_v[i])) << i;
    // The sixth byte is there to show that a count of five writes five pixels and no more.
    EXPECT_EQ(out[5], 0);

    uint8_t remapped[5] = {};
    // Same start, steps and count as above, so each result must be the plain span's texel looked
    // up in shade row 2.
    remap_span((2u << 16) | 0x8000, 3 * 512 + 460, texture_.get(), 5, remapped, 0xC000, 128,
               shade_tables + 512);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(remapped[i], shade_tables[512 + out[i]]) << i;
}

}  // namespace
}  // namespace kelva
