// Caption renderer: glyph drawers, styles and their order, advances, the
// vertical window, Hangul composition, and columns outside the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/fonts.h"
#include "assets/text.h"
#include "raster/edge.h"
#include "scene/scene.h"
#include "tests/raster_fixture.h"

namespace kelva {
namespace {

// Size of the target buffer. W is also the distance in bytes from one row to the next.
constexpr int W = 640, H = 480;

// A small linear congruential generator: the state wraps modulo 2^32, and the top byte is returned
// because the low bits of such a generator repeat after short periods. A fixed seed gives the same
// bytes on every run.
uint32_t next_random(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
}

using Image = std::vector<uint8_t>;

// The drawers read their glyphs, tables and clip window from globals. The fixture replaces the
// tables and glyphs with known data for each test and puts back the pointers and the window
// afterwards, so tests may change them freely.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        fill_row_offset();
        saved_shade_ = shade_tables;
        saved_translucency_ = translucency_table;
        saved_clip_ = clip_window;
        // 32 rows of 256 entries, one row per shade.
        shade_.resize(8192);
        translucency_.resize(65536);
        // The two tables follow different formulas, so a drawer reading the wrong one is noticed.
        // Shade row 2 maps pixel 100 to 2 * 16 + 100 / 16 = 38.
        for (int i = 0; i < 8192; ++i) shade_[i] = static_cast<uint8_t>((i >> 8) * 16 + (i & 255) / 16);
        // 256 rows of 256 entries. Row 3 maps pixel 5 to 3 ^ 5 ^ 0x5A = 0x5C.
        for (int i = 0; i < 65536; ++i) translucency_[i] = static_cast<uint8_t>((i >> 8) ^ (i & 255) ^ 0x5A);
        shade_tables = shade_.data();
        translucency_table = translucency_.data();

        // One seed runs through all four glyph arrays, so changing their order or size changes the
        // bits of those filled later.
        uint32_t seed = 12345;
        for (uint8_t& b : initial_glyphs) b = static_cast<uint8_t>(next_random(seed));
        for (uint8_t& b : medial_glyphs) b = static_cast<uint8_t>(next_random(seed));
        for (uint8_t& b : final_glyphs) b = static_cast<uint8_t>(next_random(seed));
        for (uint8_t& b : latin_glyphs) b = static_cast<uint8_t>(next_random(seed));
        // Three characters get known shapes on top of the noise: '#' is full, 'I' has only its
        // leftmost column and the space is empty. Tests that name exact columns rely on them.
        set_latin('#', std::vector<uint8_t>(16, 0xFF));
        set_latin('I', std::vector<uint8_t>(16, 0x80));
        set_latin(' ', std::vector<uint8_t>(16, 0x00));

        target_.assign(W * H, 0);
    }
    // The table vectors die with the fixture, so the globals must let go of them here. The glyph
    // arrays are cleared, not returned to earlier contents.
    void TearDown() override {
        shade_tables = saved_shade_;
        translucency_table = saved_translucency_;
        clip_window = saved_clip_;
        std::memset(initial_glyphs, 0, sizeof initial_glyphs);
        std::memset(medial_glyphs, 0, sizeof medial_glyphs);
        std::memset(final_glyphs, 0, sizeof final_glyphs);
        std::memset(latin_glyphs, 0, sizeof latin_glyphs);
    }

    // Latin glyphs start at code 32 with 16 bytes each, so '#' (35) lies at byte 48. `code` must
    // be at least 32 and `rows` must hold 16 bytes.
    static void set_latin(char code, const std::vector<uint8_t>& rows) {
        std::memcpy(latin_glyphs + (code - 32) * 16, rows.data(), 16);
    }
    // A noisy background, so that table styles show what they read.
    void fill_noise(uint32_t seed) {
        // The seed is a copy, so the same number always paints the same background.
        for (uint8_t& p : target_) p = static_cast<uint8_t>(next_random(seed));
    }
    // No range check: x and y must lie inside the target.
    uint8_t& at(int x, int y) { return target_[y * W + x]; }
    // Columns of row y that differ from `before`.
    std::vector<int> changed_columns(const Image& before, int y) const {
        // A pixel drawn in the colour it already had does not count as changed, so callers pick a
        // colour that differs from the background.
        std::vector<int> cols;
        for (int x = 0; x < W; ++x)
            if (target_[y * W + x] != before[y * W + x]) cols.push_back(x);
        return cols;
    }
    // A component bitmap is 32 bytes, 16 rows of two. An initial has 8 sets of them (256 bytes), a
    // medial or a final 4 (128 bytes).
    static const uint8_t* initial(int glyph, int set) { return initial_glyphs + glyph * 256 + set * 32; }
    static const uint8_t* medial(int glyph, int set) { return medial_glyphs + glyph * 128 + set * 32; }
    static const uint8_t* final_(int glyph, int set) { return final_glyphs + glyph * 128 + set * 32; }

