// The reflection filler against a plain form of its rules, on the triangles
// its fast path takes (every vertex inside the window's rows, the target's
// columns and the texture) and on triangles just outside those ranges. The
// plain form scans each edge row by row, marks and fills its own copy of the
// edge table and fetches pixel i of a span at start + i * step, skipping
// pixels outside the row, with 64-bit arithmetic cut to 32 bits where the
// filler wraps. Pixels and the whole edge table must come out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "raster/edge.h"
#include "scene/scene.h"
#include "tests/raster_fixture.h"

namespace kelva {
namespace {

constexpr int TEXTURE_BYTES = ENV_WIDTH * ENV_HEIGHT;

int32_t low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
// Truncating division as a 32-bit machine does it; 0 for a zero divisor.
int32_t plain_div(int32_t a, int32_t b) { return b == 0 ? 0 : low32(int64_t{a} / b); }

struct Triangle {
    int x[3], y[3], u[3], v[3];
};

void plain_scan(EdgeTable& k, int64_t first_row, int64_t last_row, int x0, int y0, int x1, int y1,
                int u0, int v0, int u1, int v1) {
    if (y0 == y1) return;
    if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1), std::swap(u0, u1), std::swap(v0, v1);
    const int32_t dy = low32(int64_t{y1} - y0);
    const int32_t step_x = plain_div(low32(int64_t{low32(int64_t{x1} - x0)} * 65536), dy);
    const int32_t step_u = plain_div(low32(int64_t{low32(int64_t{u1} - u0)} * 65536), dy);
    const int32_t step_v = plain_div(low32(int64_t{low32(int64_t{v1} - v0)} * 65536), dy);
    int32_t x = low32(int64_t{x0} * 65536), u = low32(int64_t{u0} * 65536),
            v = low32(int64_t{v0} * 65536);
    for (int64_t y = int64_t{y0} + 1; y <= y1; ++y) {
        if (y >= first_row && y <= last_row) {
            const int r = static_cast<int>(y);
            if (k.first_x[r] == EDGE_EMPTY)
                k.first_x[r] = x >> 16, k.first_u[r] = u >> 16, k.first_v[r] = v >> 16;
            else
                k.second_x[r] = x >> 16, k.second_u[r] = u >> 16, k.second_v[r] = v >> 16;
        }
        x = low32(int64_t{x} + step_x), u = low32(int64_t{u} + step_u),
        v = low32(int64_t{v} + step_v);
    }
}

void plain_reflection(const Triangle& t, const uint8_t* texture, uint8_t* target, int shade,
                      EdgeTable& k) {
    const int64_t first_row = std::max<int64_t>(clip_window.top, 0);
    const int64_t last_row = std::min<int64_t>(clip_window.bottom, EDGE_ROWS - 1);
    const int64_t ymin = std::max<int64_t>(std::min({t.y[0], t.y[1], t.y[2]}), first_row);
    const int64_t ymax = std::min<int64_t>(std::max({t.y[0], t.y[1], t.y[2]}), last_row);
    if (ymin > ymax) return;
    for (int64_t y = ymin; y <= ymax; ++y) k.first_x[y] = k.second_x[y] = EDGE_EMPTY;
    for (int e = 0; e < 3; ++e) {
        const int a = e, b = (e + 1) % 3;
        plain_scan(k, first_row, last_row, t.x[a], t.y[a], t.x[b], t.y[b], t.u[a], t.v[a], t.u[b],
                   t.v[b]);
    }
    const uint8_t* table =
        shade == SHADE_NONE ? nullptr : shade_tables + std::clamp(shade, 0, 31 * 256);
    for (int64_t r = ymin; r <= ymax; ++r) {
        const int y = static_cast<int>(r);
        if (k.first_x[y] == EDGE_EMPTY || k.second_x[y] == EDGE_EMPTY) continue;
        // On equal columns the second crossing is the left one.
        const bool first_left = k.first_x[y] < k.second_x[y];
        const int xl = first_left ? k.first_x[y] : k.second_x[y];
        const int xr = first_left ? k.second_x[y] : k.first_x[y];
        int ul = first_left ? k.first_u[y] : k.second_u[y];
        int ur = first_left ? k.second_u[y] : k.first_u[y];
        int vl = first_left ? k.first_v[y] : k.second_v[y];
        int vr = first_left ? k.second_v[y] : k.first_v[y];
        ul = std::clamp(ul, 0, 511), ur = std::clamp(ur, 0, 511);
        vl = std::clamp(vl, 0, 479), vr = std::clamp(vr, 0, 479);
        if (xr < 0 || xl > 639) continue;
        const int count = xr - xl + 1;
        const int32_t u_step = count > 1 ? plain_div((ur - ul + 1) * 65536, count) : 0;
        const int32_t v_step = count > 1 ? plain_div((vr - vl + 1) * 512, count) : 0;
        for (int i = std::max(0, -xl); i < count && xl + i <= 639; ++i) {
            const uint32_t u = (static_cast<uint32_t>(ul) << 16) + static_cast<uint32_t>(i) * u_step;
            const uint32_t v = static_cast<uint32_t>(vl * 512) + static_cast<uint32_t>(i) * v_step;
            const uint8_t texel = texture[static_cast<int32_t>((u >> 16) + (v & ~511u))];
            target[y * IMAGE_WIDTH + xl + i] = table ? table[texel] : texel;
        }
    }
}

class RasterReflectionFastTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::set_up_raster_globals();
        test::Lcg random(5);
        texture_ = test::exact_buffer(TEXTURE_BYTES);
        for (int i = 0; i < TEXTURE_BYTES; ++i) texture_[i] = static_cast<uint8_t>(random.next());
        for (int i = 0; i < 8192; ++i) shade_tables[i] = static_cast<uint8_t>(random.next());
        background_.resize(IMAGE_BYTES);
        expected_.resize(IMAGE_BYTES);
        for (int i = 0; i < IMAGE_BYTES; ++i) background_[i] = static_cast<uint8_t>(i * 13 + 7);
    }
    void TearDown() override { clip_window = {0, 319, 0, 399}; }

    // Draws t with the filler and with the plain form, from the same target
    // and the same edge table (rows filled with values no edge gives), and
    // compares every pixel and every entry of the table.
    void expect_same(const Triangle& t, int shade, const char* what, int n) {
        static EdgeTable before, expected_table;
        for (int y = 0; y < EDGE_ROWS; ++y) {
            before.first_x[y] = 100000 + y, before.first_u[y] = 200000 + y;
            before.first_v[y] = 300000 + y, before.second_x[y] = 400000 + y;
            before.second_u[y] = 500000 + y, before.second_v[y] = 600000 + y;
        }
        edge_table = before;
        expected_table = before;
        std::memcpy(target_.data(), background_.data(), IMAGE_BYTES);
        std::vector<uint8_t>& expected = expected_;
        std::memcpy(expected.data(), background_.data(), IMAGE_BYTES);
        fill_(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.u[0], t.v[0], t.u[1], t.v[1],
              t.u[2], t.v[2], texture_.get(), target_.data(), shade);
        plain_reflection(t, texture_.get(), expected.data(), shade, expected_table);
        auto where = [&] {
            return ::testing::Message()
                   << what << " triangle " << n << " (" << t.x[0] << "," << t.y[0] << " " << t.x[1]
                   << "," << t.y[1] << " " << t.x[2] << "," << t.y[2] << ") uv (" << t.u[0] << ","
                   << t.v[0] << " " << t.u[1] << "," << t.v[1] << " " << t.u[2] << "," << t.v[2]
                   << ") window rows " << clip_window.top << ".." << clip_window.bottom;
        };
        // Whole buffers first; row by row only to name the first difference.
        if (std::memcmp(target_.data(), expected.data(), IMAGE_BYTES) != 0) {
            for (int y = 0; y < IMAGE_HEIGHT; ++y)
                ASSERT_EQ(0, std::memcmp(target_.data() + y * IMAGE_WIDTH,
                                         expected.data() + y * IMAGE_WIDTH, IMAGE_WIDTH))
                    << where() << " pixel row " << y;
        }
        const int32_t* got[6] = {edge_table.first_x,  edge_table.first_u,  edge_table.first_v,
                                 edge_table.second_x, edge_table.second_u, edge_table.second_v};
        const int32_t* want[6] = {expected_table.first_x,  expected_table.first_u,
                                  expected_table.first_v,  expected_table.second_x,
                                  expected_table.second_u, expected_table.second_v};
        if (std::memcmp(&edge_table, &expected_table, sizeof(EdgeTable)) != 0) {
            for (int a = 0; a < 6; ++a)
                for (int y = 0; y < EDGE_ROWS; ++y)
                    ASSERT_EQ(got[a][y], want[a][y])
                        << where() << " edge table array " << a << " row " << y;
        }
    }

    // The filler under test: the chosen target's, or one target's.
    decltype(ReflectionTarget::fill) fill_ = fill_reflection_triangle;
    std::unique_ptr<uint8_t[]> texture_;
    std::vector<uint8_t> background_, expected_;
    test::GuardedTarget target_;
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

