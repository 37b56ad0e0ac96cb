// Palette fade and the nearest-colour shade rows.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "raster/shade.h"
#include "scene/scene.h"
#include "tests/raster_fixture.h"

namespace kelva {
namespace {

using Rgb = std::array<int, 3>;

// Checks fade_palette, which offsets, scales and optionally greys a range of palette entries, and
// build_shade_table, which fills one 256-byte row of shade_tables with the index of the nearest
// palette entry for each faded colour. Fade results are compared with worked numbers, shade rows
// mostly with a direct search over the same palette. The code under test shares the globals
// colour_offset, palette and shade_tables. build_shade_tables leaves colour_offset at -60, so the
// offsets are zeroed before and after each test.
class RasterShadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::set_up_raster_globals();
        colour_offset[0] = colour_offset[1] = colour_offset[2] = 0;
    }
    void TearDown() override { colour_offset[0] = colour_offset[1] = colour_offset[2] = 0; }
};

// One palette entry and its expected result. The offset is added before scaling, and scale 64
// means unchanged: (10 + 6) * 32 / 64 = 8. A nonzero low byte of grey first replaces the three
// components by one weighted sum, so red 63 gives 18, and offsets of -4, 0 and 10 then make 14, 18
// and 28.
struct FadeCase {
    const char* name;
    Rgb source;
    Rgb offset;
    int scale;
    int grey;
    Rgb expected;
};

TEST_F(RasterShadeTest, FadeComponents) {
    // In the last case 20 + INT_MAX must give 0, not 63: the sum is expected to wrap to a negative
    // value, while 10 + (1 << 20) stays positive and is capped.
    const FadeCase cases[] = {
        {"unchanged at scale 64", {10, 20, 30}, {0, 0, 0}, 64, 0, {10, 20, 30}},
        {"above 63 is capped", {70, 63, 200}, {0, 0, 0}, 64, 0, {63, 63, 63}},
        {"negative sum becomes 0", {2, 10, 5}, {-4, -4, -4}, 64, 0, {0, 6, 1}},
        {"scale 128 doubles up to 63", {10, 31, 40}, {0, 0, 0}, 128, 0, {20, 62, 63}},
        {"scale 0 is black", {63, 40, 1}, {0, 0, 0}, 0, 0, {0, 0, 0}},
        {"odd scale truncates", {3, 5, 7}, {0, 0, 0}, 96, 0, {4, 7, 10}},
        {"offset before scale", {10, 10, 10}, {6, -2, 0}, 32, 0, {8, 4, 5}},
        {"grey of white", {63, 63, 63}, {0, 0, 0}, 64, 1, {63, 63, 63}},
        {"grey of red", {63, 0, 0}, {0, 0, 0}, 64, 1, {18, 18, 18}},
        {"grey then own offsets", {63, 0, 0}, {-4, 0, 10}, 64, 1, {14, 18, 28}},
        {"grey weights", {0, 63, 0}, {0, 0, 0}, 64, 7, {37, 37, 37}},
        {"only low 8 bits of scale", {10, 20, 30}, {0, 0, 0}, 64 + 256, 0, {10, 20, 30}},
        {"only low 8 bits of grey", {63, 0, 0}, {0, 0, 0}, 64, 256, {63, 0, 0}},
        {"huge offset stays in range", {10, 20, 30}, {1 << 20, INT_MAX, INT_MIN}, 255, 0,
         {63, 0, 0}},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t source[768] = {};
        uint8_t destination[768];
        // 0x77 is 119, above the 63 that a faded component can reach, so a stray write cannot pass
        // for the marker.
        std::memset(destination, 0x77, sizeof destination);
        for (int k = 0; k < 3; ++k) {
            source[9 * 3 + k] = static_cast<uint8_t>(c.source[k]);
            colour_offset[k] = c.offset[k];
        }
        // Only bytes 27 to 29 belong to entry 9; bytes 26 and 30 on either side must keep the
        // marker.
        fade_palette(9, 9, c.scale, c.grey, source, destination);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(destination[9 * 3 + k], c.expected[k]) << k;
        EXPECT_EQ(destination[8 * 3 + 2], 0x77);  // neighbours untouched
        EXPECT_EQ(destination[10 * 3], 0x77);
    }
}

TEST_F(RasterShadeTest, FadeWritesExactlyTheRange) {
    uint8_t source[768];
    for (int i = 0; i < 768; ++i) source[i] = static_cast<uint8_t>(i % 64);
    struct RangeCase {
        int first, last, written_first, written_last;  // -1: nothing written
    };
    // Both ends count by their low 8 bits: 260..6 becomes 4..6 and 200..511 becomes 200..255. A
    // first entry above the last writes nothing instead of wrapping round.
    const RangeCase cases[] = {
        {0, 255, 0, 255}, {5, 5, 5, 5}, {10, 3, -1, -1}, {256 + 4, 6, 4, 6}, {200, 511, 200, 255},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        auto destination = test::exact_buffer(768, 0xEE);
        fade_palette(c.first, c.last, 64, 0, source, destination.get());
        for (int n = 0; n < 256; ++n) {
            const bool written =
                c.written_first >= 0 && n >= c.written_first && n <= c.written_last;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(destination[n * 3 + k], written ? source[n * 3 + k] : 0xEE) << n;
        }
    }
}

TEST_F(RasterShadeTest, FadeInPlace) {
    uint8_t colours[768];
    for (int i = 0; i < 768; ++i) colours[i] = static_cast<uint8_t>(i % 64);
    colour_offset[0] = colour_offset[1] = colour_offset[2] = -8;
    // With one array as source and destination, each component must be read before it is
    // overwritten and faded only once: 20 becomes 12, 5 becomes 0.
    fade_palette(0, 255, 64, 0, colours, colours);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(colours[i], std::max(i % 64 - 8, 0)) << i;
}