    Image target_;
    std::vector<uint8_t> shade_, translucency_;
    uint8_t* saved_shade_ = nullptr;
    uint8_t* saved_translucency_ = nullptr;
    ClipWindow saved_clip_{};
};

// Per-bit reference for one drawer: column j of a row comes from bit j (or
// bit 2j when condensed) counted from the left of the row's bytes.
void reference_draw(Image& img, int offset, const uint8_t* glyph, int bytes_per_row, bool condensed,
                    int colour, int step, const uint8_t* table) {
    // Condensed drawing keeps every second column, which leaves 4 columns for each byte of a row.
    const int columns = (condensed ? 4 : 8) * bytes_per_row;
    for (int r = 0; r < 16; ++r) {
        // The cast wraps the colour in each row: 250 with step 10 goes 250, 4, 14.
        const uint8_t c = static_cast<uint8_t>(colour + r * step);
        for (int j = 0; j < columns; ++j) {
            const int bit = condensed ? 2 * j : j;
            // Bits count from the left across the bytes of a row. For two bytes a row, bit 9 is in
            // byte 1, shifted down by 7 - 1 = 6.
            if (glyph[r * bytes_per_row + bit / 8] >> (7 - bit % 8) & 1) {
                uint8_t& p = img[offset + r * W + j];
                // With a table, the new pixel depends on the one already there, so drawing twice
                // is not the same as drawing once; `colour` and `step` then play no part.
                p = table ? table[p] : c;
            }
        }
    }
}

TEST_F(TextTest, EachDrawerMatchesItsBitLayout) {
    uint32_t seed = 99;
    // Enough for 16 rows of two bytes. The narrow drawers use the first 16 bytes as one byte a
    // row.
    uint8_t glyph[32];
    for (uint8_t& b : glyph) b = static_cast<uint8_t>(next_random(seed));
    const int offset = row_offset[100] + 200;
    // A row that exists in both tables, the 32 shade rows and the 256 translucency rows.
    const int tint = 7;
    using Plot = void (*)(int, const uint8_t*, uint8_t*, int, int);
    using Map = void (*)(int, const uint8_t*, uint8_t*, int);
    struct PlotCase {
        const char* name;
        Plot draw;
        int bytes_per_row;
        bool condensed;
    };
    for (const PlotCase& c : {PlotCase{"plot_narrow", plot_narrow, 1, false},
                              PlotCase{"plot_narrow_condensed", plot_narrow_condensed, 1, true},
                              PlotCase{"plot_wide", plot_wide, 2, false},
                              PlotCase{"plot_wide_condensed", plot_wide_condensed, 2, true}}) {
        SCOPED_TRACE(c.name);
        fill_noise(5);
        Image expected = target_;
        // Colour 250 with step 10 passes 255 in the second row, so the wrap is tested with each
        // drawer.
        reference_draw(expected, offset, glyph, c.bytes_per_row, c.condensed, 250, 10, nullptr);
        c.draw(offset, glyph, target_.data(), 250, 10);
        EXPECT_EQ(target_, expected);
    }
    struct MapCase {
        const char* name;
        Map draw;
        int bytes_per_row;
        const uint8_t* table;
    };
    for (const MapCase& c : {MapCase{"shade_narrow", shade_narrow, 1, shade_.data()},
                             MapCase{"blend_narrow", blend_narrow, 1, translucency_.data()},
                             MapCase{"shade_wide", shade_wide, 2, shade_.data()},
                             MapCase{"blend_wide", blend_wide, 2, translucency_.data()}}) {
        SCOPED_TRACE(c.name);
        fill_noise(6);
        Image expected = target_;
        // The reference gets a pointer to the table row, while the drawer gets only the offset
        // tint * 256 and adds it to the global table set by the fixture.
        reference_draw(expected, offset, glyph, c.bytes_per_row, false, 0, 0, c.table + tint * 256);
        c.draw(offset, glyph, target_.data(), tint * 256);
        EXPECT_EQ(target_, expected);
    }
}

