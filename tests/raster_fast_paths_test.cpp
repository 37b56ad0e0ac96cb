// The raster layer's fast paths against the plain forms of the same rules:
// the blur's skip of pixels already equal to the picture, and the fillers'
// fast forms over random triangles against their rules. Each must give the
// same bytes as the plain form on any input.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/arith.h"
#include "raster/blur.h"
#include "raster/edge.h"
#include "raster/glass.h"
#include "scene/scene.h"
#include "tests/raster_fixture.h"
#include "tests/raster_rule_check.h"

namespace kelva {
namespace {

class RasterFastPathsTest : public ::testing::Test {
protected:
    // The helper asserts that the buffers were allocated. A failed assertion there counts as a
    // fatal failure of SetUp, and gtest then skips the test body, so no test runs on missing
    // buffers.
    void SetUp() override { test::set_up_raster_globals(); }
    // The glass test switches clip_window from triangle to triangle, so the scene's window is put
    // back for whatever runs next.
    void TearDown() override { clip_window = {0, 319, 0, 399}; }
};

// ---- Blur ----------------------------------------------------------------

// A table that keeps equal pixels (entry (b, b) = b) and mixes the others.
uint8_t keeping_entry(int a, int b) { return a == b ? uint8_t(b) : uint8_t(a * 7 + b * 3 + 1); }

// The expected image comes straight from the rule new = blur_table[frame * 256 + picture], applied
// to each screen pixel. The table's row is the old frame pixel and its column the picture pixel,
// so two equal pixels of value b read entry b * 257. Skipping equal pixels is right only while all
// 256 of those diagonal entries return b.
TEST_F(RasterFastPathsTest, BlurMatchesThePlainCompositeWithAndWithoutTheEqualPixelProperty) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // fills the whole table, so nothing of the previous case is left in it.
        void (*make)(uint8_t* table);
    };
    const Case cases[] = {
        {"equal pixels stay (the skip applies)",
         [](uint8_t* t) {
             for (int a = 0; a < 256; ++a)
                 for (int b = 0; b < 256; ++b) t[a * 256 + b] = keeping_entry(a, b);
         }},
        {"one diagonal entry differs (no skip)",
         [](uint8_t* t) {
             for (int a = 0; a < 256; ++a)
                 for (int b = 0; b < 256; ++b) t[a * 256 + b] = keeping_entry(a, b);
             // Where frame and picture are both 77 the result must now be 3, so equal pixels can
             // no longer be left alone. One odd entry in the middle of the diagonal has to be
             // noticed.
             t[77 * 256 + 77] = 3;
         }},
        {"last diagonal entry differs (no skip)",
         [](uint8_t* t) {
             for (int a = 0; a < 256; ++a)
                 for (int b = 0; b < 256; ++b) t[a * 256 + b] = keeping_entry(a, b);
             // The same at the far end of the diagonal: a check of the table that stopped before
             // entry 255 would pass the case above and fail here.
             t[255 * 256 + 255] = 0;
         }},
        {"a user's random table",
         [](uint8_t* t) {
             test::Lcg random(31);
             for (int i = 0; i < TABLE_BYTES; ++i) t[i] = static_cast<uint8_t>(random.next());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(blur_table);
        // Frames mostly equal to the picture, with differing pixels alone, in
        // short runs, in whole words and across word borders.
        test::Lcg random(9);
        auto pic = test::exact_buffer(IMAGE_BYTES), frame = test::exact_buffer(IMAGE_BYTES);
        // One random value goes to both buffers, so they start out identical and only the loop
        // below makes pixels differ.
        for (int i = 0; i < IMAGE_BYTES; ++i) pic[i] = frame[i] = static_cast<uint8_t>(random.next());
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            // Five row patterns take turns: about 3% of pixels scattered, runs of 5 in every 15,
            // one long run from 13 to 199 whose ends fall inside 8-byte words, the two edge
            // columns plus the last byte of each 8, and a row left wholly equal.
            const int kind = y % 5;
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                const bool differ = kind == 0   ? random.range(0, 99) < 3
                                    : kind == 1 ? (x / 5) % 3 == 0
                                    : kind == 2 ? x >= 13 && x < 200
                                    : kind == 3 ? x == 0 || x == 319 || x % 8 == 7
                                                : false;
                if (differ) frame[y * IMAGE_WIDTH + x] = static_cast<uint8_t>(random.next());
            }
        }
        // The copy takes in the whole image, not just the screen area. Bytes to the right of and
        // below the screen are never changed in it, so the comparison also shows a composite that
        // writes there.
        std::vector<uint8_t> expected(frame.get(), frame.get() + IMAGE_BYTES);
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                uint8_t& p = expected[y * IMAGE_WIDTH + x];
                p = blur_table[p * 256 + pic[y * IMAGE_WIDTH + x]];
            }
        // Several frames in a row, as the trail converges.
        for (int pass = 0; pass < 3; ++pass) {
            // The loop above has already worked out the first pass. Later passes apply the rule
            // once more to the previous expected image, just as blur_composite reads back its own
            // output in frame.
            if (pass > 0)
                for (int y = 0; y < SCREEN_HEIGHT; ++y)
                    for (int x = 0; x < SCREEN_WIDTH; ++x) {
                        uint8_t& p = expected[y * IMAGE_WIDTH + x];
                        p = blur_table[p * 256 + pic[y * IMAGE_WIDTH + x]];
                    }
            blur_composite(pic.get(), frame.get());
            ASSERT_EQ(0, std::memcmp(frame.get(), expected.data(), IMAGE_BYTES)) << "pass " << pass;
        }
    }
}

