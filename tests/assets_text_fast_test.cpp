// The caption's one-pass shadow and glyph (plot_narrow_shadowed) against its
// plain form, plot_narrow of the shadow and then of the glyph; and draw_text
// with both styles, which takes it, against the two styles drawn one after
// the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "assets/fonts.h"
#include "assets/text.h"
#include "scene/scene.h"
#include "tests/raster_fixture.h"

namespace kelva {
namespace {

constexpr int W = 640;
// The most characters a row of 640 columns holds with the last one's shadow.
constexpr int ROW_CHARACTERS_MAX = (W - 1) / 8;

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

// Captions up to a whole row long: from the row's start, to just inside its
// end, and with a Hangul syllable among the Latin characters.
TEST(TextFast, LongShadowAndSolidCaptionsMatchTheStylesOneAfterTheOther) {
    expect_both_styles_as_one_after_the_other(41, [](test::Lcg& random, int k) {
        std::string text;
        for (int n = random.range(13, ROW_CHARACTERS_MAX); n > 0; --n)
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