TEST_F(TextTest, ShadowOfOneCharacterLiesUnderTheNextOnesSolidPixels) {
    draw_text(20, 30, "##", target_.data(), 255, 0, TEXT_SHADOW | TEXT_SOLID);
    for (int y = 28; y < 50; ++y)
        for (int x = 18; x < 40; ++x) {
            uint8_t want = 0;  // background and shadow are both 0 here; tell them apart below
            if (y >= 30 && y < 46 && x >= 20 && x < 36) want = 255;
            ASSERT_EQ(at(x, y), want) << x << "," << y;
        }
    // Same on a background of 7: the shadow shows only right of and below the solid block.
    std::fill(target_.begin(), target_.end(), 7);
    draw_text(20, 30, "##", target_.data(), 255, 0, TEXT_SHADOW | TEXT_SOLID);
    for (int y = 28; y < 50; ++y)
        for (int x = 18; x < 40; ++x) {
            // The later test must win: the shadow covers columns 21 to 36 and rows 31 to 46, then
            // the solid block covers columns 20 to 35 and rows 30 to 45. What remains of the
            // shadow is column 36 and row 46. Column 28, where the first shadow sticks out, must
            // end up under the second character.
            uint8_t want = 7;
            if (y >= 31 && y <= 46 && x >= 21 && x <= 36) want = 0;
            if (y >= 30 && y < 46 && x >= 20 && x < 36) want = 255;
            ASSERT_EQ(at(x, y), want) << x << "," << y;
        }
}

TEST_F(TextTest, SolidRowsStepByTintModulo256) {
    draw_text(40, 50, "#", target_.data(), 250, 10, TEXT_SOLID);
    const int first_rows[] = {250, 4, 14, 24, 34};
    for (int r = 0; r < 5; ++r) EXPECT_EQ(at(40, 50 + r), first_rows[r]);
    for (int r = 0; r < 16; ++r)
        for (int x = 40; x < 48; ++x) ASSERT_EQ(at(x, 50 + r), (250 + 10 * r) % 256) << r;
    // The pixels just below and just right of the 16 x 8 glyph stay untouched.
    EXPECT_EQ(at(40, 66), 0);
    EXPECT_EQ(at(48, 50), 0);
    // Only the low 8 bits of colour and tint count.
    target_.assign(W * H, 0);
    // 762 and -246 have the low bytes 250 and 10, so the rows must come out as before.
    draw_text(40, 50, "#", target_.data(), 250 + 512, 10 - 256, TEXT_SOLID);
    for (int r = 0; r < 16; ++r) ASSERT_EQ(at(44, 50 + r), (250 + 10 * r) % 256) << r;
}

TEST_F(TextTest, AdvancesForLatinHangulAndCondensed) {
    // Hangul syllable 가 whose only ink is column 0 of every row.
    const uint8_t ga[] = {0x88, 0x61, 0x88, 0x61, 0x88, 0x61, 0};
    // Clears the random ink so that only the column set below shows. The finals can stay, as this
    // syllable has none.
    std::memset(initial_glyphs, 0, sizeof initial_glyphs);
    std::memset(medial_glyphs, 0, sizeof medial_glyphs);
    // Initial glyph 1 in set 0, the first byte of each two-byte row.
    for (int r = 0; r < 16; ++r) initial_glyphs[1 * 256 + 0 * 32 + 2 * r] = 0x80;
    const char* hangul = reinterpret_cast<const char*>(ga);

    struct Case {
        const char* text;
        int style;
        std::vector<int> columns;  // inked columns of row 60, from x = 100
    };
    // With ink only in the leftmost column, each listed column is a pen position. Latin moves the
    // pen by 8 and Hangul by 16, half that as soon as TEXT_CONDENSED is set, even together with
    // TEXT_SOLID. Codes below 32 and the space draw nothing but still advance.
    const std::vector<Case> cases = {
        {"III", TEXT_SOLID, {100, 108, 116}},
        {"III", TEXT_CONDENSED, {100, 104, 108}},
        {"III", TEXT_SOLID | TEXT_CONDENSED, {100, 104, 108}},
        {hangul, TEXT_SOLID, {100, 116, 132}},
        {hangul, TEXT_CONDENSED, {100, 108, 116}},
        {hangul, TEXT_SOLID | TEXT_CONDENSED, {100, 108, 116}},
        {"I\x01I", TEXT_SOLID, {100, 116}},          // a code without a glyph moves the pen
        {"I\x1FI", TEXT_CONDENSED, {100, 108}},
        {"I I", TEXT_SOLID, {100, 116}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " style " + std::to_string(c.style));
        target_.assign(W * H, 0);
        const Image before = target_;
        draw_text(100, 60, c.text, target_.data(), 9, 0, c.style);
        EXPECT_EQ(changed_columns(before, 60), c.columns);
    }
}

