// The reflection filler's fast forms against its rule, fill_reflection_rule,
// through the rule harness: on the triangles the fast form takes (every
// vertex inside the window's rows, the target's columns and the texture) and
// on triangles just outside those ranges. Pixels and the whole edge table
// must come out the same. The span forms of every target are held to the
// rule's pixel loops, copy_span and remap_span.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/arith.h"
#include "raster/edge.h"
#include "scene/scene.h"
#include "tests/raster_fixture.h"
#include "tests/raster_rule_check.h"

namespace kelva {
namespace {

constexpr int TEXTURE_BYTES = ENV_WIDTH * ENV_HEIGHT;

using Triangle = test::ReflectionTriangle;

class RasterReflectionFastTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::set_up_raster_globals();
        test::Lcg random(5);
        texture_ = test::exact_buffer(TEXTURE_BYTES);
        for (int i = 0; i < TEXTURE_BYTES; ++i) texture_[i] = static_cast<uint8_t>(random.next());
        for (int i = 0; i < 8192; ++i) shade_tables[i] = static_cast<uint8_t>(random.next());
    }
    void TearDown() override { clip_window = {0, 319, 0, 399}; }

    // Draws t with the filler and with the rule and compares every pixel and
    // every entry of the edge table.
    void expect_same(const Triangle& t, int shade, const char* what, int n) {
        ASSERT_TRUE(check_.reflection(fill_, t, texture_.get(), shade)) << what << " triangle " << n;
    }

    // The filler under test: the chosen target's, or one target's.
    decltype(ReflectionTarget::fill) fill_ = fill_reflection_triangle;
    std::unique_ptr<uint8_t[]> texture_;
    test::RuleCheck check_;
};

// A triangle with every vertex in the fast path's ranges: rows top..bottom,
// columns 0..639, texture 0..511 x 0..479; sizes from one pixel to the whole
// target, with the shapes that take special turns.
Triangle tame_triangle(test::Lcg& random, int n, int top, int bottom) {
    static const int sizes[] = {0, 1, 2, 3, 5, 12, 40, 160, 640};
    const int size = sizes[n % 9];
    const int cx = random.range(0, 639), cy = random.range(top, bottom);
    Triangle t;
    for (int k = 0; k < 3; ++k) {
        t.x[k] = std::clamp(cx + random.range(-size, size), 0, 639);
        t.y[k] = std::clamp(cy + random.range(-size, size), top, bottom);
        t.u[k] = random.range(0, 511);
        t.v[k] = random.range(0, 479);
    }
    switch (n % 12) {
        case 1: t.y[1] = t.y[0]; break;                          // flat top or bottom
        case 2: t.y[2] = t.y[1] = t.y[0]; break;                 // one row
        case 3: t.y[1] = t.y[0] + (t.y[0] < bottom ? 1 : -1); break;  // rows one apart
        case 4: t.x[2] = t.x[0], t.y[2] = t.y[0]; break;         // two vertices at one point
        case 5:                                                   // a texture corner each
            t.u[0] = 0, t.v[0] = 0, t.u[1] = 511, t.v[1] = 479, t.u[2] = 511, t.v[2] = 0;
            break;
        case 6:                                                   // on the target's borders
            t.x[0] = 0, t.x[1] = 639, t.y[2] = (n / 12) % 2 ? top : bottom;
            break;
        case 7: std::swap(t.x[1], t.x[2]), std::swap(t.y[1], t.y[2]); break;
        case 8: t.x[1] = t.x[0], t.x[2] = t.x[0]; break;          // one column
        case 9: t.y[0] = top, t.y[1] = bottom; break;            // every row of the window
        default: break;
    }
    return t;
}

const ClipWindow WINDOWS[] = {
    {0, 319, 0, 399}, {0, 319, 37, 200}, {0, 319, 0, 479}, {0, 319, 123, 123}, {0, 319, 470, 479}};

TEST_F(RasterReflectionFastTest, TameTrianglesMatchTheRuleInPixelsAndEdgeTable) {
    test::Lcg random(2024);
    for (const ClipWindow& window : WINDOWS) {
        clip_window = window;
        for (int n = 0; n < 1500; ++n) {
            const Triangle t = tame_triangle(random, n, window.top, window.bottom);
            const int shade = n % 3 == 0 ? SHADE_NONE : random.range(0, 31) * 256;
            expect_same(t, shade, "tame", n);
            // Both orientations and every vertex first.
            const Triangle turned{{t.x[0], t.x[2], t.x[1]}, {t.y[0], t.y[2], t.y[1]},
                                  {t.u[0], t.u[2], t.u[1]}, {t.v[0], t.v[2], t.v[1]}};
            expect_same(turned, shade, "turned", n);
            const Triangle rolled{{t.x[1], t.x[2], t.x[0]}, {t.y[1], t.y[2], t.y[0]},
                                  {t.u[1], t.u[2], t.u[0]}, {t.v[1], t.v[2], t.v[0]}};
            expect_same(rolled, shade, "rolled", n);
        }
    }
}

