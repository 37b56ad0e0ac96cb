// The drawing's fast paths against plain per-pixel forms of the same rules:
// the blur's skip of pixels already equal to the picture, the reflection
// filler's path for triangles that need no clipping, the glass spans taken
// four pixels at a time, the captions' byte masks, the division through
// doubles, the vertex pass without calls and the screen row moves. Each must
// give the same bytes as the plain form on any input.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "assets/text.h"
#include "core/arith.h"
#include "core/divide.h"
#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "mesh/rotation.h"
#include "raster/blur.h"
#include "raster/edge.h"
#include "raster/glass.h"
#include "scene/rows.h"
#include "scene/scene.h"
#include "tests/raster_fixture.h"
#include "tests/raster_rule_check.h"

namespace kelva {
namespace {

class RasterFastPathsTest : public ::testing::Test {
protected:
    void SetUp() override { test::set_up_raster_globals(); }
    void TearDown() override { clip_window = {0, 319, 0, 399}; }
};

// ---- Blur ----------------------------------------------------------------

// A table that keeps equal pixels (entry (b, b) = b) and mixes the others.
uint8_t keeping_entry(int a, int b) { return a == b ? uint8_t(b) : uint8_t(a * 7 + b * 3 + 1); }

TEST_F(RasterFastPathsTest, BlurMatchesThePlainCompositeWithAndWithoutTheEqualPixelProperty) {
    struct Case {
        const char* name;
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
             t[77 * 256 + 77] = 3;
         }},
        {"last diagonal entry differs (no skip)",
         [](uint8_t* t) {
             for (int a = 0; a < 256; ++a)
                 for (int b = 0; b < 256; ++b) t[a * 256 + b] = keeping_entry(a, b);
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
        for (int i = 0; i < IMAGE_BYTES; ++i) pic[i] = frame[i] = static_cast<uint8_t>(random.next());
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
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
        std::vector<uint8_t> expected(frame.get(), frame.get() + IMAGE_BYTES);
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                uint8_t& p = expected[y * IMAGE_WIDTH + x];
                p = blur_table[p * 256 + pic[y * IMAGE_WIDTH + x]];
            }
        // Several frames in a row, as the trail converges.
        for (int pass = 0; pass < 3; ++pass) {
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

// ---- Captions ------------------------------------------------------------

// Bit by bit: 16 rows of `bytes_per_row` bytes, every other bit when condensed.
void plain_plot(uint8_t* target, int offset, const uint8_t* glyph, int bytes_per_row, bool condensed,
                int colour, int step) {
    uint8_t c = static_cast<uint8_t>(colour);
    for (int r = 0; r < 16; ++r) {
        int column = 0;
        for (int bit = 0; bit < bytes_per_row * 8; bit += condensed ? 2 : 1, ++column)
            if (glyph[r * bytes_per_row + bit / 8] & (0x80 >> (bit % 8)))
                target[offset + r * IMAGE_WIDTH + column] = c;
        c = static_cast<uint8_t>(c + step);
    }
}

TEST_F(RasterFastPathsTest, GlyphMasksDrawEveryRowByteLikeBitByBit) {
    using Plot = void (*)(int, const uint8_t*, uint8_t*, int, int);
    struct Case {
        const char* name;
        Plot draw;
        int bytes_per_row, width;
        bool condensed;
    };
    const Case cases[] = {{"plot_narrow", plot_narrow, 1, 8, false},
                          {"plot_narrow_condensed", plot_narrow_condensed, 1, 4, true},
                          {"plot_wide", plot_wide, 2, 16, false},
                          {"plot_wide_condensed", plot_wide_condensed, 2, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All 256 values of a row byte, in every byte position of a row, at
        // the very end of the buffer so a write past the glyph shows.
        for (int first = 0; first < 256; first += 16) {
            uint8_t glyph[32];
            for (int i = 0; i < 32; ++i) glyph[i] = static_cast<uint8_t>(first + i / 2 + (i % 2) * 8);
            const int offset = row_offset[479 - 15] + IMAGE_WIDTH - c.width;
            auto target = test::exact_buffer(IMAGE_BYTES);
            for (int i = 0; i < IMAGE_BYTES; ++i) target[i] = static_cast<uint8_t>(i * 5 + 1);
            std::vector<uint8_t> expected(target.get(), target.get() + IMAGE_BYTES);
            const int colour = 250 - first, step = first % 3 == 0 ? 0 : 37;
            c.draw(offset, glyph, target.get(), colour, step);
            plain_plot(expected.data(), offset, glyph, c.bytes_per_row, c.condensed, colour, step);
            ASSERT_EQ(0, std::memcmp(target.get(), expected.data(), IMAGE_BYTES)) << "bytes from " << first;
        }
    }
}

// ---- Division ------------------------------------------------------------

TEST(ArithFastPaths, DivisionThroughDoublesIsTheIntegerQuotient) {
    auto plain = [](int32_t a, int32_t b) -> int32_t {
        if (b == 0) return 0;
        if (b == -1) return wrap_sub(0, a);
        return static_cast<int32_t>(int64_t{a} / b);
    };
    std::vector<int32_t> values = {INT32_MIN, INT32_MIN + 1, -65536, -2, -1, 0, 1, 2, 3, 65535,
                                   65536, INT32_MAX - 1, INT32_MAX};
    test::Lcg random(41);
    for (int i = 0; i < 200; ++i)
        values.push_back(static_cast<int32_t>(random.next() << 8 ^ random.next()));
    for (int32_t b : values)
        for (int32_t a : values) ASSERT_EQ(wrap_div(a, b), plain(a, b)) << a << " / " << b;
    // Exact multiples and their neighbours, where a rounded quotient would
    // show first.
    for (int32_t b = 1; b < 5000; b += 7)
        for (int64_t q : {int64_t{1}, int64_t{3}, int64_t{INT32_MAX / b}, -int64_t{INT32_MAX / b}})
            for (int d = -1; d <= 1; ++d) {
                const int64_t a = q * b + d;
                if (a < INT32_MIN || a > INT32_MAX) continue;
                ASSERT_EQ(wrap_div(static_cast<int32_t>(a), b), plain(static_cast<int32_t>(a), b));
                ASSERT_EQ(wrap_div(static_cast<int32_t>(a), -b), plain(static_cast<int32_t>(a), -b));
            }
}

TEST(ArithFastPaths, RepeatedDivisorIsTheIntegerQuotient) {
    auto plain = [](int32_t a, int32_t b) -> int32_t {
        if (b == 0) return 0;
        if (b == -1) return wrap_sub(0, a);
        return static_cast<int32_t>(int64_t{a} / b);
    };
    std::vector<int32_t> divisors = {INT32_MIN, -300, -1, 0, 1, 2, 3, 7, 255, 256, 257, 300, 1023,
                                     1024, 65535, 65537, (1 << 30) - 1, 1 << 30, (1 << 30) + 1,
                                     INT32_MAX - 1, INT32_MAX};
    test::Lcg random(43);
    for (int i = 0; i < 60; ++i) divisors.push_back(static_cast<int32_t>(random.next() >> (i % 24)));
    for (int32_t d : divisors) {
        const RepeatedDivisor divisor(d);
        std::vector<int32_t> values = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
        // Exact multiples and their neighbours, where a quotient one too
        // small or large would show first.
        if (d > 0)
            for (int64_t q : {int64_t{1}, int64_t{2}, int64_t{INT32_MAX / d}, int64_t{INT32_MIN / d}})
                for (int e = -1; e <= 1; ++e) {
                    const int64_t a = q * d + e;
                    if (a >= INT32_MIN && a <= INT32_MAX) values.push_back(static_cast<int32_t>(a));
                }
        for (int i = 0; i < 300; ++i) values.push_back(static_cast<int32_t>(random.next() << 8 ^ random.next()));
        for (int32_t a : values) ASSERT_EQ(divisor.divide(a), plain(a, d)) << a << " / " << d;
    }
}

// Every divisor of its range, on the exact multiples and their neighbours
// (where a product that fell short of a whole quotient would show) across the
// whole range of numerators, and on random numerators.
TEST(ArithFastPaths, SmallQuotientIsTheIntegerQuotient) {
    constexpr int64_t LIMIT = int64_t{1} << 26;  // numerators lie strictly inside +-2^26
    test::Lcg random(47);
    for (int32_t d = 1; d <= SMALL_DIVISOR_LIMIT; ++d) {
        const int64_t most = (LIMIT - 2) / d;
        const int64_t stride = std::max<int64_t>(1, most / 500);
        for (int64_t q = -most; q <= most; q += (q > -most + 3 && q < most - 3) ? stride : 1)
            for (int e = -1; e <= 1; ++e) {
                const int32_t a = static_cast<int32_t>(q * d + e);
                ASSERT_EQ(small_quotient(a, d), wrap_div(a, d)) << a << " / " << d;
            }
        for (int i = 0; i < 200; ++i) {
            const int32_t a = random.range(static_cast<int>(1 - LIMIT), static_cast<int>(LIMIT - 1));
            ASSERT_EQ(small_quotient(a, d), wrap_div(a, d)) << a << " / " << d;
        }
    }
}

// ---- Vertex pass ---------------------------------------------------------

// transform_vertices' branch-free loop against project_vertex and wrap_div
// vertex by vertex, over vertices from ordinary to absurd (at and behind the
// viewpoint, near the ends of the range), distances with and without the
// loop, both reflection divisors and several angles.
TEST(VertexPassFastPath, MatchesProjectVertexAndTheDivisionByD) {
    build_sine_table();
    test::Lcg random(47);
    std::vector<int32_t> coords = {INT32_MIN, INT32_MIN + 1, -1000000, -1024, -1, 0, 1, 300,
                                   1023, 1024, 1025, 99999, INT32_MAX};
    Mesh m;
    for (int32_t a : coords)
        for (int32_t b : coords) {
            m.vertex_x.push_back(a);
            m.vertex_y.push_back(b);
            m.vertex_z.push_back(wrap_sub(b, a));
        }
    for (int i = 0; i < 2000; ++i) {
        const int range = i % 3 == 0 ? 32 : (i % 3 == 1 ? 20 : 12);
        auto value = [&] {
            // Centred on 0; at the full 32 bits the shift wraps, as everything here does.
            return wrap_sub(static_cast<int32_t>((random.next() << 8 ^ random.next()) >> (32 - range)),
                            static_cast<int32_t>(uint32_t{1} << (range - 1)));
        };
        m.vertex_x.push_back(value());
        m.vertex_y.push_back(value());
        m.vertex_z.push_back(value());
    }
    const size_t n = m.vertex_x.size();
    m.vertex_count = static_cast<int32_t>(n);
    for (IntArray* a : {&m.screen_x, &m.screen_y, &m.depth, &m.light, &m.reflect_u, &m.reflect_v})
        a->assign(n, 0);
    for (IntArray* a : {&m.normal_x, &m.normal_y, &m.normal_z})
        for (size_t i = 0; i < n; ++i)
            a->push_back(static_cast<int32_t>(random.next() << 8 ^ random.next()));
    m.centre_x = 160;
    m.centre_y = 100;

    const Mesh saved_first = mesh_table[0];
    const int32_t saved_level = morph_level;
    for (int32_t distance : {1, 2, 300, 7919, 1 << 30, INT32_MAX, 0, -1, -300, INT32_MIN})
        for (int32_t level : {0, 7})
            for (auto [tilt, spin] : {std::pair{-16, 0}, std::pair{37, 201}, std::pair{-1000, 6}}) {
                m.distance = distance;
                morph_level = level;
                mesh_table[0].tilt = tilt;
                mesh_table[0].spin = spin;
                transform_vertices(m, 0);

                int32_t lx, ly, lz;
                set_rotation(wrap_sub(0, tilt), wrap_sub(0, spin), 0);
                rotate_vector(9600, 9600, 9600, &lx, &ly, &lz);
                set_rotation(tilt, spin, 0);
                const int32_t d = level == 0 ? 1 : 4;
                for (size_t i = 0; i < n; ++i) {
                    int32_t sx, sy, z;
                    project_vertex(distance, m.vertex_x[i], m.vertex_y[i], m.vertex_z[i], &sx, &sy,
                                   &z);
                    sx = wrap_add(sx, 160);
                    sy = wrap_add(sy, 100);
                    const int32_t shift = wrap_div(z, d);
                    const int32_t light =
                        wrap_add(wrap_add(wrap_mul(m.normal_x[i], lx), wrap_mul(m.normal_y[i], ly)),
                                 wrap_mul(m.normal_z[i], lz));
                    SCOPED_TRACE(::testing::Message() << "distance " << distance << " level "
                                                      << level << " tilt " << tilt << " vertex " << i);
                    ASSERT_EQ(m.screen_x[i], sx);
                    ASSERT_EQ(m.screen_y[i], sy);
                    ASSERT_EQ(m.depth[i], z);
                    ASSERT_EQ(m.light[i], light);
                    ASSERT_EQ(m.reflect_u[i], wrap_add(sx, shift));
                    ASSERT_EQ(m.reflect_v[i], wrap_add(sy, shift));
                }
            }
    mesh_table[0] = saved_first;
    morph_level = saved_level;
}

// ---- Screen rows ---------------------------------------------------------

// The straight-line row copy and fill against memcpy and memset, between
// exact-size buffers (so a move past either end shows under the sanitizers)
// at every alignment of 0..15 bytes.
TEST(ScreenRowFastPath, CopyAndFillMatchMemcpyAndMemset) {
    test::Lcg random(53);
    for (int shift = 0; shift < 16; ++shift) {
        std::vector<uint8_t> source(SCREEN_WIDTH + shift), copied(SCREEN_WIDTH + 15, 0x5A),
            expected(SCREEN_WIDTH + 15, 0x5A);
        for (uint8_t& b : source) b = static_cast<uint8_t>(random.next());
        const int at = (shift * 7) % 16;
        copy_screen_row(copied.data() + at, source.data() + shift);
        std::memcpy(expected.data() + at, source.data() + shift, SCREEN_WIDTH);
        ASSERT_EQ(copied, expected) << "shift " << shift;

        const uint8_t value = static_cast<uint8_t>(random.next());
        fill_screen_row(copied.data() + shift % 16, value);
        std::memset(expected.data() + shift % 16, value, SCREEN_WIDTH);
        ASSERT_EQ(copied, expected) << "shift " << shift;
    }
}

}  // namespace
}  // namespace kelva