TEST_F(RasterReflectionFastTest, TameTrianglesMatchThePlainFormInPixelsAndEdgeTable) {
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
    EXPECT_TRUE(target_.guards_intact());
}

TEST_F(RasterReflectionFastTest, TrianglesJustOutsideTheFastRangesMatchThePlainForm) {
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
    EXPECT_TRUE(target_.guards_intact());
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
    EXPECT_TRUE(target_.guards_intact());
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

TEST_F(RasterReflectionFastTest, TameTrianglesMatchThePlainFormOnEveryTarget) {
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
    EXPECT_TRUE(target_.guards_intact());
}

// The span form of every target against pixel i fetched at start + i * step
// (32-bit wrap arithmetic, not running sums), with the steps the filler
// gives a span between two crossings: lengths 1..40 and long ones, at the
// row's ends and around the column where the vector form hands over to the
// pixel loop, texture ends at the texture's borders, rising and falling. The
// row and the texture are buffers of exactly their size, so a sanitizer build
// catches any access past them; the bytes around the span must stay.
TEST_F(RasterReflectionFastTest, SpanFormsMatchThePlainFormOnEveryTarget) {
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
                    const int32_t du = plain_div((ur - ul + 1) * 65536, count);
                    const int32_t dv = plain_div((vr - vl + 1) * 512, count);
                    const uint32_t u = static_cast<uint32_t>(ul) << 16;
                    const uint32_t v = static_cast<uint32_t>(vl * 512);
                    const uint8_t* table = ends % 3 == 0 ? nullptr : shade_tables + (ends * 5) % 32 * 256;
                    for (int i = 0; i < IMAGE_WIDTH; ++i)
                        row[i] = expected[i] = static_cast<uint8_t>(i * 7 + count);
                    for (int i = 0; i < count; ++i) {
                        const uint32_t at_u = u + static_cast<uint32_t>(i) * static_cast<uint32_t>(du);
                        const uint32_t at_v = v + static_cast<uint32_t>(i) * static_cast<uint32_t>(dv);
                        const uint32_t index = (at_u >> 16) + (at_v & ~511u);
                        ASSERT_LT(index, static_cast<uint32_t>(TEXTURE_BYTES));
                        const uint8_t texel = texture_[index];
                        expected[left + i] = table == nullptr ? texel : table[texel];
                    }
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
                const int32_t du = plain_div((ur - ul + 1) * 65536, count);
                const uint32_t u0 = static_cast<uint32_t>(ul) << 16;
                const uint32_t v0 = static_cast<uint32_t>(v * 512);
                const uint8_t* const lookup = remap ? table.data() : nullptr;
                for (int i = 0; i < IMAGE_WIDTH; ++i) row[i] = expected[i] = static_cast<uint8_t>(i);
                const int left = 100;
                for (int i = 0; i < count; ++i) {
                    const uint32_t at_u = u0 + static_cast<uint32_t>(i) * static_cast<uint32_t>(du);
                    const uint8_t texel = texture.data()[(at_u >> 16) + (v0 & ~511u)];
                    expected[left + i] = lookup == nullptr ? texel : lookup[texel];
                }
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