TEST_F(RasterReflectionFastTest, TrianglesJustOutsideTheFastRangesMatchTheRule) {
    // One coordinate of a tame triangle moved one step or far past its range,
    // so the general path draws it; plus selectors outside the table.
    test::Lcg random(77);
    for (const ClipWindow& window : WINDOWS) {
        clip_window = window;
        const int past[][2] = {{-1, 640}, {-1, 512}, {-1, 480},
                               {window.top - 1, window.bottom + 1}};
        const int far[][2] = {{-40000, 40000}, {-70000, 70000}, {INT_MIN / 2, INT_MAX / 2},
                              {-3000, 3000}};
        for (int n = 0; n < 800; ++n) {
            Triangle t = tame_triangle(random, n, window.top, window.bottom);
            const int what = n % 4, k = random.range(0, 2), side = random.range(0, 1);
            int* coordinate[] = {&t.x[k], &t.u[k], &t.v[k], &t.y[k]};
            *coordinate[what] = (n / 4) % 3 == 2 ? far[what][side] : past[what][side];
            const int shades[] = {SHADE_NONE, 5 * 256, -77, 9000};
            expect_same(t, shades[n % 4], "outside", n);
        }
    }
}

TEST_F(RasterReflectionFastTest, WindowsWithoutRowsDrawNothingAndLeaveTheEdgeTable) {
    // Triangles that would be tame in any window with rows.
    test::Lcg random(3);
    const ClipWindow empty[] = {{0, 319, 300, 200}, {0, 319, 479, 0}, {0, 319, 480, 479},
                                {0, 319, -5, -1}};
    for (const ClipWindow& window : empty) {
        for (int n = 0; n < 200; ++n) {
            clip_window = {0, 319, 0, 479};
            const Triangle t = tame_triangle(random, n, 0, 479);
            clip_window = window;
            expect_same(t, n % 2 ? SHADE_NONE : 256, "empty window", n);
        }
    }
}

#if defined(KELVA_SIMD) && defined(__x86_64__)
// The every-target tests below reach the byte-permute form only through this
// list: it must be there, as a filler of its own, wherever the processor has
// AVX-512 with VBMI.
TEST(RasterReflectionTargets, ListTheBytePermuteFormWhereTheProcessorHasIt) {
    const ReflectionTarget* avx3 = nullptr;
    const ReflectionTarget* permuted = nullptr;
    const std::vector<ReflectionTarget> targets = reflection_targets();
    for (const ReflectionTarget& target : targets) {
        if (std::strcmp(target.name, "AVX3") == 0) avx3 = &target;
        if (std::strcmp(target.name, "AVX3 with VBMI") == 0) permuted = &target;
    }
    const bool vbmi = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vbmi");
    EXPECT_EQ(permuted != nullptr, vbmi);
    if (permuted != nullptr) {
        ASSERT_NE(avx3, nullptr);
        EXPECT_NE(permuted->fill, avx3->fill);
        EXPECT_NE(permuted->span, avx3->span);
    }
}
#endif

TEST_F(RasterReflectionFastTest, TameTrianglesMatchTheRuleOnEveryTarget) {
    for (const ReflectionTarget& target : reflection_targets()) {
        SCOPED_TRACE(target.name);
        fill_ = target.fill;
        test::Lcg random(99);
        for (const ClipWindow& window : WINDOWS) {
            clip_window = window;
            for (int n = 0; n < 300; ++n) {
                const Triangle t = tame_triangle(random, n, window.top, window.bottom);
                expect_same(t, n % 3 == 0 ? SHADE_NONE : random.range(0, 31) * 256, "tame", n);
            }
        }
    }
}