TEST_F(TextTest, CondensedTakesEveryOtherColumn) {
    set_latin('%', std::vector<uint8_t>(16, 0xAA));  // bits 7, 5, 3, 1
    draw_text(10, 10, "%", target_.data(), 3, 0, TEXT_CONDENSED);
    std::vector<int> expected = {10, 11, 12, 13};
    EXPECT_EQ(changed_columns(Image(W * H, 0), 12), expected);
    target_.assign(W * H, 0);
    // This glyph has ink in every row, but only in columns the condensed form skips, so nothing at
    // all may appear.
    set_latin('%', std::vector<uint8_t>(16, 0x55));  // bits 6, 4, 2, 0 are left out
    draw_text(10, 10, "%", target_.data(), 3, 0, TEXT_CONDENSED);
    EXPECT_TRUE(changed_columns(Image(W * H, 0), 12).empty());
}

TEST_F(TextTest, VerticalWindowIsAllOrNothing) {
    struct Case {
        int y;
        bool drawn;
    };
    // A caption needs its 16 rows and the shadow's extra one inside the window. From row 383 the
    // shadow ends on row 399, from 384 it would end on 400, and then nothing is drawn, not even
    // the rows that would fit.
    for (const Case& c : {Case{0, true}, Case{383, true}, Case{384, false}, Case{399, false},
                          Case{-1, false}, Case{-100, false}}) {
        SCOPED_TRACE(c.y);
        target_.assign(W * H, 7);
        draw_text(30, c.y, "##", target_.data(), 255, 0, TEXT_SHADOW | TEXT_SOLID);
        // The background of 7 is neither the shadow's 0 nor the solid 255, so any drawn pixel
        // differs from it.
        const bool any = std::any_of(target_.begin(), target_.end(), [](uint8_t p) { return p != 7; });
        EXPECT_EQ(any, c.drawn);
        if (c.y == 383) {
            EXPECT_EQ(at(31, 399), 0);  // the shadow's last row
            EXPECT_EQ(at(30, 398), 255);
            EXPECT_EQ(at(31, 400), 7);
        }
    }
    // A window reaching past the 480 rows still never draws outside them.
    clip_window.top = -50;
    clip_window.bottom = 1000;
    // The buffer itself is the limit now: from row 464 the shadow would need row 480, which does
    // not exist.
    for (int y : {-1, 464, 470}) {
        target_.assign(W * H, 7);
        draw_text(30, y, "#", target_.data(), 255, 0, TEXT_SHADOW | TEXT_SOLID);
        EXPECT_TRUE(std::all_of(target_.begin(), target_.end(), [](uint8_t p) { return p == 7; })) << y;
    }
    // The last row that works: the shadow reaches 463 + 16 = 479.
    draw_text(30, 463, "#", target_.data(), 255, 0, TEXT_SHADOW | TEXT_SOLID);
    EXPECT_EQ(at(31, 479), 0);
}

