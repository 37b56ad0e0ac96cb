// Caption renderer: Latin 8 x 16 characters and Johab Hangul syllables.
#include "assets/text.h"

#include <cstring>

#include "assets/fonts.h"

namespace kelva {

// Johab initial code -> initial consonant glyph (0: fill code or unassigned).
const uint8_t initial_index[32] = {
    0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
};

// Johab medial code -> vowel glyph (0: fill code or unassigned).
const uint8_t medial_index[32] = {
    0,  0,  0,  1,  2,  3,  4,  5,  0,  0,  6,  7,  8,  9,  10, 11,
    0,  0,  12, 13, 14, 15, 16, 17, 0,  0,  18, 19, 20, 21, 0,  0,
};

// Johab final code -> final consonant glyph (0: fill code or unassigned).
const uint8_t final_index[32] = {
    0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15, 16, 0,  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 0,  0,
};

// Vowel shape set by initial glyph: ㄱ and ㅋ (and no initial) use the
// narrower sets 0 / 2, every other consonant 1 / 3.
const uint8_t medial_set_open[20] = {
    0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1,
};
const uint8_t medial_set_closed[20] = {
    0, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 3,
};

// Final consonant shape set by vowel glyph.
const uint8_t final_set[22] = {
    0, 0, 2, 0, 2, 1, 2, 1, 2, 3, 0, 2, 1, 3, 3, 1, 2, 1, 3, 3, 1, 1,
};

// Initial consonant shape set by vowel glyph, without and with a final.
const uint8_t initial_set_open[22] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 3, 3, 1, 2, 4, 4, 4, 2, 1, 3, 0,
};
const uint8_t initial_set_closed[22] = {
    0, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7, 7, 7, 6, 6, 7, 7, 7, 6, 6, 7, 5,
};

namespace {

constexpr int GLYPH_BYTES = 32;
constexpr int INITIAL_SETS = 8;
constexpr int MEDIAL_SETS = 4;
constexpr int FINAL_SETS = 4;

inline void or_glyph(uint8_t* dst, const uint8_t* src) {
    for (int i = 0; i < GLYPH_BYTES; ++i) dst[i] |= src[i];
}

}  // namespace

void compose_syllable(uint8_t c, uint8_t d, uint8_t* syllable_bitmap) {
    std::memset(syllable_bitmap, 0, GLYPH_BYTES);

    const int initial_code = (c >> 2) & 31;
    const int medial_code = ((c & 3) << 3) | (d >> 5);
    const int final_code = d & 31;

    const int ig = initial_index[initial_code];
    const int mg = medial_index[medial_code];
    const int fg = final_index[final_code];

    const int fs = final_set[mg];
    int ms, is;
    if (fg == 0) {
        ms = medial_set_open[ig];
        is = initial_set_open[mg];
    } else {
        ms = medial_set_closed[ig];
        is = initial_set_closed[mg];
    }

    or_glyph(syllable_bitmap, initial_glyphs + ig * (INITIAL_SETS * GLYPH_BYTES) + is * GLYPH_BYTES);
    or_glyph(syllable_bitmap, medial_glyphs + mg * (MEDIAL_SETS * GLYPH_BYTES) + ms * GLYPH_BYTES);
    if (fg != 0)
        or_glyph(syllable_bitmap, final_glyphs + fg * (FINAL_SETS * GLYPH_BYTES) + fs * GLYPH_BYTES);
}

}  // namespace kelva