// ---- Reflection ----------------------------------------------------------

TEST_F(RasterFastPathsTest, ReflectionTrianglesInsideEverythingMatchTheRule) {
    test::Lcg random(17);
    std::vector<uint8_t> texture(ENV_WIDTH * ENV_HEIGHT);
    for (uint8_t& t : texture) t = static_cast<uint8_t>(random.next());
    for (int i = 0; i < 8192; ++i) shade_tables[i] = static_cast<uint8_t>(random.next());
    test::RuleCheck check(0);
    // Sizes from one pixel to the whole window; vertices on every border.
    const int sizes[] = {1, 2, 3, 6, 20, 120, 640};
    for (int n = 0; n < 3000; ++n) {
        const int size = sizes[n % 7];
        const int cx = random.range(0, 639), cy = random.range(0, 399);
        test::ReflectionTriangle t;
        for (int k = 0; k < 3; ++k) {
            t.x[k] = std::clamp(cx + random.range(-size, size), 0, 639);
            t.y[k] = std::clamp(cy + random.range(-size, size), 0, 399);
            t.u[k] = random.range(0, 511);
            t.v[k] = random.range(0, 479);
        }
        if (n % 11 == 0) t.y[1] = t.y[0];                 // flat top or bottom
        if (n % 13 == 0) t.y[2] = t.y[1] = t.y[0];        // all on one row
        if (n % 17 == 0) t.x[2] = t.x[0], t.y[2] = t.y[0];  // two vertices at one point
        const int shade = n % 3 == 0 ? SHADE_NONE : random.range(0, 31) * 256;
        ASSERT_TRUE(check.reflection(fill_reflection_triangle, t, texture.data(), shade))
            << "triangle " << n;
    }
}

// ---- Glass ---------------------------------------------------------------

TEST_F(RasterFastPathsTest, GlassSpansMatchTheRuleOverRandomTriangles) {
    test::Lcg random(23);
    for (int i = 0; i < TABLE_BYTES; ++i) translucency_table[i] = static_cast<uint8_t>(random.next());
    test::RuleCheck check(0);
    const int sizes[] = {1, 2, 4, 5, 9, 40, 300};
    for (int n = 0; n < 2000; ++n) {
        const int size = sizes[n % 7];
        const int cx = random.range(0, 639), cy = random.range(0, 479);
        test::GlassTriangle t;
        for (int k = 0; k < 3; ++k) {
            t.x[k] = std::clamp(cx + random.range(-size, size), 0, 639);
            t.y[k] = std::clamp(cy + random.range(-size, size), 0, 479);
            // Mostly inside the table's columns, sometimes past either end.
            t.l[k] = n % 5 == 0 ? random.range(-(40 << 16), 300 << 16) : random.range(0, LIGHT_MAX);
        }
        if (n % 9 == 0) t.y[1] = t.y[0];
        // The scene's window as well as the whole target.
        clip_window = n % 2 == 0 ? ClipWindow{0, 639, 0, 479} : ClipWindow{0, 319, 0, 399};
        ASSERT_TRUE(check.glass(fill_glass_triangle, t)) << "triangle " << n;
    }
}

}  // namespace
}  // namespace kelva
