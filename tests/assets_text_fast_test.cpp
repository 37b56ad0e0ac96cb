// The caption's one-pass shadow and glyph (plot_narrow_shadowed) against its
// plain form, plot_narrow of the shadow and then of the glyph; whole caption
// rows (plot_caption_shadowed) against plot_narrow_shadowed a character at a
// time; and draw_text with both styles, which takes them, against the two
// styles drawn one after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "assets/caption_rows.h"
#include "assets/fonts.h"
#include "assets/text.h"
#include "scene/scene.h"
#include "tests/raster_fixture.h"

namespace kelva {
namespace {

constexpr int W = 640;

// Glyph rows from empty to full, with the last column's bit (whose shadow
// falls in the ninth column) and the last row (whose shadow falls below the
// glyph) often set.
std::vector<uint8_t> random_glyph(test::Lcg& random) {
    std::vector<uint8_t> glyph(16);
    for (uint8_t& b : glyph) {
        switch (random.range(0, 5)) {
            case 0: b = 0; break;
            case 1: b = 0xFF; break;
            case 2: b = static_cast<uint8_t>(random.next() | 1); break;
            default: b = static_cast<uint8_t>(random.next()); break;
        }
    }
    return glyph;
}

TEST(TextFast, ShadowedGlyphIsTheShadowThenTheGlyph) {
    fill_row_offset();
    test::Lcg random(29);
    // Colours and steps that wrap past 255, and step 0 (every row alike).
    const int colours[] = {0, 1, 112, 255, 250 + 512, -3};
    const int steps[] = {0, 0, 1, 10, -1, 255, 10 - 256};
    for (int k = 0; k < 600; ++k) {
        std::vector<uint8_t> glyph = random_glyph(random);
        if (k == 0) glyph.assign(16, 0);
        if (k == 1) glyph.assign(16, 0xFF);
        if (k == 2) glyph.assign(16, 0x01);
        const int colour = colours[k % 6];
        const int step = steps[k % 7];
        const int x = k % 3 == 0 ? 631 - random.range(0, 3) : random.range(0, 631);
        const int y = k % 5 == 0 ? 463 : random.range(0, 463);
        std::vector<uint8_t> fast(W * 480), plain;
        for (uint8_t& p : fast) p = static_cast<uint8_t>(random.next());
        plain = fast;
        plot_narrow_shadowed(row_offset[y] + x, glyph.data(), fast.data(), colour, step);
        plot_narrow(row_offset[y + 1] + x + 1, glyph.data(), plain.data(), 0, 0);
        plot_narrow(row_offset[y] + x, glyph.data(), plain.data(), colour, step);
        ASSERT_EQ(fast, plain) << "case " << k << " at " << x << ", " << y << ", colour " << colour
                               << ", step " << step;
    }
}

TEST(TextFast, CaptionRowsAreEachCharacterShadowedInTurnOnEveryTarget) {
    fill_row_offset();
    constexpr int ROWS = 17;  // a caption's rows with the shadow's
    test::Lcg random(37);
    const int colours[] = {0, 1, 112, 255, 250 + 512, -3};
    const int steps[] = {0, 0, 1, 10, -1, 255, 10 - 256};
    std::vector<std::vector<uint8_t>> store(CAPTION_CHARACTERS_MAX);
    for (const CaptionTarget& target : caption_targets()) {
        SCOPED_TRACE(target.name);
        const bool has_simd =
            std::string(target.name) != "plain" && std::string(target.name) != "SCALAR";
        int drawn = 0;
        for (int k = 0; k < 300; ++k) {
            // Every length once, then any; characters without a glyph among them.
            const int count =
                k < CAPTION_CHARACTERS_MAX ? k + 1 : random.range(1, CAPTION_CHARACTERS_MAX);
            std::vector<const uint8_t*> glyphs(count);
            for (int i = 0; i < count; ++i) {
                store[i] = random_glyph(random);
                glyphs[i] = random.range(0, 7) == 0 ? nullptr : store[i].data();
            }
            // Anywhere the caption fits, often with the row's end within a
            // vector of its last column, where the last vector may not fit.
            const int width = 8 * count + 1;
            const int x = k % 3 == 0 ? std::max(0, 640 - width - random.range(0, 70))
                                     : random.range(0, 640 - width);
            const int colour = colours[k % 6], step = steps[k % 7];
            // The caption's rows end where an unreadable page begins.
            test::PageEndBuffer rows(W * ROWS);
            ASSERT_NE(rows.data(), nullptr);
            for (size_t i = 0; i < rows.size(); ++i)
                rows.data()[i] = static_cast<uint8_t>(random.next());
            const std::vector<uint8_t> before(rows.data(), rows.data() + rows.size());
            std::vector<uint8_t> plain = before;
            for (int i = 0; i < count; ++i)
                if (glyphs[i] != nullptr)
                    plot_narrow_shadowed(x + 8 * i, glyphs[i], plain.data(), colour, step);

            const bool done =
                target.plot(x, glyphs.data(), count, rows.data(), colour, step, 640 - x);
            const std::vector<uint8_t> after(rows.data(), rows.data() + rows.size());
            ASSERT_EQ(after, done ? plain : before)
                << "case " << k << ": " << count << " characters at " << x << ", colour " << colour
                << ", step " << step << (done ? "" : ", not drawn");
            drawn += done;
            // With room for any vector after the last column, every SIMD target draws.
            if (has_simd && x + width + 63 <= 640) {
                ASSERT_TRUE(done) << "case " << k;
            }
        }
        if (has_simd) EXPECT_GT(drawn, 150);
        else EXPECT_EQ(drawn, 0);

        // What it never takes: no characters, more than a row holds, less room
        // than the caption.
        std::vector<uint8_t> row(W * ROWS, 7);
        std::vector<const uint8_t*> none(CAPTION_CHARACTERS_MAX + 1, store[0].data());
        EXPECT_FALSE(target.plot(0, none.data(), 0, row.data(), 1, 0, 640));
        EXPECT_FALSE(
            target.plot(0, none.data(), CAPTION_CHARACTERS_MAX + 1, row.data(), 1, 0, 640));
        EXPECT_FALSE(target.plot(0, none.data(), 4, row.data(), 1, 0, 32));
        EXPECT_EQ(row, std::vector<uint8_t>(W * ROWS, 7));
    }
}

// 60 captions, each text and column from caption(random, k), drawn in both
// styles at once and as the two styles one after the other over the same
// random pixels.
template <typename Caption>
void expect_both_styles_as_one_after_the_other(uint32_t seed, Caption caption) {
    fill_row_offset();
    const ClipWindow saved_clip = clip_window;
    clip_window = {0, 319, 0, 399};
    test::Lcg random(seed);
    for (uint8_t& b : latin_glyphs) b = static_cast<uint8_t>(random.next());
    for (int k = 0; k < 60; ++k) {
        const auto [text, x] = caption(random, k);
        const int y = random.range(0, 383);
        const int colour = random.range(0, 600), tint = k % 2 ? 0 : random.range(-300, 300);
        std::vector<uint8_t> fast(W * 480), plain;
        for (uint8_t& p : fast) p = static_cast<uint8_t>(random.next());
        plain = fast;
        draw_text(x, y, text.c_str(), fast.data(), colour, tint, TEXT_SHADOW | TEXT_SOLID);
        // With advances of 8 a shadow meets no earlier glyph, and the next
        // glyph is drawn over it either way: all shadows first gives the same
        // pixels as each glyph's shadow and solid in turn.
        draw_text(x, y, text.c_str(), plain.data(), colour, tint, TEXT_SHADOW);
        draw_text(x, y, text.c_str(), plain.data(), colour, tint, TEXT_SOLID);
        ASSERT_EQ(fast, plain) << "case " << k << ": " << text.size() << " bytes at " << x << ", "
                               << y;
    }
    std::memset(latin_glyphs, 0, sizeof latin_glyphs);
    clip_window = saved_clip;
}

TEST(TextFast, ShadowAndSolidCaptionsMatchTheStylesOneAfterTheOther) {
    expect_both_styles_as_one_after_the_other(31, [](test::Lcg& random, int k) {
        std::string text;
        for (int n = random.range(1, 12); n > 0; --n)
            text += static_cast<char>(random.range(1, 127));
        // Inside the columns, and across either side (the clipped path).
        const int x = k % 4 == 0 ? random.range(-20, -1) : (k % 4 == 1 ? random.range(560, 639)
                                                                       : random.range(0, 500));
        return std::pair{text, x};
    });
}

// Captions up to a whole row long, which the whole-row form draws where its
// vectors fit: from the row's start, to just inside its end (where the last
// vector may not fit and the characters are drawn one at a time), and with a
// Hangul syllable among the Latin characters, which it leaves to the glyphs.
TEST(TextFast, LongShadowAndSolidCaptionsMatchTheStylesOneAfterTheOther) {
    expect_both_styles_as_one_after_the_other(41, [](test::Lcg& random, int k) {
        std::string text;
        for (int n = random.range(13, CAPTION_CHARACTERS_MAX); n > 0; --n)
            text += static_cast<char>(random.range(1, 127));
        if (k % 3 == 2) text.insert(text.size() / 2, "\x88\x61");
        const int room = std::max(0, 640 - 8 * static_cast<int>(text.size()) - 1);
        const int x = k % 4 == 0 ? 0 : k % 4 == 1 ? std::max(0, room - random.range(0, 63))
                                                  : random.range(0, room);
        return std::pair{text, x};
    });
}

}  // namespace
}  // namespace kelva