// The span form of every target against the rule's pixel loops, with the steps the filler
// gives a span between two crossings: lengths 1..40 and long ones, at the
// row's ends and around the column where the vector form hands over to the
// pixel loop, texture ends at the texture's borders, rising and falling. The
// row and the texture are buffers of exactly their size, so a sanitizer build
// catches any access past them; the bytes around the span must stay.
TEST_F(RasterReflectionFastTest, SpanFormsMatchTheRuleOnEveryTarget) {
    std::vector<int> lengths;
    for (int count = 1; count <= 40; ++count) lengths.push_back(count);
    for (int count : {63, 64, 65, 127, 128, 129, 320, 631, 632, 633, 638, 639, 640})
        lengths.push_back(count);
    const std::unique_ptr<uint8_t[]> row = test::exact_buffer(IMAGE_WIDTH);
    std::vector<uint8_t> expected(IMAGE_WIDTH);
    test::Lcg random(404);
    for (const ReflectionTarget& target : reflection_targets()) {
        SCOPED_TRACE(target.name);
        for (const int count : lengths) {
            // Columns: both ends of the row, a few around 632 (where the last
            // vector of 8 would pass the row's end), one at random.
            std::vector<int> lefts = {0, IMAGE_WIDTH - count};
            for (int right = 629; right <= 636; ++right)
                if (right - count + 1 >= 0) lefts.push_back(right - count + 1);
            lefts.push_back(random.range(0, IMAGE_WIDTH - count));
            for (const int left : lefts) {
                for (int ends = 0; ends < 8; ++ends) {
                    // Texture ends: corners, edges and random, either way round.
                    int ul = random.range(0, 511), ur = random.range(0, 511);
                    int vl = random.range(0, 479), vr = random.range(0, 479);
                    if (ends & 1) ul = 0, ur = 511;
                    if (ends & 2) vl = 479, vr = 0;
                    if (ends & 4) std::swap(ul, ur), std::swap(vl, vr);
                    const int32_t du = wrap_div((ur - ul + 1) * 65536, count);
                    const int32_t dv = wrap_div((vr - vl + 1) * 512, count);
                    const uint32_t u = static_cast<uint32_t>(ul) << 16;
                    const uint32_t v = static_cast<uint32_t>(vl * 512);
                    const uint8_t* table = ends % 3 == 0 ? nullptr : shade_tables + (ends * 5) % 32 * 256;
                    for (int i = 0; i < IMAGE_WIDTH; ++i)
                        row[i] = expected[i] = static_cast<uint8_t>(i * 7 + count);
                    if (table == nullptr)
                        copy_span(u, static_cast<int32_t>(v), texture_.get(), count,
                                  expected.data() + left, du, dv);
                    else
                        remap_span(u, static_cast<int32_t>(v), texture_.get(), count,
                                   expected.data() + left, du, dv, table);
                    target.span(row.get(), left, count, u, v, static_cast<uint32_t>(du),
                                static_cast<uint32_t>(dv), texture_.get(), table);
                    ASSERT_EQ(0, std::memcmp(row.get(), expected.data(), IMAGE_WIDTH))
                        << "count " << count << " from column " << left << " texture " << ul
                        << "," << vl << " to " << ur << "," << vr;
                }
            }
        }
    }
}

// Spans whose texels are the texture's last bytes, through a table whose
// last entries they pick, on every target: the texture and the table each
// end where an unreadable page begins, so a read past either stops the test.
TEST_F(RasterReflectionFastTest, SpansReadTheTexturesAndTablesLastBytesWithinThem) {
    test::PageEndBuffer texture(TEXTURE_BYTES), table(256);
    ASSERT_NE(texture.data(), nullptr);
    ASSERT_NE(table.data(), nullptr);
    std::memcpy(texture.data(), texture_.get(), TEXTURE_BYTES);
    for (int i = 0; i < 256; ++i) table.data()[i] = static_cast<uint8_t>(i * 37 + 11);
    // The last row's texels pick the table's last entries.
    for (int u = 0; u < ENV_WIDTH; ++u)
        texture.data()[TEXTURE_BYTES - ENV_WIDTH + u] = static_cast<uint8_t>(253 + u % 3);
    const std::unique_ptr<uint8_t[]> row = test::exact_buffer(IMAGE_WIDTH);
    std::vector<uint8_t> expected(IMAGE_WIDTH);
    for (const ReflectionTarget& target : reflection_targets()) {
        SCOPED_TRACE(target.name);
        for (int count = 1; count <= 40; ++count) {
            for (const bool remap : {false, true}) {
                // Texels from column 511 - count + 1 to 511 of the last row.
                const int ul = ENV_WIDTH - count, ur = ENV_WIDTH - 1, v = ENV_HEIGHT - 1;
                const int32_t du = wrap_div((ur - ul + 1) * 65536, count);
                const uint32_t u0 = static_cast<uint32_t>(ul) << 16;
                const uint32_t v0 = static_cast<uint32_t>(v * 512);
                const uint8_t* const lookup = remap ? table.data() : nullptr;
                for (int i = 0; i < IMAGE_WIDTH; ++i) row[i] = expected[i] = static_cast<uint8_t>(i);
                const int left = 100;
                if (lookup == nullptr)
                    copy_span(u0, static_cast<int32_t>(v0), texture.data(), count,
                              expected.data() + left, du, 0);
                else
                    remap_span(u0, static_cast<int32_t>(v0), texture.data(), count,
                               expected.data() + left, du, 0, lookup);
                target.span(row.get(), left, count, u0, v0, static_cast<uint32_t>(du), 0,
                            texture.data(), lookup);
                ASSERT_EQ(0, std::memcmp(row.get(), expected.data(), IMAGE_WIDTH))
                    << "count " << count << (remap ? " through the table" : "");
            }
        }
    }
}

}  // namespace
}  // namespace kelva
