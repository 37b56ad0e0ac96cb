// Motion-blur composite: the previous frame pulled toward the picture.
#include "raster/blur.h"

#include <cstring>

#include "core/state.h"

namespace kelva {

namespace {

constexpr int WORD = 8;        // SCREEN_WIDTH is a whole number of words
constexpr int BLOCK = 4 * WORD;  // and of blocks
static_assert(SCREEN_WIDTH % BLOCK == 0);

// True when entry (b, b) of the table is b for every b: a pixel that already
// equals the picture then stays as it is, and runs of such pixels can be
// skipped. A table of one's own need not have this, so it is checked on every
// call (256 reads; nothing cached that could go stale when the table changes).
bool equal_pixels_stay(const uint8_t* table) {
    for (int b = 0; b < 256; ++b)
        if (table[b * 257] != b) return false;
    return true;
}

inline uint64_t load_word(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, WORD);
    return w;
}

// Unrolled by a word: most calls are for one word of changed pixels.
void blend_pixels(const uint8_t* table, const uint8_t* src, uint8_t* dst, int count) {
#pragma GCC unroll 8
    for (int x = 0; x < count; ++x) dst[x] = table[(dst[x] << 8) + src[x]];
}

}  // namespace

void blur_composite(const uint8_t* picture_in, uint8_t* frame) {
    const uint8_t* table = blur_table;
    const bool skip_equal = equal_pixels_stay(table);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint8_t* src = picture_in + y * IMAGE_WIDTH;
        uint8_t* dst = frame + y * IMAGE_WIDTH;
        if (!skip_equal) {
            blend_pixels(table, src, dst, SCREEN_WIDTH);
            continue;
        }
        // Blocks of four words, then words: one equal to the picture's is
        // left alone.
        // The words are held in named locals, not an array, so that they
        // stay in registers.
        for (int x = 0; x < SCREEN_WIDTH; x += BLOCK) {
            const uint64_t d0 = load_word(dst + x) ^ load_word(src + x);
            const uint64_t d1 = load_word(dst + x + WORD) ^ load_word(src + x + WORD);
            const uint64_t d2 = load_word(dst + x + 2 * WORD) ^ load_word(src + x + 2 * WORD);
            const uint64_t d3 = load_word(dst + x + 3 * WORD) ^ load_word(src + x + 3 * WORD);
            if ((d0 | d1 | d2 | d3) == 0) continue;
            if (d0 != 0) blend_pixels(table, src + x, dst + x, WORD);
            if (d1 != 0) blend_pixels(table, src + x + WORD, dst + x + WORD, WORD);
            if (d2 != 0) blend_pixels(table, src + x + 2 * WORD, dst + x + 2 * WORD, WORD);
            if (d3 != 0) blend_pixels(table, src + x + 3 * WORD, dst + x + 3 * WORD, WORD);
        }
    }
}

}  // namespace kelva