// Palette of 256 colours with some repeats, built from a simple pattern.
std::vector<uint8_t> patterned_palette() {
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 256; ++i) {
        // Red repeats every 64 entries and blue differs between entries 64 apart, so all 256
        // colours are distinct until the copies below are made.
        p[i * 3] = static_cast<uint8_t>((i * 37) % 64);
        p[i * 3 + 1] = static_cast<uint8_t>((i * 11 + 5) % 64);
        p[i * 3 + 2] = static_cast<uint8_t>((i / 4) % 64);
    }
    // Repeats: the later copies must map to the earlier index.
    for (int k = 0; k < 3; ++k) {
        p[200 * 3 + k] = p[17 * 3 + k];
        p[201 * 3 + k] = p[17 * 3 + k];
        p[90 * 3 + k] = p[3 * 3 + k];
    }
    return p;
}

TEST_F(RasterShadeTest, UnfadedPaletteMapsToFirstEqualColour) {
    const std::vector<uint8_t> p = patterned_palette();
    // The palette serves as its own faded version, so every entry has a match at distance 0. The
    // row number only selects where the 256 results go.
    build_shade_table(p.data(), p.data(), 4);
    for (int i = 0; i < 256; ++i) {
        // The search ends at i at the latest, since an entry equals itself.
        int first = 0;
        while (std::memcmp(&p[first * 3], &p[i * 3], 3) != 0) ++first;
        ASSERT_EQ(shade_tables[4 * 256 + i], first) << i;
    }
    EXPECT_EQ(shade_tables[4 * 256 + 200], 17);
    EXPECT_EQ(shade_tables[4 * 256 + 201], 17);
    EXPECT_EQ(shade_tables[4 * 256 + 90], 3);
}

TEST_F(RasterShadeTest, EqualDistancesPickTheLowerIndex) {
    // The filler (63, 63, 63) is 58 + 58 + 63 = 179 away from (5, 5, 0), so only entries 40 and 41
    // compete. Swapping their colours shows that the index decides, not the colour.
    std::vector<uint8_t> p(768, 63);
    const Rgb near_a{10, 0, 0}, near_b{0, 10, 0};
    for (int swap = 0; swap < 2; ++swap) {
        SCOPED_TRACE(swap);
        for (int k = 0; k < 3; ++k) {
            p[40 * 3 + k] = static_cast<uint8_t>((swap ? near_b : near_a)[k]);
            p[41 * 3 + k] = static_cast<uint8_t>((swap ? near_a : near_b)[k]);
        }
        std::vector<uint8_t> faded(768, 5);
        for (int i = 0; i < 256; ++i) faded[i * 3 + 2] = 0;  // (5, 5, 0): 10 from both
        build_shade_table(p.data(), faded.data(), 1);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(shade_tables[256 + i], 40) << i;
    }
}

TEST_F(RasterShadeTest, NoDistanceBelowTheStartPicksEntryZero) {
    // Components outside 0..63 can put every distance at 255 or more.
    std::vector<uint8_t> p(768, 255), faded(768, 0);
    // Every distance here is 3 * 255 = 765. With components in 0..63 the largest possible one is
    // 189.
    build_shade_table(p.data(), faded.data(), 2);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(shade_tables[2 * 256 + i], 0);
}

TEST_F(RasterShadeTest, RowOutsideTheTableWritesNothing) {
    const std::vector<uint8_t> p = patterned_palette();
    std::memset(shade_tables, 0x5A, 8192);
    // Row 32 would start at byte 8192, just past the table. INT_MIN cannot even be multiplied by
    // 256 in an int, so the row has to be checked before its offset is computed.
    for (int row : {-1, 32, 1000, INT_MIN}) build_shade_table(p.data(), p.data(), row);
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(shade_tables[i], 0x5A) << i;
    build_shade_table(p.data(), p.data(), 31);  // the last row exists
    EXPECT_EQ(shade_tables[31 * 256 + 200], 17);
}

TEST_F(RasterShadeTest, SixteenRowsDarkenByFourPerRow) {
    const std::vector<uint8_t> p = patterned_palette();
    std::memcpy(palette, p.data(), 768);
    std::memset(shade_tables, 0xC3, 8192);
    build_shade_tables();

    for (int k = 0; k < 3; ++k) EXPECT_EQ(colour_offset[k], -60);
    for (int r = 0; r < 16; ++r) {
        for (int i = 0; i < 256; ++i) {
            // Brute force: the darkened colour, then the first nearest entry.
            int best = 1000, chosen = -1;
            for (int j = 0; j < 256; ++j) {
                int d = 0;
                // Darkening stops at 0: in row 3, entry 17 goes from (53, 0, 4) to (41, 0, 0).
                for (int k = 0; k < 3; ++k)
                    d += std::abs(std::max(p[i * 3 + k] - 4 * r, 0) - p[j * 3 + k]);
                // The strict comparison keeps the lowest index among equal distances, the same tie
                // rule the table follows.
                if (d < best) best = d, chosen = j;
            }
            ASSERT_EQ(shade_tables[r * 256 + i], chosen) << "row " << r << " entry " << i;
        }
    }
    // Only rows 0 to 15 are built; rows 16 to 31 must keep the marker.
    for (int i = 16 * 256; i < 8192; ++i) ASSERT_EQ(shade_tables[i], 0xC3) << i;
}

}  // namespace
}  // namespace kelva