TEST_F(TextTest, SyllablesComposeTheirComponentsInTheirSets) {
    struct Case {
        const char* name;
        uint8_t c, d;
        int ig, is, mg, ms;
        int fg, fs;  // fg 0: no final
    };
    // The two bytes hold a top bit and three codes of five bits. 88 62 splits into 2, 3 and 2,
    // which the index tables turn into initial 1, medial 1 and final 1. The sets depend on the
    // neighbours: adding the final to "ga" moves the initial from set 0 to 5 and the medial from 0
    // to 2.
    const Case cases[] = {
        {"ga", 0x88, 0x61, 1, 0, 1, 0, 0, 0},
        {"gak", 0x88, 0x62, 1, 5, 1, 2, 1, 0},
        {"ha", 0xD0, 0x61, 19, 0, 1, 1, 0, 0},
        {"han", 0xD0, 0x65, 19, 5, 1, 3, 4, 0},
        {"geul", 0x8B, 0x69, 1, 6, 19, 2, 8, 3},
        {"kwo", 0xC6, 0xA1, 16, 4, 15, 0, 0, 0},
        {"teuih", 0xCB, 0x9D, 17, 7, 20, 3, 27, 1},
        {"no initial, with final", 0x84, 0x62, 0, 5, 1, 0, 1, 0},
        {"unassigned final 18 counts as none", 0x88, 0x72, 1, 0, 1, 0, 0, 0},
        {"vowel fill code", 0x90, 0x41, 3, 0, 0, 1, 0, 0},
        {"all unassigned", 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
        {"lead byte with terminator", 0x88, 0x00, 1, 0, 0, 0, 0, 0},
        {"ssang-giyeok, wae, ieung final", 0x8D, 0xF7, 2, 7, 11, 3, 21, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t expected[32];
        for (int k = 0; k < 32; ++k) {
            // Glyph 0 of the initials and medials is merged like any other, and here it holds
            // random ink, so leaving it out would show. A final of 0 adds nothing.
            expected[k] = initial(c.ig, c.is)[k] | medial(c.mg, c.ms)[k];
            if (c.fg != 0) expected[k] |= final_(c.fg, c.fs)[k];
        }
        uint8_t bitmap[32];
        // Starting from all ones proves that compose_syllable overwrites the bitmap and doesn't
        // merge into what was there.
        std::memset(bitmap, 0xFF, sizeof bitmap);
        compose_syllable(c.c, c.d, bitmap);
        EXPECT_EQ(std::memcmp(bitmap, expected, 32), 0);
    }
}

TEST_F(TextTest, SelectionTablesGiveGlyphZeroForFillAndUnassignedCodes) {
    for (int code : {0, 1, 21, 25, 31}) EXPECT_EQ(initial_index[code], 0) << code;
    for (int code : {0, 1, 2, 8, 9, 16, 17, 24, 25, 30, 31}) EXPECT_EQ(medial_index[code], 0) << code;
    for (int code : {0, 1, 18, 30, 31}) EXPECT_EQ(final_index[code], 0) << code;
    // Assigned codes map onto every glyph exactly once, in code order.
    auto assigned = [](const uint8_t* table) {
        std::vector<int> glyphs;
        for (int code = 0; code < 32; ++code)
            if (table[code] != 0) glyphs.push_back(table[code]);
        return glyphs;
    };
    auto count_up = [](int n) {
        std::vector<int> v;
        for (int i = 1; i <= n; ++i) v.push_back(i);
        return v;
    };
    // Skipping the zeros and comparing with 1 to n shows at once that no glyph is missing, doubled
    // or out of order.
    EXPECT_EQ(assigned(initial_index), count_up(19));
    EXPECT_EQ(assigned(medial_index), count_up(21));
    EXPECT_EQ(assigned(final_index), count_up(27));
    // Code 18 is a gap among the finals, so from 19 on the glyph is the code less 2, not less 1.
    EXPECT_EQ(final_index[17], 16);
    EXPECT_EQ(final_index[19], 17);
    EXPECT_EQ(medial_index[29], 21);
}

TEST_F(TextTest, HangulIsDrawnFromTheComposedSyllable) {
    fill_noise(3);
    const Image before = target_;
    const char text[] = {'\x88', '\x62', 0};
    draw_text(50, 100, text, target_.data(), 40, 1, TEXT_SOLID);
    // compose_syllable serves as the reference here because its own result is checked against the
    // component bitmaps in another test.
    uint8_t bitmap[32];
    compose_syllable(0x88, 0x62, bitmap);
    Image expected = before;
    reference_draw(expected, row_offset[100] + 50, bitmap, 2, false, 40, 1, nullptr);
    EXPECT_EQ(target_, expected);
}

TEST_F(TextTest, StylesApplyInOrderAndTableStylesTouchOnlyInk) {
    const char text[] = {'A', 'x', '\xB5', '\xA1', '@', 0};
    // Runs through every combination of the five style bits, on Latin characters around one Hangul
    // syllable.
    for (int style = 0; style < 32; ++style) {
        SCOPED_TRACE(style);
        for (int tint : {0, 3}) {
            fill_noise(static_cast<uint32_t>(style * 7 + tint));
            Image expected = target_;
            int pen = 100;
            for (int i = 0; text[i] != 0;) {
                const uint8_t c = static_cast<uint8_t>(text[i]);
                const bool wide = c >= 0x80;
                uint8_t bitmap[32];
                const uint8_t* glyph = latin_glyphs + (c - 32) * 16;
                if (wide) {
                    compose_syllable(c, static_cast<uint8_t>(text[i + 1]), bitmap);
                    glyph = bitmap;
                }
                const int bpr = wide ? 2 : 1;
                const int at_pen = row_offset[200] + pen;
                // The order of these steps is what the test demands: shadow, solid, shaded,
                // translucent, condensed. The table styles change what the earlier ones have just
                // drawn, so swapping two steps changes the pixels. One character is finished
                // before the next begins, which matters when condensed advances make full-width
                // glyphs overlap.
                if (style & TEXT_SHADOW)
                    reference_draw(expected, row_offset[201] + pen + 1, glyph, bpr, false, 0, 0, nullptr);
                if (style & TEXT_SOLID) reference_draw(expected, at_pen, glyph, bpr, false, 77, tint, nullptr);
                if (style & TEXT_SHADED)
                    reference_draw(expected, at_pen, glyph, bpr, false, 0, 0, shade_.data() + tint * 256);
                if (style & TEXT_TRANSLUCENT)
                    reference_draw(expected, at_pen, glyph, bpr, false, 0, 0, translucency_.data() + tint * 256);
                if (style & TEXT_CONDENSED) reference_draw(expected, at_pen, glyph, bpr, true, 77, tint, nullptr);
                // The condensed style halves the advance for all styles of the character, not just
                // for its own drawing.
                pen += (wide ? 16 : 8) / ((style & TEXT_CONDENSED) ? 2 : 1);
                i += wide ? 2 : 1;
            }
            // Bit 0x40 belongs to no style, and setting it must make no difference.
            draw_text(100, 200, text, target_.data(), 77, tint, style | 0x40);  // other bits ignored
            ASSERT_EQ(target_, expected);
        }
    }
}

TEST_F(TextTest, StyleZeroAndEmptyStringDrawNothing) {
    fill_noise(8);
    const Image before = target_;
    // Style 0 selects no drawer, while the next call selects all five but has no characters.
    draw_text(10, 10, "AB\x88\x61#", target_.data(), 255, 0, 0);
    draw_text(10, 10, "", target_.data(), 255, 0, 31);
    EXPECT_EQ(target_, before);
}

TEST_F(TextTest, TableRowsOutsideTheTablesAreNotRead) {
    fill_noise(9);
    const Image before = target_;
    // Shade rows end at 31 and translucency rows at 255. A tint of 32, -1 or 256 would read
    // outside its table, so the style must draw nothing and leave the background as it was.
    draw_text(10, 10, "#\x88\x61", target_.data(), 255, 32, TEXT_SHADED);
    draw_text(10, 10, "#\x88\x61", target_.data(), 255, -1, TEXT_SHADED | TEXT_TRANSLUCENT);
    draw_text(10, 10, "#\x88\x61", target_.data(), 255, 256, TEXT_TRANSLUCENT);
    EXPECT_EQ(target_, before);
    draw_text(10, 10, "#", target_.data(), 255, 31, TEXT_SHADED);  // last row of shade_tables
    EXPECT_EQ(at(10, 10), shade_[31 * 256 + before[10 * W + 10]]);
}

TEST_F(TextTest, LeadByteAtTheEndPairsWithTheTerminator) {
    // Exactly three bytes: nothing after the terminator may be read.
    std::unique_ptr<char[]> text(new char[3]{'I', '\x88', 0});
    draw_text(100, 60, text.get(), target_.data(), 9, 0, TEXT_SOLID);
    uint8_t bitmap[32];
    // The lead byte takes the terminator as its second byte. The syllable is still drawn, at 100 +
    // 8, and the text ends there.
    compose_syllable(0x88, 0x00, bitmap);
    Image expected(W * H, 0);
    reference_draw(expected, row_offset[60] + 100, latin_glyphs + ('I' - 32) * 16, 1, false, 9, 0, nullptr);
    reference_draw(expected, row_offset[60] + 108, bitmap, 2, false, 9, 0, nullptr);
    EXPECT_EQ(target_, expected);
}

TEST_F(TextTest, ColumnsOutsideTheTargetAreLeftOut) {
    const char text[] = {'A', '#', '\xB5', '\xA1', 'x', 0};
    const int style = TEXT_SHADOW | TEXT_SOLID | TEXT_SHADED | TEXT_TRANSLUCENT | TEXT_CONDENSED;
    // Drawn wholly inside at x = 200, the caption is the reference; drawn at
    // other x, every column inside the target shows the same shifted pixels
    // and nothing else changes (no wrap into the neighbouring row).
    for (int s : {TEXT_SHADOW | TEXT_SOLID, style, TEXT_SHADOW, TEXT_CONDENSED}) {
        // An even background is essential: the table styles read it, so over noise the same
        // caption would give different pixels at another x.
        target_.assign(W * H, 5);
        draw_text(200, 100, text, target_.data(), 60, 1, s);
        const Image reference = target_;
        // The caption is 8 + 8 + 16 + 8 = 40 columns wide without condensing. At x = -40 just the
        // shadow's last column is left, in column 0, and at 600 the solid pixels end on column 639
        // while the shadow's last column is lost.
        for (int x : {-3, -8, -17, -40, -1000, 600, 610, 630, 635, 639, 640, 5000}) {
            SCOPED_TRACE("style " + std::to_string(s) + " x " + std::to_string(x));
            target_.assign(W * H, 5);
            draw_text(x, 100, text, target_.data(), 60, 1, s);
            for (int y = 0; y < H; ++y)
                for (int col = 0; col < W; ++col) {
                    // Maps a column back to the reference drawing: with x = -3, column 0 must show
                    // what column 203 shows there.
                    const int source = col - x + 200;
                    const uint8_t want =
                        (source >= 0 && source < W) ? reference[y * W + source] : 5;
                    ASSERT_EQ(target_[y * W + col], want) << col << "," << y;
                }
        }
    }
    // At the bottom-right corner of the buffer nothing goes past its end.
    clip_window.bottom = 479;
    target_.assign(W * H, 5);
    // The solid rows are 463 to 478 and the shadow's last is 479, the last of the buffer. Pixels
    // past column 639 would land at the start of the next row, which the check of column 0 in row
    // 464 would show.
    draw_text(630, 463, "##", target_.data(), 60, 0, TEXT_SHADOW | TEXT_SOLID);
    EXPECT_EQ(at(639, 479), 0);
    EXPECT_EQ(at(639, 478), 60);
    EXPECT_EQ(at(0, 464), 5);
}

// Every row byte value against the per-bit reference.
TEST_F(TextTest, GlyphMasksDrawEveryRowByteLikeBitByBit) {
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
            // Even positions hold first + 0 to 15 and odd ones the same plus 8. A narrow glyph
            // reads the first 16 bytes and so meets each of the 16 values once; a wide one has
            // them all in its left bytes, and over all rounds its right bytes take all 256 values
            // too.
            for (int i = 0; i < 32; ++i) glyph[i] = static_cast<uint8_t>(first + i / 2 + (i % 2) * 8);
            // Puts the glyph's last pixel on the last byte of the buffer.
            const int offset = row_offset[479 - 15] + IMAGE_WIDTH - c.width;
            auto target = test::exact_buffer(IMAGE_BYTES);
            // Neighbouring pixels differ, so a pixel changed or copied by mistake is seen.
            for (int i = 0; i < IMAGE_BYTES; ++i) target[i] = static_cast<uint8_t>(i * 5 + 1);
            Image expected(target.get(), target.get() + IMAGE_BYTES);
            // Step 0 comes up when `first` is a multiple of 3 (0, 48, 96 and so on), so both
            // constant and changing row colours are drawn.
            const int colour = 250 - first, step = first % 3 == 0 ? 0 : 37;
            c.draw(offset, glyph, target.get(), colour, step);
            reference_draw(expected, offset, glyph, c.bytes_per_row, c.condensed, colour, step,
                           nullptr);
            ASSERT_EQ(0, std::memcmp(target.get(), expected.data(), IMAGE_BYTES)) << "bytes from " << first;
        }
    }
}

}  // namespace
}  // namespace kelva
